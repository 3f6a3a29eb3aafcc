// Windows-1252 <-> Unicode: one table for the bytes 0x80-0x9F (the rest map to the code point of the same
// number), the UTF-8 and UTF-16 codecs over it, and the case folding of its letters.
#include "codepage.h"

#include <cstring>

namespace corvalin {

namespace {

// Indexed by byte minus 0x80 when decoding. UnicodeToCp1252 searches it from the front, so a
// character listed twice would always encode to its first index.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

// Picks the sequence length from the value's range and does no range or surrogate check. Example:
// 0xE9 is below 0x800, so it gives 0xC0|(0xE9>>6) = 0xC3 and then 0x80|(0xE9&0x3F) = 0xA9. Callers
// pass decoded characters or U+FFFD.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i. Returns -1 for a malformed sequence (i moves by one).
long DecodeUtf8(std::string_view text, size_t& i) {
  const uint8_t b0 = static_cast<uint8_t>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int length;
  char32_t c;
  char32_t minimum;
  // The lead byte's high bits give the length, and its low bits start the value. A continuation
  // byte (10xxxxxx) or a byte of 0xF8 and up falls to the else branch as malformed.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return -1;
  }
  // A sequence cut off by the end of the text skips only its lead byte, so the bytes after it are
  // still read one by one.
  if (i + length > text.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    const uint8_t b = static_cast<uint8_t>(text[i + k]);
    // A byte that is not a continuation ends the attempt, and i moves past the lead byte only.
    // That byte is decoded afresh on the next call.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, code points past U+10FFFF and surrogates. For example, C0 80 builds c
  // = 0, which is below the two-byte minimum of 0x80.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += length;
  return static_cast<long>(c);
}

}  // namespace

char16_t Cp1252ToUnicode(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

int UnicodeToCp1252(char32_t character) {
  // ASCII and 0xA0-0xFF are their own byte. Anything else is only found through the table, and -1
  // means there is no byte for it.
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<int>(character);
  for (int k = 0; k < 32; ++k)
    if (kHighControls[k] == character) return 0x80 + k;
  return -1;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendCp1252AsUtf8(out, text);
  return out;
}

void AppendCp1252AsUtf8(std::string& out, std::string_view text) {
  // A run of ASCII is its own UTF-8: it goes in one append.
  size_t from = 0;
  // Each pass copies a run of ASCII bytes as they are, then converts the single byte of 0x80 or
  // more that stopped the run.
  while (from < text.size()) {
    size_t to = from;
    while (to < text.size() && static_cast<uint8_t>(text[to]) < 0x80) ++to;
    out.append(text.data() + from, to - from);
    if (to == text.size()) break;
    AppendUtf8(out, Cp1252ToUnicode(static_cast<uint8_t>(text[to])));
    from = to + 1;
  }
}

std::u16string Cp1252ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char ch : text) out += Cp1252ToUnicode(static_cast<uint8_t>(ch));
  return out;
}

std::string Utf8ToCp1252(std::string_view text, char replacement) {
  return Utf8ToCp1252(text, replacement, nullptr);
}

std::string Utf16ToCp1252(std::u16string_view text, char replacement) {
  return Utf16ToCp1252(text, replacement, nullptr);
}

namespace {

void NoteLoss(Cp1252Losses* losses, char32_t character, size_t index) {
  if (!losses) return;
  if (losses->count++ == 0) {
    losses->first = character;
    losses->firstIndex = index;
  }
}

// Decodes one UTF-16 character at text[i]; advances i. Unpaired surrogates give -1.
long DecodeUtf16(std::u16string_view text, size_t& i) {
  const char16_t u = text[i++];
  // A high surrogate followed by a low one combines into one code point. Example: D83D DE00 gives
  // 0x10000 + (0x3D<<10) + 0x200 = 0x1F600.
  if (u >= 0xD800 && u <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    const char16_t low = text[i++];
    return 0x10000 + ((static_cast<long>(u) - 0xD800) << 10) + (low - 0xDC00);
  }
  // A lone high surrogate (with no low one after it) or a lone low surrogate is malformed.
  if (u >= 0xD800 && u <= 0xDFFF) return -1;
  return u;
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // The reverse of DecodeUtf16: the 20 bits above 0x10000 split into ten high bits and ten low
    // bits.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

namespace {

// Either text into Windows-1252, its characters read one by one with `decode` (-1 for a malformed one).
template <typename Text, typename Decode>
std::string ToCp1252(Text text, char replacement, Cp1252Losses* losses, Decode decode) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const long c = decode(text, i);
    // A malformed sequence skips the table lookup. It is logged as U+FFFD, and out.size() is the
    // index of its replacement byte because each character adds exactly one byte.
    const int byte = c < 0 ? -1 : UnicodeToCp1252(static_cast<char32_t>(c));
    if (byte < 0) NoteLoss(losses, c < 0 ? 0xFFFD : static_cast<char32_t>(c), out.size());
    out += byte < 0 ? replacement : static_cast<char>(byte);
  }
  return out;
}

}  // namespace

