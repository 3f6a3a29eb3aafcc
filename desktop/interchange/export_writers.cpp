#include "export_writers.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codepage.h"
#include "corvalin_pdb.h"
#include "db_info.h"
#include "display_text.h"
#include "field_column_names.h"
#include "field_values.h"
#include "database_result.h"
#include "file_replace.h"
#include "file_system.h"
#include "filters.h"
#include "formulas.h"
#include "pdb_format.h"
#include "text_utils.h"

namespace corvalin {

namespace {

// The first size of a value's text buffer: it grows to a longer stored value, so that every value goes
// whole (a text may be longer than its field says).
constexpr size_t kValueSize = 2001;
// The buffer a value's text takes whole: a text is never longer than its stored value.
size_t ValueTextSize(int storedLength) {
  return std::max(kValueSize, static_cast<size_t>(std::max(storedLength, 0)) + 1);
}
constexpr int kXmlNameLimit = 49;
// The most characters a spreadsheet cell holds.
constexpr size_t kCellCharacters = 32767;

// Cuts a UTF-8 text to its first n characters; whether it was longer.
bool CutToCharacters(std::string& text, size_t n) {
  if (text.size() <= n) return false;
  size_t characters = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // inside a character
    if (characters++ == n) {
      text.resize(at);
      return true;
    }
  }
  return false;
}
// The file buffer of the XML export: written out in pieces of this size.
constexpr size_t kXmlBufferSize = size_t{1} << 20;
// The records between two steps of an export's control (a step may let the event loop run).
constexpr uint32_t kRecordsPerStep = 64;

// The bytes of an export on their way into the file ReplaceFileWith (file_replace.h) writes: the caller
// writes into the buffer in place (Room, then Advance), and the buffer goes out in large appends.
class ExportBuffer {
 public:
  explicit ExportBuffer(WritableFile& file)
      : file_(file), buffer_(std::make_unique_for_overwrite<char[]>(kXmlBufferSize)) {}
  ExportBuffer(const ExportBuffer&) = delete;
  ExportBuffer& operator=(const ExportBuffer&) = delete;

  // Room for n more bytes (at most the buffer's size), the buffer written out first when it has less.
  char* Room(size_t n) {
    if (kXmlBufferSize - used_ < n) Flush();
    return buffer_.get() + used_;
  }
  // The bytes of the last Room up to `end` are the file's.
  void Advance(const char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }
  void Write(std::string_view bytes) {
    if (bytes.size() > kXmlBufferSize) {
      Flush();
      WriteOut(bytes.data(), bytes.size());
      return;
    }
    char* to = Room(bytes.size());
    std::memcpy(to, bytes.data(), bytes.size());
    Advance(to + bytes.size());
  }
  // Writes out what is held: 0, or the errno value of the first failed write.
  int Finish() {
    Flush();
    return error_;
  }

 private:
  void Flush() {
    WriteOut(buffer_.get(), used_);
    used_ = 0;
  }
  void WriteOut(const char* bytes, size_t n) {
    if (n > 0 && !error_) error_ = file_.Append(bytes, n);
  }

