/*
 * Reads a set-up script whole into memory at Open and hands it out line by line. NextLine cuts the
 * next LF-ended line, drops its trailing CR and LF, refuses an over-long line whole and
 * unscrambles hexadecimal lines. ReadTag splits off the tag name and maps it to its index in the
 * table. ReadInt, ReadBool and ReadString then parse the value from position_. Each failure leaves
 * its text in lastError_ for the caller. Open must come first; Rewind starts again from the first
 * line without reading the file again.
 */
#include "setup_script_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "file_system.h"
#include "sync_settings.h"

namespace corvalin {

SetupScriptReader::~SetupScriptReader() { Close(); }

namespace {

// Turns the errno from ReadWholeFile into the reason after "Could not open file". For EFBIG the
// limit is shown in MB: (16u << 20) >> 20 gives 16.
std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT: return "it does not exist";
    case EISDIR: return "it is a folder";
    case EINVAL: return "it is not a regular file";
    case EFBIG:
      return "it is larger than " + std::to_string(kSetupScriptSizeLimit >> 20) + " MB, more than any set-up script";
    default: return std::strerror(error);
  }
}

}  // namespace

bool SetupScriptReader::Open(const std::string& path, const char* const* tags) {
  // Everything from an earlier script is reset first, so a failed Open leaves no old line,
  // position or count behind.
  Close();
  tags_ = tags;
  tagCount_ = 0;
  while (tags_ && tags_[tagCount_]) ++tagCount_;
  line_.clear();
  position_ = 0;
  lineNumber_ = 0;
  lineTooLong_ = false;
  // Read whole through a bounded read that opens regular files only and never blocks.
  FileBlock block;
  openError_ = ReadWholeFile(EngineFiles(), path, &block, kSetupScriptSizeLimit);
  if (openError_) {
    lastError_ = "Could not open file '" + path + "': " + OpenFailure(openError_);
    return false;
  }
  text_.assign(reinterpret_cast<const char*>(block.data.get()), block.size);
  open_ = true;
  return true;
}

void SetupScriptReader::Rewind() {
  next_ = 0;
  line_.clear();
  position_ = 0;
  lineNumber_ = 0;
  lineTooLong_ = false;
}

bool SetupScriptReader::Close() {
  open_ = false;
  text_.clear();
  next_ = 0;
  return true;
}

// A cut last line still counts as a line, so "a\nb" gives 2.
int SetupScriptReader::LineCount() const {
  int lines = 0;
  for (char c : text_) lines += c == '\n';
  return lines + (LastLineCut() ? 1 : 0);
}

bool SetupScriptReader::NextLine() {
  line_.clear();
  position_ = 0;
  if (!open_ || next_ >= text_.size()) {
    lastError_ = "Premature end of file";
    return false;
  }
  // The flag is reset only once a line exists, so at the end of the file it still tells about the
  // previous line.
  lineTooLong_ = false;
  // A line of at most kSetupLineLimit characters and its CR LF or LF. A longer one is never read as
  // pieces, whose tail would pass for a line of its own: it is refused whole.
  const size_t lf = text_.find('\n', next_);
  const size_t end = lf == std::string::npos ? text_.size() : lf;
  size_t stop = end;
  while (stop > next_ && (text_[stop - 1] == '\r' || text_[stop - 1] == '\n')) --stop;
  const size_t length = stop - next_;
  ++lineNumber_;
  // The length is measured before unscrambling, so a scrambled line is held to the limit in its
  // hexadecimal form, which is two characters for each plain byte.
  if (length > kSetupLineLimit) {
    lineTooLong_ = true;
    lastError_ = "Line " + std::to_string(lineNumber_) + " is longer than " + std::to_string(kSetupLineLimit) +
                 " characters";
    // Moving past the whole line means the next ReadTag goes on at the following line instead of
    // reading the tail of this one.
    next_ = lf == std::string::npos ? text_.size() : lf + 1;  // the rest of the line is passed over
    return false;
  }
  line_.assign(text_, next_, length);
  next_ = lf == std::string::npos ? text_.size() : lf + 1;
  if (IsScrambledSetupLine(line_)) line_ = DescrambleSetupLine(line_);
  return true;
}