std::string Utf8ToCp1252(std::string_view text, char replacement, Cp1252Losses* losses) {
  return ToCp1252(text, replacement, losses, DecodeUtf8);
}

std::string Utf16ToCp1252(std::u16string_view text, char replacement, Cp1252Losses* losses) {
  return ToCp1252(text, replacement, losses, DecodeUtf16);
}

Utf8Census CountUtf8(std::string_view text) {
  Utf8Census census;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const long c = DecodeUtf8(text, i);
    // A malformed sequence is counted byte by byte, since DecodeUtf8 advances one byte at a time.
    // A broken three-byte sequence can therefore add up to three stray bytes.
    if (c < 0)
      ++census.strayBytes;
    else if (i - start > 1)
      ++census.sequences;
  }
  return census;
}

std::string Utf8WithStraysToCp1252(std::string_view text, char replacement, Cp1252Losses* losses,
                                   Cp1252Losses* strays) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const long c = DecodeUtf8(text, i);
    if (c < 0) {
      // A stray byte is copied unchanged, so it reads as the Windows-1252 character of that value.
      NoteLoss(strays, static_cast<uint8_t>(text[start]), out.size());
      out += text[start];
      continue;
    }
    const int byte = UnicodeToCp1252(static_cast<char32_t>(c));
    if (byte < 0) NoteLoss(losses, static_cast<char32_t>(c), out.size());
    out += byte < 0 ? replacement : static_cast<char>(byte);
  }
  return out;
}

std::string PasswordToCp1252(std::string_view text) {
  // Pure ASCII is the same in both character sets. Text that is not valid UTF-8 is taken as
  // Windows-1252 bytes, so both kinds are returned unchanged.
  if (IsAscii(text) || !IsValidUtf8(text)) return std::string(text);
  return Utf8ToCp1252(text, '?');
}

std::string PasswordToCp1252(std::u16string_view text) { return Utf16ToCp1252(text, '?'); }

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const long c = DecodeUtf8(text, i);
    AppendUtf16(out, c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const long c = DecodeUtf16(text, i);
    AppendUtf8(out, c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

bool IsAscii(std::string_view text) {
  // Eight bytes at a time: any with its top bit set makes the word's top bits non-zero.
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    // memcpy reads the eight bytes without needing the string data to be aligned.
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<uint8_t>(text[i]) >= 0x80) return false;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size())
    if (DecodeUtf8(text, i) < 0) return false;
  return true;
}

std::string CodePointName(char32_t character) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string digits;
  // Digits are added from the lowest up while bits remain, and at least four are written. Example:
  // 0x41 gives "1", then "41", then zeros to make "0041", while 0x1F600 gives "1F600".
  for (char32_t c = character; c != 0 || digits.size() < 4; c >>= 4) digits.insert(digits.begin(), kHex[c & 0xF]);
  return "U+" + digits;
}

uint8_t ToLower1252(uint8_t b) {
  if (b >= 'A' && b <= 'Z') return static_cast<uint8_t>(b + 32);
  // 0xD7 is skipped here, and 0xF7 is skipped in ToUpper1252, so the two stay paired. The range
  // stops at 0xDE, so 0xDF is returned unchanged.
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<uint8_t>(b + 32);
  switch (b) {
    case 0x8A: return 0x9A;  // S caron
    case 0x8C: return 0x9C;  // OE
    case 0x8E: return 0x9E;  // Z caron
    case 0x9F: return 0xFF;  // Y diaeresis
    default: return b;
  }
}

uint8_t ToUpper1252(uint8_t b) {
  if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 32);
  // The range stops at 0xFE, so 0xFF goes to the switch below instead of being shifted by 32.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<uint8_t>(b - 32);
  switch (b) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return b;
  }
}

}  // namespace corvalin