  WritableFile& file_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  int error_ = 0;
};

// Why an output path cannot take an export, for a message; empty when it can (a regular file, or none
// yet). A symbolic link counts as the file it names.
std::string UnusableOutput(const std::string& path) {
  FileInfo info;
  if (EngineFiles().Stat(ReplaceTarget(EngineFiles(), path), &info) != 0 || info.regular) return std::string();
  return info.folder ? "is a folder" : "is not a regular file (a device or a pipe)";
}

bool IsAsciiNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsAsciiNameChar(unsigned char c) { return IsAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// The exported fields in field order.
std::vector<int> ExportedFields(const DbInfoRecord& info) {
  std::vector<int> fields;
  for (int p = 0; p < kFieldCount; ++p) {
    const int field = info.fieldOrder[p];
    if (field >= 0 && field < kFieldCount && IsFieldShown(field, info)) fields.push_back(field);
  }
  return fields;
}

std::string FieldName(const FieldDefinition& def) { return std::string(def.name, strnlen(def.name, sizeof def.name)); }

bool IsNumericField(const FieldDefinition& def) {
  switch (def.type) {
    case kFieldInteger:
    case kFieldFloat:
    case kFieldUnique:
      return true;
    case kFieldCalculated:
      switch (def.resultType()) {
        case kResultNumber4:
        case kResultInteger:
        case kResultNumber3:
        case kResultNumber2:
        case kResultNumber1:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

// libxlsxwriter, opened at the first spreadsheet export: the program starts without it and the zip and
// crypto libraries it brings along. `loaded` is false when it or one of its functions is missing.
struct XlsxLibrary {
  decltype(&workbook_new_opt) newWorkbook = nullptr;
  decltype(&workbook_add_worksheet) addWorksheet = nullptr;
  decltype(&workbook_add_format) addFormat = nullptr;
  decltype(&format_set_num_format) setNumberFormat = nullptr;
  decltype(&worksheet_write_string) writeString = nullptr;
  decltype(&worksheet_write_number) writeNumber = nullptr;
  decltype(&workbook_close) close = nullptr;
  decltype(&lxw_workbook_free) freeWorkbook = nullptr;  // a workbook given up without being written
  decltype(&lxw_strerror) errorText = nullptr;
  bool loaded = false;
};

const XlsxLibrary& Xlsx() {
  static const XlsxLibrary library = [] {
    XlsxLibrary l;
    void* handle = dlopen("libxlsxwriter.so." LXW_SOVERSION, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return l;
    auto find = [handle](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
      return function != nullptr;
    };
    l.loaded = find(l.newWorkbook, "workbook_new_opt") && find(l.addWorksheet, "workbook_add_worksheet") &&
               find(l.addFormat, "workbook_add_format") && find(l.setNumberFormat, "format_set_num_format") &&
               find(l.writeString, "worksheet_write_string") && find(l.writeNumber, "worksheet_write_number") &&
               find(l.close, "workbook_close") && find(l.freeWorkbook, "lxw_workbook_free") &&
               find(l.errorText, "lxw_strerror");
    return l;
  }();
  return library;
}

// A number text with either decimal mark; false when the text is not wholly a number.
bool ParseNumber(std::string_view text, double* value) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return false;
  if (text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // A comma is the decimal mark when there is no point; the text is copied to change it.
  char small[64];
  std::string large;
  char* digits = small;
  if (text.size() > sizeof small) {
    large.assign(text);
    digits = large.data();
  } else {
    std::copy(text.begin(), text.end(), small);
  }
  char* end = digits + text.size();
  if (text.find('.') == std::string_view::npos) std::replace(digits, end, ',', '.');
  const auto result = std::from_chars(digits, end, *value);
  return result.ec == std::errc() && result.ptr == end;
}

// The number format that shows a number with as many decimals as its display text has ("0", "0.00").
lxw_format* DecimalsFormat(lxw_workbook* workbook, std::map<size_t, lxw_format*>& formats, const char* text) {
  const char* mark = std::strpbrk(text, ".,");
  size_t decimals = 0;
  if (mark) {
    while (mark[1 + decimals] >= '0' && mark[1 + decimals] <= '9') ++decimals;
  }
  decimals = std::min<size_t>(decimals, 15);
  auto found = formats.find(decimals);
  if (found != formats.end()) return found->second;
  lxw_format* format = Xlsx().addFormat(workbook);
  const std::string pattern = decimals ? "0." + std::string(decimals, '0') : std::string("0");
  Xlsx().setNumberFormat(format, pattern.c_str());
  formats[decimals] = format;
  return format;
}

// ---- Reading the sheet names of a workbook (a zip file) ----

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// n bytes at `offset`; false (nothing kept) when they are not all in the file.
bool ReadAt(ReadableFile& in, uint64_t offset, size_t n, std::vector<unsigned char>& out) {
  if (offset > in.Size() || n > in.Size() - offset) return false;
  out.resize(n);
  return ReadExactly(in, offset, out.data(), n) == 0;
}

// The bytes of one member of a zip file; false when there is none or it cannot be read. The file is
// opened through the engine's file system (never waiting on a pipe), and every read lies inside it.
bool ReadZipMember(const std::string& path, const std::string& member, std::string* content) {
  std::unique_ptr<ReadableFile> file;
  if (EngineFiles().OpenForReading(path, &file) != 0) return false;
  ReadableFile& in = *file;
  const uint64_t size = in.Size();
  if (size < 22) return false;
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, 22 + 65535));
  std::vector<unsigned char> end;
  if (!ReadAt(in, size - tail, tail, end)) return false;
  size_t eocd = std::string::npos;
  for (size_t i = tail - 22 + 1; i-- > 0;) {
    if (Le32(&end[i]) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return false;
  const uint32_t directorySize = Le32(&end[eocd + 12]);
  const uint32_t directoryOffset = Le32(&end[eocd + 16]);
  std::vector<unsigned char> directory;
  if (static_cast<uint64_t>(directoryOffset) + directorySize > size ||
      !ReadAt(in, directoryOffset, directorySize, directory)) {
    return false;
  }
  for (size_t p = 0; p + 46 <= directory.size();) {
    if (Le32(&directory[p]) != 0x02014b50) return false;
    const uint16_t method = Le16(&directory[p + 10]);
    const uint32_t packed = Le32(&directory[p + 20]);
    const uint32_t unpacked = Le32(&directory[p + 24]);
    const uint16_t nameLength = Le16(&directory[p + 28]);
    const uint16_t extraLength = Le16(&directory[p + 30]);
    const uint16_t commentLength = Le16(&directory[p + 32]);
    const uint32_t local = Le32(&directory[p + 42]);
    if (p + 46 + nameLength > directory.size()) return false;
    const std::string name(reinterpret_cast<const char*>(&directory[p + 46]), nameLength);
    p += 46 + nameLength + extraLength + commentLength;
    if (name != member) continue;
    if (unpacked > 64u * 1024 * 1024) return false;
    std::vector<unsigned char> header;
    if (!ReadAt(in, local, 30, header) || Le32(&header[0]) != 0x04034b50) return false;
    std::vector<unsigned char> data;
    if (!ReadAt(in, local + 30 + Le16(&header[26]) + Le16(&header[28]), packed, data)) return false;
    if (method == 0) {
      content->assign(data.begin(), data.end());
      return true;
    }
    if (method != 8) return false;
    content->assign(unpacked, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = data.data();
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(content->data());
    stream.avail_out = static_cast<uInt>(content->size());
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    return result == Z_STREAM_END && stream.total_out == unpacked;
  }
  return false;
}

std::string XmlUnescape(std::string text) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : kEntities) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::strlen(entity), character);
    }
  }
  return text;
}

}  // namespace

// ---- XML ----

std::string XmlNameOf(std::string_view name, int field) {
  char buffer[kXmlNameLimit + 1] = {};
  std::memcpy(buffer, name.data(), std::min<size_t>(name.size(), kXmlNameLimit));
  MakeXmlName(buffer, kXmlNameLimit);
  std::string out;
  for (const unsigned char c : std::string_view(buffer)) {
    if (c < 0x80) {
      out += IsAsciiNameChar(c) ? static_cast<char>(c) : '_';
    } else {
      // Latin letters are name characters in every edition of XML; anything else is not kept.
      const char16_t u = Cp1252ToUnicode(c);
      const bool letter = (u >= 0xC0 && u <= 0x24F && u != 0xD7 && u != 0xF7);
      out += letter ? Cp1252ToUtf8(std::string(1, static_cast<char>(c))) : std::string("_");
    }
  }
  if (out.empty()) return field < 0 ? std::string("Data") : "Field_" + std::to_string(field + 1);
  const unsigned char first = static_cast<unsigned char>(out[0]);
  if (first < 0x80 && !IsAsciiNameStart(first)) out.insert(out.begin(), '_');
  return out;
}

namespace {

// What each byte of a display text becomes in XML character data: printable ASCII as it is, the three
// markup characters as entities, LF as CR LF, tab and CR as they are, the bytes of the upper half in
// UTF-8; other control characters, and the undefined bytes of the upper half (which map to C1 control
// characters), are left out. An entry's seven bytes are copied whole and the output advanced by its
// length.
struct XmlEscapes {
  struct Entry {
    uint8_t length;
    char bytes[7];
  };
  Entry of[256];
  bool plain[256];