bool SetupScriptReader::ReadTagName(std::string& name) {
  name.clear();
  if (!NextLine()) return false;
  // Only the first colon splits the line, so a value such as a path may hold more colons.
  const size_t colon = line_.find(':');
  if (colon == std::string::npos) return false;
  name = line_.substr(0, colon);
  position_ = colon + 1;
  return true;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int SetupScriptReader::ReadTag() {
  // Taken before reading, because NextLine also gives false for a line that is too long.
  const bool atEnd = !open_ || next_ >= text_.size();
  std::string name;
  if (!ReadTagName(name)) {
    if (atEnd) return -1;
    if (lineTooLong_) return kLineTooLong;
    // A line that is not "tag: value". An empty one ends the script when nothing but empty lines
    // follows it; lines after it would otherwise be passed over without a word.
    if (std::all_of(line_.begin(), line_.end(), IsBlank)) {
      const auto rest = std::find_if_not(text_.begin() + static_cast<std::ptrdiff_t>(next_), text_.end(), IsBlank);
      if (rest == text_.end()) return -1;
      const int next = lineNumber_ + static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(next_), rest, '\n')) + 1;
      lastError_ = "line " + std::to_string(lineNumber_) + " is empty, but the script goes on at line " +
                   std::to_string(next) + ": a set-up script has no empty lines between its lines.";
    } else {
      lastError_ = "line " + std::to_string(lineNumber_) + " is not of the form \"tag: value\": it has no \":\".";
    }
    return kNotATagLine;
  }
  // A name longer than kSetupTagNameLimit is never matched and falls through to -2.
  if (name.size() <= kSetupTagNameLimit) {
    for (int i = 0; i < tagCount_; ++i)
      if (SameTextIgnoringCase(name, tags_[i])) return i;
  }
  lastError_ = "unrecognized tag name: " + name;
  return -2;
}

bool SetupScriptReader::ReadInt(int& value, int lowest, int highest) {
  size_t i = position_;
  while (i < line_.size() && std::strchr(" \t\v\f\r\n", line_[i]) && line_[i]) ++i;
  bool negative = false;
  if (i < line_.size() && (line_[i] == '+' || line_[i] == '-')) negative = line_[i++] == '-';
  const size_t digitsStart = i;
  long long number = 0;
  for (; i < line_.size() && line_[i] >= '0' && line_[i] <= '9'; ++i)
    if (number <= INT_MAX) number = number * 10 + (line_[i] - '0');  // larger stays larger
  // A lone sign counts as no number too, and position_ stays where it was.
  if (i == digitsStart) return true;  // no number: the value stays
  position_ = i;
  if (negative) number = -number;
  const int read = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
  // When lowest equals highest, as in ReadBool's (0, 0), no range is checked.
  if (lowest != highest && (read < lowest || read > highest)) {
    lastError_ = "Data out of range [" + std::to_string(lowest) + ", " + std::to_string(highest) + "] in the line '" +
                 line_ + "'";
    return false;
  }
  value = read;
  return true;
}

bool SetupScriptReader::ReadBool(bool& flag) {
  int number = flag ? 1 : 0;
  if (!ReadInt(number, 0, 0)) return false;
  flag = number != 0;
  return true;
}

bool SetupScriptReader::ReadString(std::string& text, size_t limit) {
  while (position_ < line_.size() && (line_[position_] == ' ' || line_[position_] == '\t')) ++position_;
  // Anything beyond the limit is silently dropped; ValueLength lets a caller see that before the
  // value is cut.
  text = line_.substr(position_, limit);
  position_ = line_.size();
  return true;
}

size_t SetupScriptReader::ValueLength() const {
  size_t i = position_;
  while (i < line_.size() && (line_[i] == ' ' || line_[i] == '\t')) ++i;
  return line_.size() - i;
}

int SetupScriptReader::HexDigitValue(char c) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i)
    if (kDigits[i] == c) return i;
  return 0;
}

unsigned char SetupScriptReader::DescrambleByte(const std::string& line, size_t i) {
  // Each plain byte comes from the hexadecimal pair at 2i and 2i + 1, XORed with key character i
  // mod kSetupScriptKeyLength.
  const int high = HexDigitValue(line[2 * i]);
  const int low = HexDigitValue(line[2 * i + 1]);
  return static_cast<unsigned char>(((high << 4) | low) ^ static_cast<unsigned char>(kSetupScriptKey[i % kSetupScriptKeyLength]));
}

bool IsScrambledSetupLine(const std::string& line) {
  return !line.empty() && ((line[0] >= '0' && line[0] <= '9') || (line[0] >= 'A' && line[0] <= 'F'));
}

std::string DescrambleSetupLine(const std::string& scrambled) {
  std::string plain;
  // A last digit without its pair is ignored.
  for (size_t i = 0; 2 * i + 1 < scrambled.size(); ++i) {
    const char at = scrambled[2 * i];
    // A CR, LF or NUL where a pair would start ends the plain line.
    if (at == '\r' || at == '\n' || at == '\0') break;
    const unsigned char byte = SetupScriptReader::DescrambleByte(scrambled, i);
    // A pair that comes out as 0 ends the line, so no plain line holds a NUL.
    if (byte == 0) break;
    plain.push_back(static_cast<char>(byte));
  }
  return plain;
}

std::string ScrambleSetupLine(const std::string& plain) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // The reverse of DescrambleByte. Descrambling the result gives back the plain line as long as it
  // holds no NUL.
  for (size_t i = 0; i < plain.size(); ++i) {
    const unsigned char byte =
        static_cast<unsigned char>(plain[i]) ^ static_cast<unsigned char>(kSetupScriptKey[i % kSetupScriptKeyLength]);
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace corvalin
