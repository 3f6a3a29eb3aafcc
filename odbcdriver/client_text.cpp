// The driver's text crossings: client character sets, wide arguments and the piecewise hand-out of
// converted texts.
#include "client_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>

#include "connection.h"

namespace corvalin::odbc {

namespace {

thread_local bool tWideCall = false;

// The bytes Windows-1252 leaves undefined: no character of a client's text becomes one of them except
// the control character of the same number, so a text rarely holds all five.
constexpr char kMarkers[] = {'\x81', '\x8D', '\x8F', '\x90', '\x9D'};

template <typename Convert>
std::string MarkedCp1252(Convert convert, char32_t* lost, char* marker) {
  Cp1252Losses losses;
  std::string text = convert('?', &losses);
  if (lost) *lost = losses.count ? losses.first : 0;
  if (marker) *marker = 0;
  if (losses.count == 0) return text;
  for (char candidate : kMarkers) {
    // A byte the text holds nowhere else stands for its lost characters alone.
    if (text.find(candidate) != std::string::npos) continue;
    if (marker) *marker = candidate;
    return convert(candidate, nullptr);
  }
  return text;  // every marker byte is taken: the losses stay '?' (the caller still knows of them)
}

}  // namespace

ClientCharSet CharSetOfName(std::string_view name) {
  std::string lower;
  for (char c : name)
    if (c != '-' && c != '_' && c != ' ') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "windows1252" || lower == "cp1252" || lower == "win1252" || lower == "1252")
    return ClientCharSet::kWindows1252;
  return ClientCharSet::kUtf8;
}

ClientCharSet ClientCharSetOf(const CODBCConnection* connection) {
  if (tWideCall || !connection) return ClientCharSet::kUtf8;
  return connection->CharSet();
}

ScopedWideCall::ScopedWideCall() : previous_(tWideCall) { tWideCall = true; }
ScopedWideCall::~ScopedWideCall() { tWideCall = previous_; }

std::string ClientToCp1252(std::string_view text, ClientCharSet charSet, char32_t* lost, char* marker) {
  // A text that is no UTF-8 is a client's Windows-1252 (a client left at that character set, as
  // LibreOffice's sdbc:odbc is by default): its bytes are taken as they are.
  if (charSet == ClientCharSet::kWindows1252 || IsAscii(text) || !IsValidUtf8(text)) {
    if (lost) *lost = 0;
    if (marker) *marker = 0;
    return std::string(text);
  }
  return MarkedCp1252([&](char replacement, Cp1252Losses* losses) { return Utf8ToCp1252(text, replacement, losses); },
                      lost, marker);
}

std::string WideToCp1252(std::u16string_view text, char32_t* lost, char* marker) {
  return MarkedCp1252([&](char replacement, Cp1252Losses* losses) { return Utf16ToCp1252(text, replacement, losses); },
                      lost, marker);
}

std::string ClientToFileName(std::string_view text, ClientCharSet charSet) {
  if (charSet == ClientCharSet::kWindows1252 && !IsAscii(text)) return Cp1252ToUtf8(text);
  return std::string(text);
}

std::u16string WideArgument(const SQLWCHAR* text, SQLINTEGER length) {
  if (!text || length == 0) return std::u16string();
  size_t count = 0;
  if (length < 0) {
    while (text[count] != 0) ++count;
  } else {
    count = static_cast<size_t>(length);
  }
  std::u16string out(count, u'\0');
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char16_t>(text[i]);
  return out;
}

std::string WideArgumentUtf8(const SQLWCHAR* text, SQLINTEGER length) {
  return Utf16ToUtf8(WideArgument(text, length));
}

int CopyClientText(std::string_view bytes, int unit, SQLLEN* offset, SQLPOINTER buffer, SQLLEN bufferLength,
                   SQLLEN* indicator) {
  const auto length = static_cast<SQLLEN>(bytes.size());
  SQLLEN start = offset ? std::clamp<SQLLEN>(*offset, 0, length) : 0;
  const SQLLEN remaining = length - start;
  if (indicator) *indicator = remaining;
  SQLLEN copied = 0;
  if (buffer && bufferLength >= unit) {
    // A cut piece fills the buffer, as the ODBC rules have it: clients join the pieces' bytes, so a
    // character may be split between two pieces.
    copied = std::min(remaining, (bufferLength / unit - 1) * unit);
    std::memcpy(buffer, bytes.data() + start, static_cast<size_t>(copied));
    std::memset(static_cast<char*>(buffer) + copied, 0, static_cast<size_t>(unit));
  }
  if (offset) *offset = start + copied;
  return remaining > copied ? 1 : 0;
}

bool ReturnWide(std::string_view utf8, SQLWCHAR* buffer, SQLLEN bufferCharacters, SQLLEN* length) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  if (length) *length = static_cast<SQLLEN>(wide.size());
  if (buffer && bufferCharacters > 0) {
    size_t copied = std::min(wide.size(), static_cast<size_t>(bufferCharacters - 1));
    if (copied < wide.size() && copied > 0 && wide[copied] >= 0xDC00 && wide[copied] <= 0xDFFF) --copied;
    for (size_t i = 0; i < copied; ++i) buffer[i] = wide[i];
    buffer[copied] = 0;
  }
  return bufferCharacters <= 0 ? !wide.empty() : static_cast<size_t>(bufferCharacters) <= wide.size();
}

}  // namespace corvalin::odbc