  XmlEscapes() {
    for (int c = 0; c < 256; ++c) {
      Entry& e = of[c];
      e = Entry{};
      plain[c] = c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>';
      const char* text = nullptr;
      switch (c) {
        case '&':
          text = "&amp;";
          break;
        case '<':
          text = "&lt;";
          break;
        case '>':
          text = "&gt;";
          break;
        case '\n':
          text = "\r\n";
          break;
        default:
          break;
      }
      if (text) {
        e.length = static_cast<uint8_t>(std::strlen(text));
        std::memcpy(e.bytes, text, e.length);
      } else if (plain[c] || c == '\t' || c == '\r') {
        e.length = 1;
        e.bytes[0] = static_cast<char>(c);
      } else if (c >= 0x80 && Cp1252ToUnicode(static_cast<uint8_t>(c)) >= 0xA0) {
        const char byte = static_cast<char>(c);
        const std::string utf8 = Cp1252ToUtf8(std::string_view(&byte, 1));
        e.length = static_cast<uint8_t>(utf8.size());
        std::memcpy(e.bytes, utf8.data(), utf8.size());
      }
    }
  }
};

const XmlEscapes& Escapes() {
  static const XmlEscapes escapes;
  return escapes;
}

// The most bytes one byte of text becomes ("&amp;"), and the slack past the end that WriteXmlText
// writes into (whole blocks and whole table entries).
constexpr size_t kXmlBytesPerByte = 5;
constexpr size_t kXmlSlack = 16;
constexpr size_t XmlRoom(size_t n) { return kXmlBytesPerByte * n + kXmlSlack; }

#if defined(__SSE2__)
// The bytes of a block of 16 that are not plain, as a bit mask (bit k for byte k; 0 when all are).
unsigned NotPlainBytes(__m128i block) {
  // Signed compare: 0x20-0x7F are above 0x1F; controls and the upper half are not.
  const __m128i printable = _mm_cmpgt_epi8(block, _mm_set1_epi8(0x1F));
  // '<' (0x3C) and '>' (0x3E) are the two bytes that are 0x3E with bit 1 set.
  const __m128i markup = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('&')), _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F))),
      _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(2)), _mm_set1_epi8('>')));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(markup, printable))) & 0xFFFFu;
}
#endif

