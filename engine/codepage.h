// Windows-1252, the character set of every text inside the engine and its files, and its conversion to
// and from UTF-8 and UTF-16 for the programs that need them, with case folding of its letters.
//
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control
// characters of the same number, so every byte survives a round trip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvalin {

// The Unicode character of a Windows-1252 byte.
char16_t Cp1252ToUnicode(uint8_t byte);
// The Windows-1252 byte of a Unicode character, or -1 when the character set has none.
int UnicodeToCp1252(char32_t character);

std::string Cp1252ToUtf8(std::string_view text);
// Cp1252ToUtf8 appended to `out` (a buffer reused from text to text).
void AppendCp1252AsUtf8(std::string& out, std::string_view text);
std::u16string Cp1252ToUtf16(std::string_view text);
// Characters outside Windows-1252, malformed UTF-8 sequences and unpaired surrogates become the
// replacement byte.
std::string Utf8ToCp1252(std::string_view text, char replacement = '?');
std::string Utf16ToCp1252(std::u16string_view text, char replacement = '?');

// Case folding of the letters of Windows-1252 (A-Z, the accented letters, S/Z caron, OE, Y diaeresis);
// every other byte is returned unchanged.
uint8_t ToLower1252(uint8_t byte);
uint8_t ToUpper1252(uint8_t byte);

}  // namespace corvalin
