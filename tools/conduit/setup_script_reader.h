// Set-up scripts of the conduit set-up library: text files of "tag: value" lines that an installation
// program hands to TidewellAdvancedSetup. A line may also be stored scrambled, as hexadecimal text
// whose bytes are the plain line's combined with the script key. The scrambling is obfuscation only,
// against casual reading: anyone with the library can unscramble a script, so it protects nothing.
//
// SetupScriptReader reads one script line by line; it keeps the position in the current line and the
// text of the last error. The script is read whole when it is opened, and only when it is a regular
// file of at most kSetupScriptSizeLimit bytes (a named pipe or a device is refused, never waited on).
// Used on one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace corvalin {

// The script key: 36 letters and digits, the same wherever scripts are scrambled.
inline constexpr char kSetupScriptKey[] = "Q7mZ2pKx9VrT4bLw8NcY3hGd6FsJ1uEa5RoX";
inline constexpr size_t kSetupScriptKeyLength = 36;
// The longest piece of a line taken as one line.
inline constexpr size_t kSetupLineLimit = 4999;
// The longest tag name.
inline constexpr size_t kSetupTagNameLimit = 99;
// The longest text value (the platform word: kSetupPlatformLimit).
inline constexpr size_t kSetupTextLimit = 499;
inline constexpr size_t kSetupPlatformLimit = 483;
// The largest script read: far more than the lines of every database a settings file may list.
inline constexpr uint64_t kSetupScriptSizeLimit = 16u << 20;

class SetupScriptReader {
 public:
  SetupScriptReader() = default;
  ~SetupScriptReader();
  SetupScriptReader(const SetupScriptReader&) = delete;
  SetupScriptReader& operator=(const SetupScriptReader&) = delete;

  // Opens the script and reads it whole; `tags` is the tag-name table, ended by a null entry (not
  // copied). False with the last error "Could not open file '<path>'" followed by the reason (OpenError()
  // the errno value: ENOENT, EISDIR a folder, EINVAL not a regular file, EFBIG larger than
  // kSetupScriptSizeLimit, or another of the system).
  bool Open(const std::string& path, const char* const* tags);
  int OpenError() const { return openError_; }
  // Reads the script again from its first line.
  void Rewind();
  // Closes the script; always true.
  bool Close();
  // Whether the script's last line has no line end (a script cut short), and the number of its lines.
  bool LastLineCut() const { return !text_.empty() && text_.back() != '\n'; }
  int LineCount() const;
  // Reads the next line (at most kSetupLineLimit characters), without its trailing CR and LF,
  // unscrambled when it starts with 0-9 or A-F; the position goes to 0. False at the end of the file,
  // with the last error "Premature end of file", and for a line longer than kSetupLineLimit characters
  // (LineTooLong() then true, the last error naming its line number).
  bool NextLine();
  // Whether the last line read was longer than kSetupLineLimit characters.
  bool LineTooLong() const { return lineTooLong_; }
  // The number of the last line read (from 1).
  int LineNumber() const { return lineNumber_; }
  // NextLine, then the text before the first colon (the position after the colon). False at the end
  // of the file and for a line without a colon (the end of the script).
  bool ReadTagName(std::string& name);
  // The number of the next line's tag in the table: -1 at the end of the script (the end of the file,
  // or an empty line after which only empty lines follow), -2 for a name not in the table (last error
  // "unrecognized tag name: <name>"), kLineTooLong for a line longer than kSetupLineLimit characters,
  // kNotATagLine for a line without a colon or an empty line that more lines follow (the last error
  // naming the line). Names are matched without letter case.
  static constexpr int kLineTooLong = -3;
  static constexpr int kNotATagLine = -4;
  int ReadTag();
  // The length of the value that ReadString would give (the rest of the line after blanks and tabs).
  size_t ValueLength() const;
  // A decimal number from the position (blanks first, an optional sign). A text that is no number
  // leaves `value` alone and gives true. When lowest != highest and the number lies outside, false
  // with the last error "Data out of range [lowest, highest] in the line '<line>'".
  bool ReadInt(int& value, int lowest, int highest);
  // ReadInt without a range; the flag is the number not being 0.
  bool ReadBool(bool& flag);
  // The rest of the line after blanks and tabs, at most `limit` characters; always true.
  bool ReadString(std::string& text, size_t limit = kSetupTextLimit);

  // Byte i of the plain form of a scrambled line.
  static unsigned char DescrambleByte(const std::string& line, size_t i);
  // The value of a hexadecimal digit: "0123456789ABCDEF", anything else 0.
  static int HexDigitValue(char c);

  const std::string& Line() const { return line_; }
  const std::string& LastError() const { return lastError_; }
  // Notes of the caller on lines it passed over or refused, one a line; reading goes on.
  void Note(const std::string& text) { notes_ += text + "\n"; }
  const std::string& Notes() const { return notes_; }

 private:
  bool open_ = false;
  int openError_ = 0;
  std::string text_;  // the whole script
  size_t next_ = 0;   // where the next line starts in text_
  const char* const* tags_ = nullptr;
  int tagCount_ = 0;
  std::string line_;
  size_t position_ = 0;
  int lineNumber_ = 0;
  bool lineTooLong_ = false;
  std::string lastError_;
  std::string notes_;
};

// Whether a line read from a script is scrambled (it starts with 0-9 or A-F).
bool IsScrambledSetupLine(const std::string& line);
// The scrambled form of a plain line: two upper-case hexadecimal digits per byte. The line must not
// hold a NUL, CR or LF.
std::string ScrambleSetupLine(const std::string& plain);
// The plain form of a scrambled line (as NextLine makes it).
std::string DescrambleSetupLine(const std::string& scrambled);

}  // namespace corvalin