// Writes the XML form of a text, by the table `escapes` (Escapes()), to `out`, which has XmlRoom(length
// of the text) bytes of room, and returns the end of what was written. kTerminated: the text ends at its
// first NUL (n is not used), and at least 15 readable bytes follow that NUL; else the text is the n
// bytes at `text` (a NUL among them is a control character, left out). Runs of plain bytes are copied
// 16 bytes at a time while they are looked at.
template <bool kTerminated>
char* WriteXmlText(const XmlEscapes& escapes, char* out, const char* text, size_t n) {
  size_t i = 0;
  for (;;) {
#if defined(__SSE2__)
    bool found = false;
    while (kTerminated || i + 16 <= n) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      const unsigned marks = NotPlainBytes(block);
      if (marks) {
        const int k = std::countr_zero(marks);
        out += k;
        i += static_cast<size_t>(k);
        found = true;
        break;
      }
      out += 16;
      i += 16;
    }
    if (!found)
#endif
    {
      while ((kTerminated || i < n) && escapes.plain[static_cast<unsigned char>(text[i])]) *out++ = text[i++];
      if (!kTerminated && i == n) return out;
    }
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    if (kTerminated && c == 0) return out;
    const XmlEscapes::Entry& e = escapes.of[c];
    std::memcpy(out, &e.bytes, sizeof e.bytes);
    out += e.length;
  }
}

}  // namespace

