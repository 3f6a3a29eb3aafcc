#include "cp1252_text.h"

#include "codepage.h"

namespace corvalin {

std::string ToCp1252(const QString& text) {
  return Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<size_t>(text.size())));
}

std::string ToCp1252(const QString& text, char32_t* unstorable) {
  Cp1252Losses losses;
  std::string bytes = Utf16ToCp1252(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())), '?',
      &losses);
  if (unstorable) *unstorable = losses.count ? losses.first : 0;
  return bytes;
}

QString FromCp1252(std::string_view bytes) {
  if (bytes.empty()) return QString::fromUtf16(u"", 0);
  // Windows-1252 is Latin-1 but for the row 0x80-0x9F: the bytes are widened as Latin-1 in one step
  // and that row's characters put in after, where any byte has the high bit.
  QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  unsigned char high = 0;
  for (char c : bytes) high |= static_cast<unsigned char>(c);
  if (high < 0x80) return text;
  QChar* out = text.data();
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte >= 0x80 && byte <= 0x9F) out[i] = QChar(Cp1252ToUnicode(byte));
  }
  return text;
}

}  // namespace corvalin
