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
  const std::u16string u = Cp1252ToUtf16(bytes);
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

}  // namespace corvalin