int SyncWhileStepping(WritableFile& file, const ExportControl& control, long done) {
  if (!control.step) return file.Sync();
  // The bar stands at its end before the wait for the disk starts; a cancel asked for by then needs no sync.
  if (!control.step(done)) return ECANCELED;
  std::future<int> syncing = std::async(std::launch::async, [&file] { return file.Sync(); });
  bool stopped = false;
  while (syncing.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (!stopped && !control.step(done)) stopped = true;
  }
  const int error = syncing.get();
  if (stopped || !control.step(done)) return ECANCELED;
  return error;
}

std::string XmlTextOf(std::string_view text) {
  std::string out(XmlRoom(text.size()), '\0');
  const char* end = WriteXmlText<false>(Escapes(), out.data(), text.data(), text.size());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

int ExportXml(const std::string& path, const CorvalinPDB& database, int linkedText, const ExportControl& control,
              std::string* message) {
  std::string failure;
  if (!message) message = &failure;
  if (path.empty()) {
    *message = "Cannot Save File: the export has no file name";
    return 0;
  }
  if (const std::string unusable = UnusableOutput(path); !unusable.empty()) {
    *message = "Cannot Save File: " + path + " (" + unusable + ")";
    return 0;
  }
  const auto& step = control.step;
  // Written whole under a temporary name, then put in the place of the file (or of the file a symbolic
  // link at the path names), synced as a database save is.
  FileSystem& files = EngineFiles();
  const int error = ReplaceTargetStoppable(files, ReplaceTarget(files, path), [&](WritableFile& out) -> int {
  ExportBuffer file(out);
  const DbInfoRecord& info = database.GetInfo();
  const std::vector<int> fields = ExportedFields(info);
  // The tags between values, made once: joints[c] comes before value c ("<Record>" and the first
  // opening tag, or a closing tag and the next opening tag), joints.back() ends the record.
  std::vector<std::string> joints(fields.size() + 1);
  joints.front() = "<Record>\r\n";
  int walked = 0;  // the fields whose values each record's walk finds
  // Each field's element name is its own in the record: two fields of one name become "Name" and
  // "Name_1", as the columns of a table name them.
  std::vector<std::string> cleaned(kFieldCount);
  for (int j = 0; j < kFieldCount; ++j)
    if (info.fields[j].type != kFieldNotUsed) cleaned[j] = XmlNameOf(FieldName(info.fields[j]), j);
  const std::vector<std::string> names = FieldColumnNames(info.fields, cleaned);
  for (size_t c = 0; c < fields.size(); ++c) {
    const std::string& name = names[fields[c]];
    joints[c] += '<' + name + '>';
    joints[c + 1] = "</" + name + ">\r\n";
    walked = std::max(walked, fields[c] + 1);
  }
  joints.back() += "</Record>\r\n";
  size_t jointRoom = 0;
  for (const std::string& joint : joints) jointRoom = std::max(jointRoom, joint.size());
  // Link fields by their link text (the export form), the others as they show.
  std::vector<int> linkText(fields.size());
  for (size_t c = 0; c < fields.size(); ++c) linkText[c] = info.fields[fields[c]].type == kFieldLink ? 1 : 0;

  file.Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Data pdb=\"");
  file.Write(XmlNameOf(database.GetName(), -1));
  file.Write("\">\r\n");
  // The records the window lists: its filter rows and link filter, made ready once.
  const PreparedFilter shown(database, WindowLinkFilter(database));
  const XmlEscapes& escapes = Escapes();
  // A value's text, with room for WriteXmlText to read whole blocks past its end.
  std::vector<char> value(kValueSize + kXmlSlack);
  int offsets[kFieldCount];
  int lengths[kFieldCount];
  for (uint32_t k = 0; k < database.GetRecordCount(); ++k) {
    if (step && k % kRecordsPerStep == 0 && !step(static_cast<long>(k))) return ECANCELED;
    uint32_t size = 0;
    const uint8_t* image = database.GetRecordImage(k, &size);
    if (!shown.PassesImage(image, size)) continue;
    // Where every exported value of the record lies, found in one walk.
    FieldOffsetsAndLengths(image, size, walked, offsets, lengths);
    for (size_t c = 0; c < fields.size(); ++c) {
      const int field = fields[c];
      const size_t valueSize = ValueTextSize(lengths[field]);
      if (value.size() < valueSize + kXmlSlack) value.resize(valueSize + kXmlSlack);
      char* out = file.Room(jointRoom + XmlRoom(valueSize - 1));
      std::memcpy(out, joints[c].data(), joints[c].size());
      out += joints[c].size();
      FieldTextAt(database, {image, size, field, offsets[field], lengths[field]}, value.data(), valueSize, linkText[c],
                  linkedText);
      file.Advance(WriteXmlText<true>(escapes, out, value.data(), 0));
    }
    file.Write(joints.back());
  }
  file.Write("</Data>\r\n");
  if (const int failed = file.Finish()) return failed;
  return SyncWhileStepping(out, control, static_cast<long>(database.GetRecordCount()));
  }, control.beforeName);
  if (error == ECANCELED) return -1;
  if (error != 0) *message = SaveFailureResult(path, error).message;
  return error == 0 ? 1 : 0;
}

