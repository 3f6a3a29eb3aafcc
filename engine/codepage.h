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

// What a conversion into Windows-1252 could not keep: the number of characters replaced, the first of
// them (U+FFFD for a malformed sequence) and where it stood in the output (its byte index).
struct Cp1252Losses {
  size_t count = 0;
  char32_t first = 0;
  size_t firstIndex = 0;
};
// The conversions above, telling what they replaced (`losses` may be null).
std::string Utf8ToCp1252(std::string_view text, char replacement, Cp1252Losses* losses);
std::string Utf16ToCp1252(std::u16string_view text, char replacement, Cp1252Losses* losses);

// How far a text is UTF-8: its well-formed sequences of two or more bytes, and its bytes that belong to
// no well-formed sequence (stray bytes of another character set).
struct Utf8Census {
  size_t sequences = 0;
  size_t strayBytes = 0;
};
Utf8Census CountUtf8(std::string_view text);
// A text that is UTF-8 but for stray bytes: its sequences converted as Utf8ToCp1252 does (`losses`), each
// stray byte kept as the Windows-1252 character it is, counted in `strays` (`first` the byte's value,
// `firstIndex` its index in the output). Either may be null.
std::string Utf8WithStraysToCp1252(std::string_view text, char replacement, Cp1252Losses* losses,
                                   Cp1252Losses* strays);

// A password given outside the engine as the Windows-1252 bytes that key and check it, converted as every
// other text is (and as the desktop stores a typed password): a character outside Windows-1252 becomes
// '?'. A narrow text that is not valid UTF-8 is taken for Windows-1252 bytes as they stand.
std::string PasswordToCp1252(std::string_view text);
std::string PasswordToCp1252(std::u16string_view text);

// UTF-8 <-> UTF-16 (malformed UTF-8 and unpaired surrogates become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// True when every byte is below 0x80 (such a text is the same in Windows-1252 and UTF-8).
bool IsAscii(std::string_view text);
// True when the text is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool IsValidUtf8(std::string_view text);
// "U+20AC": how a message names a character.
std::string CodePointName(char32_t character);

// Case folding of the letters of Windows-1252 (A-Z, the accented letters, S/Z caron, OE, Y diaeresis);
// every other byte is returned unchanged.
uint8_t ToLower1252(uint8_t byte);
uint8_t ToUpper1252(uint8_t byte);

}  // namespace corvalin
