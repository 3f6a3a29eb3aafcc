// Conversions between the QString texts of the Qt programs and the Windows-1252 bytes of the engine and
// its files (the engine's conversion in codepage.h, given and taken as QString). Windows-1252 is not
// Latin-1: the bytes 0x80-0x9F hold the euro sign, the curly quotes, the trade mark and other letters,
// so an engine text never goes through QString::fromLatin1 or toLatin1.
#pragma once

#include <QString>
#include <cstring>
#include <string>
#include <string_view>

namespace corvalin {

// Characters outside Windows-1252 become '?'.
std::string ToCp1252(const QString& text);
// The same, with the first character so replaced in *unstorable (0 when there was none).
std::string ToCp1252(const QString& text, char32_t* unstorable);
QString FromCp1252(std::string_view bytes);
// A text of the engine or a file in a fixed-size field: the bytes up to the first NUL, at most `size`.
inline QString FromCp1252Bounded(const char* text, size_t size) {
  return FromCp1252(std::string_view(text, strnlen(text, size)));
}
// A fixed-size character array of the engine (ended by its NUL or by its size) as text.
template <size_t N>
QString FromCp1252Field(const char (&field)[N]) {
  return FromCp1252Bounded(field, N);
}

}  // namespace corvalin