// ---- Spreadsheet ----

std::string SpreadsheetColumnName(int column) {
  if (column < 0) return std::string();
  if (column < 26) return std::string(1, static_cast<char>('A' + column));
  const int rest = column - 26;
  return std::string{static_cast<char>('A' + rest / 26), static_cast<char>('A' + rest % 26)};
}

std::string SpreadsheetSheetName(std::string_view databaseName) {
  std::string name(databaseName.substr(0, 31));
  for (char& c : name) {
    if (std::strchr("[]:*?/\\", c) && c != '\0') c = '_';
  }
  // A sheet name may not start or end with an apostrophe.
  if (!name.empty() && name.front() == '\'') name.front() = '_';
  if (!name.empty() && name.back() == '\'') name.back() = '_';
  return name.empty() ? std::string("Sheet1") : name;
}

bool ReadWorkbookSheetNames(const std::string& path, std::vector<std::string>* names) {
  std::string workbook;
  if (!ReadZipMember(path, "xl/workbook.xml", &workbook)) return false;
  names->clear();
  for (size_t at = workbook.find("<sheet "); at != std::string::npos; at = workbook.find("<sheet ", at + 1)) {
    const size_t close = workbook.find('>', at);
    const std::string tag = workbook.substr(at, close == std::string::npos ? std::string::npos : close - at);
    const size_t name = tag.find(" name=\"");
    if (name == std::string::npos) continue;
    const size_t end = tag.find('"', name + 7);
    names->push_back(XmlUnescape(tag.substr(name + 7, end == std::string::npos ? std::string::npos : end - name - 7)));
  }
  return true;
}

