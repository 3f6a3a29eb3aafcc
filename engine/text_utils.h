// Text utilities on plain NUL-terminated Windows-1252 texts: tokens by separator and brace groups, lists
// of strings, bounded copies, replacement, case-blind search, line-break conversion, XML names and
// escapes, and the small name helpers that the settings file, the exports and the file lookups share.
//
// Every buffer is the caller's; where a function can write more than its input, its size is an argument
// or stated below. "Without regard to case" folds the letters of Windows-1252 (codepage.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalin {

// ---- Numbers ----

// The leading integer of a text ("12abc" gives 12, "abc" 0), held within the 32-bit range.
int32_t LeadingInteger(const char* text);

// ---- Tokens ----

// Token n (from 0) of a text cut at a separator character; a run of separators counts as one and
// separators before the first token are skipped. 0 with the token in dest (cut to destSize - 1
// characters); -1 when the text ends before token n begins (dest then empty).
int ExtractDelimitedToken(const char* source, char* dest, int n, char separator, size_t destSize);
// The same skipping; the token runs up to the end character (or the end of the text), so separators
// inside it are kept. With '{' and '}' it reads values written one after another in braces.
int ExtractToken(const char* source, char* dest, int n, char separator, char endChar, size_t destSize);
// The inside of bracketed group n (from 0) with nested brackets kept; the copy ends at the balancing
// closing character or the end of the text. 0 with the group in dest; -1 when the text ends before group
// n opens (dest then empty).
int ExtractQuotedToken(const char* source, char* dest, int n, char open, char close, size_t destSize);
// String n of a list of NUL-terminated strings that ends with an empty string; n = 0 gives the list
// itself; null when the list ends before string n.
const char* NthStringInList(const char* list, int n);
char* NthStringInList(char* list, int n);

// ---- Copies and replacement ----

// Writes exactly n characters (the source's, then NULs) and a NUL after them; dest holds n + 1 bytes.
void CopyBounded(char* dest, const char* source, int n);
// The source without its leading blanks (dest may be the source).
void TrimLeadingSpaces(char* dest, const char* source);
// A lower-case copy (out may be in).
void CopyLowerCase(char* out, const char* in);
// count bytes of the given value from buffer + offset.
void FillBytes(void* buffer, size_t offset, size_t count, uint8_t byte);
// The decimal text of an integer; buffer holds 12 bytes. Returns buffer.
char* IntToText(char* buffer, int value);

// Replaces every occurrence of find, left to right without rescanning replacements, exactly with
// caseSensitive, else without regard to case. dest (which may be source) receives at most n characters and
// a NUL. 0 on success; -1 when the result would exceed n characters (dest unchanged) or when memory for
// the result runs out (dest then holds the source, cut to n characters). An empty find text replaces
// nothing.
int ReplaceText(const char* source, char* dest, int n, const char* find, const char* replacement,
                int caseSensitive);
// The first place of search in text, compared without regard to case; an empty search text matches at
// the start of a non-empty text. Null when there is none.
const char* FindTextNoCase(const char* text, const char* search);
char* FindTextNoCase(char* text, const char* search);
// <0, 0, >0 as a sorts before, equal to or after b, without regard to case.
int CompareTextNoCase(const char* a, const char* b);
// The length that keeps the text up to the end of the word before its last run of blanks; a text without
// a blank gives its length minus 10 (at least 0).
int LastWordBreak(const char* text);
// The same over the first `length` characters of a text (no terminator needed).
int LastWordBreak(const char* text, int length);

// ---- Line breaks ----
// A line break is a CR, an LF, or a CR LF or LF CR pair; two equal characters (LF LF) are two breaks, so
// blank lines are kept.

// Reads at most n - 1 source characters and writes each break as CR LF; dest holds 2 x (n - 1) + 1 bytes.
void ToCrLf(const char* source, char* dest, int n);
// The same, writing LF for each break; dest holds n bytes.
void NormalizeLineBreaks(const char* source, char* dest, int n);
// Copies for storage (LF) or for an edit control (CR LF): the output with its terminator never exceeds
// size bytes, and a break that no longer fits ends the copy. Returns strlen(src).
size_t ConvertLineBreaksToLF(const char* src, char* dst, size_t size);
size_t ConvertLineBreaksToCRLF(const char* src, char* dst, size_t size);

// ---- Names ----

// Blanks, '/' and '\' become '_' in place (database names made into file names).
void SpacesAndSlashesToUnderscore(char* text);
// A leading '=' becomes a blank (exported values do not start with '=').
void BlankLeadingEquals(char* text);
// The text after the first '=' of a "key=value" line; empty when there is none. dest holds as many bytes
// as the line.
void ValueAfterEquals(const char* line, char* dest);
// Turns a database or field name into an XML tag name in place (the buffer holds n + 1 bytes): blanks to
// '_', '+' to "PLUS", characters and sequences that XML names cannot hold removed. Returns the result of
// the last replacement (0, or -1 when a replacement did not fit).
int MakeXmlName(char* text, int n);
// "&", "<" and ">" to "&amp;", "&lt;" and "&gt;" in place (the buffer holds n + 1 bytes). 0 on success,
// -1 when the escaped text would exceed n characters (the text is then left unchanged).
int EscapeXmlText(char* text, int n);
// The same for a text of any length: the text with "&", "<" and ">" as those entities.
std::string XmlEntitiesOf(std::string_view text);
// The author text of a new database: the profile's, "Corvalin Desktop" on the desktop; dest holds 40
// bytes.
void DefaultAuthorText(char* dest);

}  // namespace corvalin