int ExportXlsx(const std::string& path, const CorvalinPDB& database, int linkedText, std::string* message,
               const ExportControl& control) {
  const auto& step = control.step;
  const std::string sheet = Cp1252ToUtf8(SpreadsheetSheetName(database.GetName()));
  if (path.empty()) {
    *message = "No file to export to was given.";
    return 0;
  }
  const std::string unusable = UnusableOutput(path);
  if (!unusable.empty()) {
    *message = path + " " + unusable + "; nothing was written to it.";
    return 0;
  }
  FileSystem& files = EngineFiles();
  const std::string target = ReplaceTarget(files, path);
  FileInfo existing;
  if (files.Stat(target, &existing) == 0) {
    std::vector<std::string> sheets;
    if (!ReadWorkbookSheetNames(target, &sheets)) {
      *message = "The file " + path + " is not a workbook; it was left as it is.";
      return 0;
    }
    if (sheets.size() != 1 || sheets[0] != sheet) {
      *message = "The workbook " + path + " holds other sheets than " + sheet +
                 "; it was left as it is (choose another file to export to).";
      return 0;
    }
  }
  // The workbook library writes a file of its own, named as a temporary of the target (so that one a
  // killed run left is cleared by the next export); its bytes then replace the target whole.
  RemoveStaleTemporaries(files, target);
  const std::string temp = TemporaryName(target);
  SavingMark writing(temp);
  struct RemoveTemp {
    FileSystem& files;
    const std::string& name;
    ~RemoveTemp() { files.Remove(name); }
  } removeTemp{files, temp};
  const XlsxLibrary& xlsx = Xlsx();
  if (!xlsx.loaded) {
    *message = "Unable to write " + path + ": the spreadsheet library (libxlsxwriter." LXW_SOVERSION
               ") could not be loaded.";
    return 0;
  }
  // The library tells a file it could not create only by its guess at a cause: the temporary file is made
  // here first, so that a folder that cannot be written is refused with the system's own cause.
  {
    std::unique_ptr<WritableFile> probe;
    if (const int error = files.OpenForWriting(temp, WriteMode::Replace, &probe)) {
      *message = SaveFailureResult(path, error).message;
      return 0;
    }
    probe->Close();
  }
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = xlsx.newWorkbook(temp.c_str(), &options);
  if (!workbook) {
    *message = "Unable to create " + path + ".";
    return 0;
  }
  lxw_worksheet* worksheet = xlsx.addWorksheet(workbook, sheet.c_str());
  const DbInfoRecord& info = database.GetInfo();
  const std::vector<int> fields = ExportedFields(info);
  for (size_t c = 0; c < fields.size() && worksheet; ++c) {
    xlsx.writeString(worksheet, 0, static_cast<lxw_col_t>(c),
                           Cp1252ToUtf8(FieldName(info.fields[fields[c]])).c_str(), nullptr);
  }
  std::vector<char> value(kValueSize);
  std::string cell;  // the value in UTF-8, reused from cell to cell
  std::vector<long> cuts(fields.size());  // the values of each column cut to a cell's room
  long unwritten = 0;                     // the values the library refused
  std::map<size_t, lxw_format*> formats;
  int walked = 0;  // the fields whose values each record's walk finds
  std::vector<int> linkText(fields.size());
  for (size_t c = 0; c < fields.size(); ++c) {
    walked = std::max(walked, fields[c] + 1);
    linkText[c] = info.fields[fields[c]].type == kFieldLink ? 1 : 0;
  }
  int offsets[kFieldCount];
  int lengths[kFieldCount];
  // The records the window lists: its filter rows and link filter, made ready once.
  const PreparedFilter shown(database, WindowLinkFilter(database));
  lxw_row_t row = 1;
  const long count = static_cast<long>(database.GetRecordCount());
  for (uint32_t k = 0; k < database.GetRecordCount() && worksheet; ++k) {
    if (step && k % kRecordsPerStep == 0 && !step(static_cast<long>(k))) {
      xlsx.freeWorkbook(workbook);  // its file goes with `removeTemp`
      return -1;
    }
    uint32_t size = 0;
    const uint8_t* image = database.GetRecordImage(k, &size);
    if (!shown.PassesImage(image, size)) continue;
    // Where every exported value of the record lies, found in one walk.
    FieldOffsetsAndLengths(image, size, walked, offsets, lengths);
    for (size_t c = 0; c < fields.size(); ++c) {
      const int field = fields[c];
      const size_t valueSize = ValueTextSize(lengths[field]);
      if (value.size() < valueSize) value.resize(valueSize);
      FieldTextAt(database, {image, size, field, offsets[field], lengths[field]}, value.data(), valueSize, linkText[c],
                  linkedText);
      if (value[0] == '\0') continue;
      double number = 0;
      if (IsNumericField(info.fields[fields[c]]) && ParseNumber(value.data(), &number)) {
        xlsx.writeNumber(worksheet, row, static_cast<lxw_col_t>(c), number,
                         DecimalsFormat(workbook, formats, value.data()));
      } else {
        cell.clear();
        AppendCp1252AsUtf8(cell, value.data());
        // A cell holds at most kCellCharacters characters: a longer text goes cut to them, and counted.
        if (CutToCharacters(cell, kCellCharacters)) ++cuts[c];
        if (xlsx.writeString(worksheet, row, static_cast<lxw_col_t>(c), cell.c_str(), nullptr) != LXW_NO_ERROR)
          ++unwritten;
      }
    }
    ++row;
  }
  // The rows go through a temporary sheet file whose write errors the library does not report: a sheet
  // that did not reach it whole (a full disk, a file-size limit) would make a workbook cut short.
  bool sheetWhole = worksheet != nullptr && unwritten == 0;
  if (worksheet && worksheet->optimize_tmpfile) {
    sheetWhole = sheetWhole && std::fflush(worksheet->optimize_tmpfile) == 0 && !std::ferror(worksheet->optimize_tmpfile);
  }
  // The library assembles the workbook in one long call that lets no events run: with a control it runs
  // on a thread of its own while the control's step is called on this one; a cancel asked for meanwhile
  // discards what it made.
  lxw_error closed = LXW_NO_ERROR;
  bool stopped = false;
  if (step) {
    std::future<lxw_error> closing = std::async(std::launch::async, [&xlsx, workbook] { return xlsx.close(workbook); });
    while (closing.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (!stopped && !step(count)) stopped = true;
    }
    closed = closing.get();
    if (stopped || !step(count)) return -1;
  } else {
    closed = xlsx.close(workbook);
  }
  if (!sheetWhole || closed != LXW_NO_ERROR) {
    *message = "Unable to write " + path +
               (unwritten ? ": the spreadsheet library refused " + std::to_string(unwritten) +
                                (unwritten == 1 ? " value" : " values")
                : !sheetWhole ? std::string(": the worksheet could not be written whole (is the disk full?)")
                            : std::string(": ") + xlsx.errorText(closed)) +
               "; it was left as it was.";
    return 0;
  }
  // The library's file, copied whole into the replacement of the target.
  const int error = ReplaceTargetStoppable(files, target, [&](WritableFile& out) -> int {
    std::unique_ptr<ReadableFile> in;
    int failed = files.OpenForReading(temp, &in);
    if (failed) return failed;
    // A block of 64 KB: from the heap's own pages rather than a fresh zeroed mapping of its own.
    std::vector<char> chunk(size_t{64} << 10);
    uint64_t offset = 0;
    for (;;) {
      size_t got = 0;
      failed = in->Read(offset, chunk.data(), chunk.size(), &got);
      if (failed) return failed;
      if (got == 0) return SyncWhileStepping(out, control, count);
      failed = out.Append(chunk.data(), got);
      if (failed) return failed;
      offset += got;
      if (step && !step(count)) return ECANCELED;
    }
  }, control.beforeName);
  if (error == ECANCELED) return -1;
  if (error != 0) {
    *message = SaveFailureResult(path, error).message;
    return 0;
  }
  // Written: what was cut, said.
  std::string cutText;
  for (size_t c = 0; c < fields.size(); ++c) {
    if (cuts[c] == 0) continue;
    cutText += (cutText.empty() ? "" : ", ") + ("\"" + Cp1252ToUtf8(FieldName(info.fields[fields[c]])) + "\": ") +
               std::to_string(cuts[c]) + (cuts[c] == 1 ? " value" : " values");
  }
  message->clear();
  if (!cutText.empty()) {
    *message = "Texts longer than a spreadsheet cell holds (" + std::to_string(kCellCharacters) +
               " characters) were written cut to it: " + cutText + ".";
  }
  return 1;
}

}  // namespace corvalin
