// CSV reading and import: the record scanner, the split into values, the column widths, the layout made
// from a file and the storing of one record as a packed image.
#include "csv_import.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "kept_values.h"
#include "dates.h"
#include "engine_context.h"
#include "field_values.h"
#include "file_checks.h"
#include "file_system.h"
#include "file_utils.h"
#include "given_values.h"
#include "identity.h"
#include "image_bits.h"
#include "pdb_format.h"
#include "record_image.h"
#include "value_identity.h"

namespace corvalin {

namespace {

constexpr char kRecordIdName[] = "rhdrid_";
constexpr int kNoteLimit = 2000;
constexpr int kTextLimit = 255;
constexpr int kFloatKeep = 9;
constexpr int kFloatDigitsLimit = 14;
constexpr int kWideColumn = 244;
constexpr uint32_t kUniqueJump = 100000000;

bool EndsRecord(int c) { return c == '\r' || c == '\n' || c == '\0'; }


}  // namespace

// ---- The record scanner ----

namespace {

// At the start of a file, steps over the UTF-8 byte-order mark that spreadsheet programs write before
// "CSV UTF-8" files; anything else is read again from the start.
void SkipByteOrderMark(std::FILE* stream) {
  if (std::ftell(stream) != 0) return;
  static const unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
  for (unsigned char expected : kMark) {
    if (getc_unlocked(stream) != expected) {
      std::fseek(stream, 0, SEEK_SET);
      return;
    }
  }
}

}  // namespace

bool ReadCsvRecordBytes(std::FILE* stream, char separator, std::string* bytes) {
  if (bytes) bytes->clear();
  if (!stream) return false;
  SkipByteOrderMark(stream);
  int c = getc_unlocked(stream);
  if (c == EOF) return false;
  // The bytes gather in a block on the stack and go into `bytes` a block at a time. The block is of
  // char8_t, which unlike char cannot alias the stream's buffer pointers: they stay in registers while a
  // run of bytes is copied.
  char8_t block[4096];
  size_t used = 0;
  auto flush = [&] {
    if (bytes) bytes->append(reinterpret_cast<const char*>(block), used);
    used = 0;
  };
  auto keep = [&](int b) {
    if (used == sizeof block) flush();
    block[used++] = static_cast<char8_t>(b);
  };
  enum class State { Between, Unquoted, Quoted };
  State state = State::Between;
  for (; c != EOF; c = getc_unlocked(stream)) {
    // A run of bytes that change nothing but the start of a value.
    if (state == State::Quoted) {
      while (c != '"' && c != EOF) {
        keep(c);
        c = getc_unlocked(stream);
      }
    } else {
      while (c != '"' && c != separator && !EndsRecord(c) && c != EOF) {
        keep(c);
        state = State::Unquoted;
        c = getc_unlocked(stream);
      }
    }
    if (c == EOF) break;
    keep(c);
    if (state != State::Quoted && EndsRecord(c)) {
      const int next = getc_unlocked(stream);  // one CR or LF after the end belongs to the record
      if (next == '\r' || next == '\n')
        keep(next);
      else if (next != EOF)
        std::ungetc(next, stream);
      break;
    }
    if (c == '"') {
      const int next = getc_unlocked(stream);
      if (state == State::Between) {
        state = State::Quoted;
        if (next != EOF) std::ungetc(next, stream);
      } else if (next == '"') {
        keep(next);  // a doubled quote stays in the value
      } else if (next == separator) {
        keep(next);
        state = State::Between;
      } else {
        // After an unquoted value the quote turns it into a quoted one; after a quoted value the byte is
        // read again between values.
        state = state == State::Unquoted ? State::Quoted : State::Between;
        if (next != EOF) std::ungetc(next, stream);
      }
    } else if (c == separator && state != State::Quoted) {
      state = State::Between;
    } else if (state == State::Between) {
      state = State::Unquoted;
    }
  }
  flush();
  return true;
}

// ---- Judging a file to import ----

std::string CsvFileRefusal(const char* path, char separator) {
  const std::string name = path ? path : "";
  auto refuse = [&](const std::string& cause) {
    return FileRefusalText("The CSV file", name, cause) + " Nothing was imported.";
  };
  std::unique_ptr<ReadableFile> file;
  if (const int error = EngineFiles().OpenForReading(name, &file)) return refuse(FileErrorCause(error));
  enum class State { Between, Unquoted, Quoted };
  State state = State::Between;
  bool quotePending = false;  // a quote whose meaning the next byte tells
  uint64_t quoteLine = 0, quoteColumn = 0;
  uint64_t line = 1, column = 0;
  bool afterCr = false;
  uint64_t openLine = 0, openColumn = 0;  // where the quoted value now read began
  bool openBrokeLine = false;             // the quoted value holds a line break
  bool openSpansLines = false;            // and text on a line after it
  uint64_t lastLine = 1;                  // the last line that holds text
  uint64_t recordBytes = 0;               // the bytes of the record now read, and the line it began on
  uint64_t recordLine = 1;
  bool anyText = false;                   // a byte other than a line end, a blank or a byte-order mark
  auto open = [&] {
    state = State::Quoted;
    openLine = line;
    openColumn = column;
    openBrokeLine = false;
    openSpansLines = false;
  };
  std::vector<uint8_t> block(65536);
  uint64_t offset = 0;
  for (;;) {
    size_t got = 0;
    if (const int error = file->Read(offset, block.data(), block.size(), &got)) return refuse(FileErrorCause(error));
    if (got == 0) break;
    // A text of two bytes a character (every other byte NUL) is UTF-16, which the import does not read.
    if (offset == 0 && got >= 2 &&
        ((block[0] == 0xFF && block[1] == 0xFE) || (block[0] == 0xFE && block[1] == 0xFF)))
      return refuse("is written in UTF-16, which the import does not read: save it as UTF-8 (or Windows-1252)");
    offset += got;
    const bool bom = offset == got && got >= 3 && block[0] == 0xEF && block[1] == 0xBB && block[2] == 0xBF;
    auto tooLong = [&] {
      return refuse("has a record at line " + GroupedCount(recordLine) +
                    " longer than any database record can hold: it passes " + GroupedCount(kLongestCsvRecord) +
                    " bytes");
    };
    for (size_t k = 0; k < got; ++k) {
      // A run of plain bytes (no line end, quote, separator or NUL) moves the column and the record's
      // length on and changes nothing but the state: it is passed over in one go.
      if (!quotePending && !(bom && k < 3)) {
        size_t end = k;
        uint64_t characters = 0;
        bool text = false;
        for (; end < got; ++end) {
          const uint8_t b = block[end];
          if (b == '"' || b == '\r' || b == '\n' || b == 0 || b == static_cast<uint8_t>(separator)) break;
          characters += (b & 0xC0) != 0x80;
          text |= b != ' ' && b != '\t';
        }
        if (end > k) {
          recordBytes += end - k;
          if (recordBytes > kLongestCsvRecord) return tooLong();
          column += characters;
          lastLine = line;
          anyText = anyText || text;
          afterCr = false;
          if (state != State::Quoted)
            state = State::Unquoted;
          else if (openBrokeLine)
            openSpansLines = true;
          k = end;
          if (k == got) break;
        }
      }
      const int c = block[k];
      if (c != '\r' && c != '\n' && ++recordBytes > kLongestCsvRecord) return tooLong();
      if (c != '\r' && c != '\n' && c != ' ' && c != '\t' && !(bom && k < 3)) anyText = true;
      // Where the byte stands: lines end at LF, CR or CR LF.
      if (c == '\n') {
        if (!afterCr) ++line;
        column = 0;
      } else if (c == '\r') {
        ++line;
        column = 0;
      } else {
        if ((c & 0xC0) != 0x80) ++column;
        lastLine = line;
      }
      afterCr = c == '\r';
      if (c == 0)
        return refuse("is not a CSV text: it holds a NUL byte at line " + GroupedCount(line) + ", column " +
                      GroupedCount(column));
      if (quotePending) {
        quotePending = false;
        if (c == '"') continue;  // a doubled quote: the value goes on as it was
        if (c == separator) {
          state = State::Between;
          continue;
        }
        // Read again below in the state the quote left.
        if (state == State::Quoted) {
          state = State::Between;
        } else {
          open();
          openLine = quoteLine;
          openColumn = quoteColumn;
        }
      }
      auto pend = [&] {
        quotePending = true;
        quoteLine = line;
        quoteColumn = column;
      };
      if (state == State::Quoted) {
        if (c == '"')
          pend();
        else if (c == '\r' || c == '\n')
          openBrokeLine = true;
        else if (openBrokeLine)
          openSpansLines = true;
        continue;
      }
      if (c == '\r' || c == '\n') {
        state = State::Between;
        recordBytes = 0;  // the record ends here
        recordLine = line;
      } else if (c == '"') {
        if (state == State::Between)
          open();
        else
          pend();
      } else if (c == separator) {
        state = State::Between;
      } else {
        state = State::Unquoted;
      }
    }
  }
  if (state == State::Quoted && !quotePending && openSpansLines)
    return refuse("has a quote left open at line " + GroupedCount(openLine) + ", column " + GroupedCount(openColumn) +
                  ": the value it opens would take in every line to the end of the file (line " +
                  GroupedCount(lastLine) + ")");
  if (!anyText) return refuse("holds no text: there is nothing to import");
  return std::string();
}

// ---- Character sets ----

namespace {

std::string ByteHex(uint8_t byte) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string{kHex[byte >> 4], kHex[byte & 0xF]};
}

// "N things ...: place; place; ...." with the places listed (at most kCsvListedPlaces, then "...").
std::string PlacesSentence(std::string text, const std::vector<std::string>& places) {
  for (size_t k = 0; k < places.size(); ++k) text += (k ? "; " : "") + places[k];
  if (places.size() == kCsvListedPlaces) text += "; ...";
  return text + ".";
}

}  // namespace

namespace {

// A stream the CSV readers read (std::FILE*) over a file opened through the engine's file layer, so that
// whatever a program puts in front of it (a layer that keeps a window's thread free of the disk) serves
// every read, or over bytes held in memory. Read in large blocks: each block is one call of the layer.
struct CsvSource {
  std::unique_ptr<ReadableFile> file;  // null: `bytes`
  std::string bytes;
  uint64_t position = 0;
  uint64_t size = 0;
  std::vector<char> buffer;
};

constexpr size_t kCsvStreamBlock = size_t{256} << 10;

ssize_t CsvSourceRead(void* cookie, char* dest, size_t n) {
  auto* source = static_cast<CsvSource*>(cookie);
  if (source->position >= source->size) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, source->size - source->position));
  size_t got = 0;
  if (source->file) {
    if (source->file->Read(source->position, dest, n, &got) != 0) return -1;
  } else {
    std::memcpy(dest, source->bytes.data() + source->position, n);
    got = n;
  }
  source->position += got;
  return static_cast<ssize_t>(got);
}

int CsvSourceSeek(void* cookie, off64_t* offset, int whence) {
  auto* source = static_cast<CsvSource*>(cookie);
  const int64_t base = whence == SEEK_SET ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(source->position)
                                            : static_cast<int64_t>(source->size);
  const int64_t to = base + *offset;
  if (to < 0) return -1;
  source->position = static_cast<uint64_t>(to);
  *offset = to;
  return 0;
}

int CsvSourceClose(void* cookie) {
  delete static_cast<CsvSource*>(cookie);
  return 0;
}

std::FILE* StreamOf(std::unique_ptr<CsvSource> source) {
  source->size = source->file ? source->file->Size() : source->bytes.size();
  source->buffer.resize(kCsvStreamBlock);
  const cookie_io_functions_t io{CsvSourceRead, nullptr, CsvSourceSeek, CsvSourceClose};
  std::FILE* stream = fopencookie(source.get(), "r", io);
  if (!stream) return nullptr;
  CsvSource* kept = source.release();
  std::setvbuf(stream, kept->buffer.data(), _IOFBF, kept->buffer.size());
  return stream;
}

}  // namespace

std::FILE* OpenCsvForImport(const char* path, char separator, CsvEncoding encoding, CsvDecoding* decoding) {
  CsvDecoding found;
  if (!path) return nullptr;
  auto opened = std::make_unique<CsvSource>();
  if (EngineFiles().OpenForReading(path, &opened->file) != 0) return nullptr;
  std::FILE* file = StreamOf(std::move(opened));
  if (!file) return nullptr;
  char buffer[65536];
  size_t n;
  if (encoding == CsvEncoding::kFound) {
    // A file of ASCII bytes alone reads the same in both: it is looked at block by block, not kept.
    bool ascii = true;
    while (ascii && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) ascii = IsAscii(std::string_view(buffer, n));
    if (ascii) encoding = CsvEncoding::kWindows1252;
    std::rewind(file);
  }
  if (encoding == CsvEncoding::kWindows1252) {
    // The file is read as it stands (a byte-order mark is passed over by the reader).
    found.encoding = encoding;
    if (decoding) *decoding = found;
    return file;
  }
  std::string bytes;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0) bytes.reserve(static_cast<size_t>(size));
  }
  std::rewind(file);
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  const bool bom = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (encoding == CsvEncoding::kFound) {
    const Utf8Census census = CountUtf8(bytes);
    encoding = bom || census.sequences > census.strayBytes ? CsvEncoding::kUtf8 : CsvEncoding::kWindows1252;
  }
  found.encoding = encoding;
  if (encoding == CsvEncoding::kWindows1252) {
    // The file is read as it stands (a byte-order mark is passed over by the reader).
    std::rewind(file);
    if (decoding) *decoding = found;
    return file;
  }
  std::fclose(file);
  if (bom) bytes.erase(0, 3);

  // Record by record, so that a replaced character is named by its record and column. The copy in
  // Windows-1252 is held in memory, as the file's bytes were.
  auto copy = std::make_unique<CsvSource>();
  auto source = std::make_unique<CsvSource>();
  source->bytes = std::move(bytes);
  std::FILE* sourceStream = StreamOf(std::move(source));
  if (!sourceStream) return nullptr;
  std::string record;
  CsvItemList items;
  for (int number = 1; ReadCsvRecordBytes(sourceStream, separator, &record); ++number) {
    Cp1252Losses losses;
    Cp1252Losses strays;
    const std::string converted = Utf8WithStraysToCp1252(record, kCsvReplacement, &losses, &strays);
    found.replaced += losses.count;
    found.strays += strays.count;
    if (losses.count > 0 || strays.count > 0) {
      items.Split(record, separator);
      for (int k = 0; k < items.Count(); ++k) {
        Cp1252Losses inItem;
        Cp1252Losses straysInItem;
        Utf8WithStraysToCp1252(std::string_view(items.At(k), items.Length(k)), kCsvReplacement, &inItem,
                               &straysInItem);
        const std::string place = "record " + std::to_string(number) + ", column " + std::to_string(k + 1);
        if (inItem.count > 0 && found.places.size() < kCsvListedPlaces)
          found.places.push_back(place + " (" + CodePointName(inItem.first) + ")");
        if (straysInItem.count > 0 && found.strayPlaces.size() < kCsvListedPlaces)
          found.strayPlaces.push_back(place + " (byte 0x" + ByteHex(static_cast<uint8_t>(straysInItem.first)) + ")");
      }
    }
    copy->bytes += converted;
  }
  std::fclose(sourceStream);
  if (decoding) *decoding = found;
  return StreamOf(std::move(copy));
}

std::string CsvReplacementMessage(const CsvDecoding& decoding) {
  std::string text;
  if (decoding.replaced > 0)
    text = PlacesSentence(std::to_string(decoding.replaced) +
                              (decoding.replaced == 1 ? " character of the file has" : " characters of the file have") +
                              " no Windows-1252 form and became \"" + std::string(1, kCsvReplacement) + "\": ",
                          decoding.places);
  if (decoding.strays > 0)
    text += (text.empty() ? "" : " ") +
            PlacesSentence(std::to_string(decoding.strays) +
                               (decoding.strays == 1 ? " byte of the file is" : " bytes of the file are") +
                               " not UTF-8 and " + (decoding.strays == 1 ? "was" : "were") +
                               " read as Windows-1252: ",
                           decoding.strayPlaces);
  return text;
}

// ---- Values ----

const char* CsvItemList::At(int n) const {
  if (n < 0 || n >= kCsvMaxValues) return nullptr;
  if (n >= count_) return "";
  return text_.data() + offset_[n];
}

size_t CsvItemList::Length(int n) const { return n >= 0 && n < count_ ? length_[n] : 0; }

void CsvItemList::Text(int n, char* out, size_t size) const {
  if (!out || size == 0) return;
  const size_t length = std::min(Length(n), size - 1);
  if (length) std::memcpy(out, At(n), length);
  out[length] = '\0';
}

namespace {

// The number of bytes from `from` that a value takes as they are: up to a quote or a record end (CR, LF
// or NUL), and outside quotes up to a separator too.
size_t PlainRun(const std::string& record, size_t from, char separator, bool quoted) {
  size_t k = from;
  for (; k < record.size(); ++k) {
    const int c = static_cast<unsigned char>(record[k]);
    if (c == '"' || EndsRecord(c) || (!quoted && c == separator)) break;
  }
  return k - from;
}

}  // namespace

void CsvItemList::Split(const std::string& record, char separator) {
  // The values are never longer than the record's bytes; each takes one terminator more. The buffer only
  // grows, and is written by position.
  const size_t room = record.size() + kCsvMaxValues + 2;
  if (text_.size() < room) text_.resize(room);
  char* text = text_.data();
  size_t used = 0;
  count_ = 0;
  past_ = 0;
  int column = 0;
  size_t start = 0;
  auto put = [&](char c) { text[used++] = c; };
  auto begin = [&] { start = used; };
  auto count = [&] {
    if (count_ < kCsvMaxValues) {
      offset_[count_] = static_cast<uint32_t>(start);
      length_[count_] = static_cast<uint32_t>(used - start);
      ++count_;
      put('\0');
    } else {
      // Values past the ones kept are not imported: only counted, where they hold text.
      if (used > start) {
        if (past_++ == 0) firstPast_ = column;
        lastPast_ = column;
      }
      used = start;
    }
    ++column;
  };
  enum class State { Between, Unquoted, Quoted };
  State state = State::Between;
  const size_t n = record.size();
  size_t i = 0;
  // Reads byte i (or a line end past the bytes, so that an unterminated last record ends as a line does).
  const char* const data = record.data();
  auto at = [&](size_t k) -> int { return k < n ? static_cast<unsigned char>(data[k]) : '\n'; };
  while (i <= n) {
    const int c = at(i);
    switch (state) {
      case State::Between:
        if (EndsRecord(c)) return;
        if (c == '"') {
          begin();
          state = State::Quoted;
        } else if (c == separator) {
          begin();
          count();
        } else {
          begin();
          put(static_cast<char>(c));
          state = State::Unquoted;
        }
        ++i;
        break;
      case State::Unquoted:
        if (const size_t run = PlainRun(record, i, separator, false)) {
          std::memcpy(text + used, record.data() + i, run);
          used += run;
          i += run;
          break;
        }
        if (EndsRecord(c)) {
          count();
          return;
        }
        if (c == '"') {
          const int next = at(i + 1);
          if (next == '"' && i + 1 < n) {
            put('"');
            i += 2;
          } else if (next == separator && i + 1 < n) {
            count();
            state = State::Between;
            i += 2;
          } else {
            state = State::Quoted;
            ++i;
          }
        } else if (c == separator) {
          count();
          ++i;
          // A quote next opens a quoted value; anything else starts the next value, which may be empty.
          if (at(i) == '"' && i < n) {
            state = State::Between;
          } else {
            begin();
          }
        } else {
          put(static_cast<char>(c));
          ++i;
        }
        break;
      case State::Quoted:
        if (i >= n) {  // no closing quote: the value ends with the bytes
          count();
          return;
        }
        if (const size_t run = PlainRun(record, i, separator, true)) {
          std::memcpy(text + used, record.data() + i, run);
          used += run;
          i += run;
          break;
        }
        if (EndsRecord(c)) {
          put('\r');  // a line break inside quotes; CR LF is one
          i += (c == '\r' && at(i + 1) == '\n' && i + 1 < n) ? 2 : 1;
        } else if (c == '"') {
          const int next = at(i + 1);
          if (next == '"' && i + 1 < n) {
            put('"');
            i += 2;
          } else if (next == separator && i + 1 < n) {
            count();
            state = State::Between;
            i += 2;
          } else {
            count();
            state = State::Between;
            ++i;
          }
        } else {
          put(static_cast<char>(c));
          ++i;
        }
        break;
    }
  }
}

bool ReadCsvLine(std::FILE* stream, char separator, CsvItemList* items) {
  static thread_local std::string record;
  if (!items) return false;
  if (!ReadCsvRecordBytes(stream, separator, &record)) {
    items->Split(std::string(), separator);
    return false;
  }
  items->Split(record, separator);
  return true;
}

bool CsvColumnWidths(std::FILE* stream, char separator, bool firstLineHasNames, int widths[kCsvMaxValues],
                     int* records) {
  std::fill(widths, widths + kCsvMaxValues, 0);
  if (records) *records = 0;
  if (!stream || std::fseek(stream, 0, SEEK_SET) != 0) return false;
  CsvItemList items;
  bool first = true;
  while (ReadCsvLine(stream, separator, &items)) {
    if (first && firstLineHasNames) {
      first = false;
      continue;
    }
    first = false;
    if (records) ++*records;
    for (int k = 0; k < items.Count(); ++k) widths[k] = std::max(widths[k], static_cast<int>(items.Length(k)));
  }
  return true;
}

int WidestCsvColumn(std::FILE* stream, char separator, int column) {
  int widths[kCsvMaxValues];
  if (!CsvColumnWidths(stream, separator, true, widths)) return -1;
  return column >= 0 && column < kCsvMaxValues ? widths[column] : 0;
}

int FindRecordIdColumn(const CsvItemList& items) {
  for (int k = 0; k < items.Count(); ++k)
    if (std::strcmp(items.At(k), kRecordIdName) == 0) return k;
  return -1;
}

// ---- A new layout from a file ----

int CreateLayoutFromCsv(CorvalinPDB& db, std::FILE* stream, char separator, int firstLineHasNames,
                        const int* knownWidths) {
  const DbInfoRecord& info = db.State().info;
  db.SetDefaultLayout();
  for (int j = 0; j < kFieldCount; ++j) db.NewRecordSyncHeader(&db.Popups().GetPopupTable(j)->header);
  if (!stream || std::fseek(stream, 0, SEEK_SET) != 0) return 0;
  CsvItemList first;
  ReadCsvLine(stream, separator, &first);
  const int n = std::min(first.Count(), kFieldCount);
  int widths[kCsvMaxValues];
  if (knownWidths)
    std::copy(knownWidths, knownWidths + kCsvMaxValues, widths);
  else if (!CsvColumnWidths(stream, separator, firstLineHasNames != 0, widths))
    return 0;
  for (int k = 0; k < n; ++k) {
    const int field = info.fieldOrder[k];
    if (field >= kFieldCount) continue;
    FieldDefinition f = info.fields[field];
    f.type = kFieldText;
    if (firstLineHasNames) {
      std::memset(f.name, 0, sizeof f.name);
      first.Text(k, f.name, sizeof f.name);
    }
    if (widths[k] > kWideColumn) {
      f.type = kFieldNote;
      f.appendPopups = 1;
    }
    f.length = std::min(widths[k], f.type == kFieldNote ? kNoteLimit : kTextLimit - 10) + 10;
    db.Layout().SetFieldDefinition(field, f);
  }
  db.SetLoaded(1);
  return 1;
}

// ---- One record ----

namespace {

// Builds a packed record image: the lead, then per field its length word and bytes, then the end mark.
// The bytes go into a buffer of the thread that keeps its room from record to record.
class PackedImage {
 public:
  PackedImage() : bytes_(Buffer()) { bytes_.clear(); }
  void Lead(const RecordSyncHeader* header) {
    if (header) {
      bytes_.push_back(22);
      uint8_t h[kSyncHeaderSize];
      EncodeRecordSyncHeader(*header, h);
      bytes_.insert(bytes_.end(), h, h + kSyncHeaderSize);
    } else {
      bytes_.push_back(0);
    }
  }
  void Value(const void* data, size_t n) {
    uint8_t length[2];
    EncodeLE16(length, static_cast<uint16_t>(n));
    bytes_.insert(bytes_.end(), length, length + 2);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  void Text(const std::string& text) { Value(text.c_str(), text.size() + 1); }
  // A text value as stored: line breaks as LF (a CR LF pair is one), at most `limit` characters, and the
  // terminator. True when the text was cut to the limit.
  bool StoredText(const char* text, size_t n, size_t limit) {
    const size_t lengthAt = bytes_.size();
    bytes_.resize(lengthAt + 2 + std::min(n, limit) + 1);
    uint8_t* out = bytes_.data() + lengthAt + 2;
    size_t kept = 0;
    size_t i = 0;
    for (; i < n && kept < limit; ++i) {
      const char c = text[i];
      if (c == '\r') {
        if (i + 1 < n && text[i + 1] == '\n') ++i;
        out[kept++] = '\n';
      } else {
        out[kept++] = static_cast<uint8_t>(c);
      }
    }
    out[kept] = 0;
    EncodeLE16(bytes_.data() + lengthAt, static_cast<uint16_t>(kept + 1));
    bytes_.resize(lengthAt + 2 + kept + 1);
    return i < n;
  }
  void U32(uint32_t v) {
    uint8_t four[4];
    EncodeLE32(four, v);
    Value(four, 4);
  }
  void End() {
    bytes_.push_back(0xFF);
    bytes_.push_back(0xFF);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  static std::vector<uint8_t>& Buffer() {
    static thread_local std::vector<uint8_t> buffer;
    return buffer;
  }
  std::vector<uint8_t>& bytes_;
};

// A Float text as stored: at most 9 characters, except that the digits before the decimal mark are kept
// whole (up to 14).
std::string FloatText(const char* text, size_t n) {
  size_t whole = 0;
  while (whole < n && text[whole] != '.' && text[whole] != ',') ++whole;
  const size_t keep = n <= kFloatKeep ? n : std::min<size_t>(std::max<size_t>(kFloatKeep, whole), kFloatDigitsLimit);
  return std::string(text, std::min(n, keep));
}

int32_t DecimalInteger(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

}  // namespace

int CsvRecordIndex::Find(const CorvalinPDB& db, const RecordKey& key) {
  if (!built_) {
    built_ = true;
    for (uint32_t i = 0; i < db.State().records.Count(); ++i) {
      RecordSyncHeader header;
      if (!db.GetRecordHeader(i, &header)) continue;
      RecordKey k;
      RecordKeyOfHeader(header, &k);
      Add(k, i);
    }
  }
  uint8_t bytes[kRecordKeySize];
  EncodeRecordKey(key, bytes);
  const auto it = records_.find(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  return it == records_.end() ? -1 : static_cast<int>(it->second);
}

void CsvRecordIndex::Add(const RecordKey& key, uint32_t record) {
  uint8_t bytes[kRecordKeySize];
  EncodeRecordKey(key, bytes);
  records_.emplace(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes), record);
}

namespace {

// "column 7" or "columns 101 to 2,000" (from 0 as given, named from 1).
std::string ColumnsText(int first, int last) {
  if (first == last) return "column " + GroupedCount(static_cast<uint64_t>(first) + 1);
  return "columns " + GroupedCount(static_cast<uint64_t>(first) + 1) + " to " +
         GroupedCount(static_cast<uint64_t>(last) + 1);
}

// Adds to `cuts` the values of one record that were cut, and those no field took: past the last column
// taken (field and physical order) and past the values a record keeps (any order).
void NoteCuts(const CsvItemList& items, int order, int lastTaken, const std::vector<int>& cutColumns,
              int recordNumber, CsvImportCuts& cuts) {
  const std::string record = "record " + GroupedCount(static_cast<uint64_t>(std::max(recordNumber, 0)));
  for (const int column : cutColumns) {
    ++cuts.cut;
    if (cuts.cutPlaces.size() < kCsvListedPlaces)
      cuts.cutPlaces.push_back(record + ", column " + GroupedCount(static_cast<uint64_t>(column) + 1) + " (" +
                               GroupedCount(items.Length(column)) + " characters)");
  }
  int count = 0, first = -1, last = -1;
  if (order != kCsvCustomOrder) {
    for (int k = lastTaken + 1; k < items.Count(); ++k) {
      if (items.Length(k) == 0) continue;
      if (first < 0) first = k;
      last = k;
      ++count;
    }
  }
  if (items.ValuesPastKept() > 0) {
    if (first < 0) first = items.FirstPastKept();
    last = items.LastPastKept();
    count += items.ValuesPastKept();
  }
  if (count == 0) return;
  cuts.leftOut += static_cast<size_t>(count);
  if (cuts.leftOutPlaces.size() < kCsvListedPlaces) {
    std::string place = record + ", " + ColumnsText(first, last);
    if (count > 1 && count != last - first + 1) place += " (" + GroupedCount(static_cast<uint64_t>(count)) + " values)";
    cuts.leftOutPlaces.push_back(place);
  }
}

}  // namespace

std::string CsvCutsMessage(const CsvImportCuts& cuts) {
  std::string text;
  if (cuts.cut > 0)
    text = PlacesSentence(GroupedCount(cuts.cut) +
                              (cuts.cut == 1 ? " value was cut to the room of its field: "
                                             : " values were cut to the room of their fields: "),
                          cuts.cutPlaces);
  if (cuts.leftOut > 0)
    text += (text.empty() ? "" : " ") +
            PlacesSentence(GroupedCount(cuts.leftOut) +
                               (cuts.leftOut == 1 ? " value was left out, as no field takes its column: "
                                                  : " values were left out, as no field takes their columns: "),
                           cuts.leftOutPlaces);
  return text;
}

namespace {

// What the steps of storing one CSV record share: the database, the record's values and how they are
// stored, the image being packed, and what NoteCuts is told afterwards (the columns whose values were
// cut, the last column a field takes).
struct CsvRecordPacking {
  CorvalinPDB& db;
  const DbInfoRecord& info;
  const CsvItemList& items;
  const CsvLineOptions& options;
  int recordNumber;
  PackedImage& image;
  std::vector<int>& cutColumns;
  int& lastTaken;
  std::vector<int> cutFields = {};  // the field of each column in cutColumns
  // The texts that were cut, whole in their stored form, by field (null: not kept): a record matched by
  // its id tells by them whether a value cut is the value it holds.
  std::map<int, std::string>* wholeTexts = nullptr;
};

// The record a line replaces, found by the record id of its id column.
struct CsvRecordMatch {
  int match = -1;         // the record replaced, -1: the line is appended
  bool idGiven = false;   // the line gives its record's id
  RecordKey key;          // that id
};

// One value of the line: field j's, from its column.
struct CsvFieldValue {
  int field;
  int column;
  const char* text;
  size_t n;
};

// The image's lead. With record headers on, the header of the record id in the id column (and the record
// with that id, which the line replaces), else a new header; without, none.
CsvRecordMatch LeadRecordImage(CsvRecordPacking& p) {
  CsvRecordMatch found;
  if (!p.info.recordHeadersOn) {
    p.image.Lead(nullptr);
    return found;
  }
  RecordSyncHeader header;
  const int idColumn = p.options.idColumn;
  if (idColumn >= 0 && idColumn < kCsvMaxValues && ParseRecordInfoText(p.items.At(idColumn), &header, 1)) {
    RecordKeyOfHeader(header, &found.key);
    found.match = p.options.index ? p.options.index->Find(p.db, found.key) : p.db.FindRecordByKey(found.key);
    found.idGiven = true;
  } else {
    p.db.NewRecordSyncHeader(&header);
  }
  p.image.Lead(&header);
  return found;
}

// The column of field j in the line's order (-1: none).
int ColumnOfField(int j, const CsvLineOptions& options, const DbInfoRecord& info) {
  if (options.order == kCsvPhysicalOrder) return PhysicalColumnOfField(j, info);
  if (options.order == kCsvCustomOrder) return options.mapping ? options.mapping[j] : -1;
  return DisplayColumnOfField(j, info);
}

// Whether field j takes no value from a column: it has none, or its type takes none.
bool TakesNoColumn(int column, int type) {
  return column < 0 || column >= kFieldCount || type == kFieldNotUsed || type == kFieldRelationship ||
         type == kFieldExternal;
}

// The start of the sentence refusing a value: "Record 7, column 3: ".
std::string RefusedPlace(int recordNumber, int column) {
  return "Record " + GroupedCount(static_cast<uint64_t>(std::max(recordNumber, 0))) + ", column " +
         GroupedCount(static_cast<uint64_t>(column) + 1) + ": ";
}

// Integer, Float, Check-Box: the engine's one rule of a value's stored form; an empty value is no value.
// False when the field cannot hold the value (options.refused names it).
bool PackNumber(CsvRecordPacking& p, const CsvFieldValue& v) {
  const int type = p.info.fields[v.field].type;
  const StoredForm form = StoredFormOf(p.info, v.field, GivenTextOrNone(std::string_view(v.text, v.n)),
                                       Engine().settings.decimalComma ? ',' : '.');
  if (form.Refused()) {
    if (p.options.refused) *p.options.refused = RefusedPlace(p.recordNumber, v.column) + form.message;
    return false;
  }
  if (type == kFieldFloat) {
    // An empty value is packed as every Float is: the text and its NUL (length 1), never length 0.
    p.image.Text(form.text);
  } else if (type == kFieldInteger) {
    p.image.U32(static_cast<uint32_t>(form.whole));
  } else {
    const uint8_t checked = form.whole != 0 ? 1 : 0;
    p.image.Value(&checked, 1);
  }
  return true;
}

// Pop-Up: the key of the item whose text the value is.
void PackPopup(CsvRecordPacking& p, const CsvFieldValue& v) {
  RecordKey key;
  SetEmptyRecordKey(&key);
  // "No Value" is how an empty item key reads.
  if (v.n && std::strcmp(v.text, "No Value") != 0) p.db.Popups().ParseFieldText(v.field, v.text, &key);
  uint8_t bytes[kPopupKeySlotSize];
  EncodeRecordKey(key, bytes);
  p.image.Value(bytes, sizeof bytes);
}

// Unique, Link: the number; one at or past the database's next unique value may move that value on.
void PackUniqueNumber(CsvRecordPacking& p, const CsvFieldValue& v) {
  const uint32_t number = static_cast<uint32_t>(DecimalInteger(v.text));
  const uint32_t next = p.info.nextUniqueValue;
  if (number >= next) {
    if (number == next || number <= kUniqueJump)
      p.db.Layout().SetNextUniqueValue(number + 1);
    else if (number >= next + kUniqueJump)
      p.db.Layout().SetNextUniqueValue(number - (kUniqueJump - 1));
  }
  p.image.U32(number);
}

// Image: the picture of the file the value names, loaded through the hooks; no file, no picture.
void PackImage(CsvRecordPacking& p, const CsvFieldValue& v) {
  const CsvImportHooks* const hooks = p.options.hooks;
  std::vector<uint8_t> value(kImageValueSize, 0);
  if (v.n && FileExists(v.text)) {
    if (hooks && hooks->loadPicture && !hooks->loadPicture(v.text, value.data()))
      std::fill(value.begin(), value.end(), 0);
    value[0] = ImageHasInk(value.data()) ? 1 : 0;
    p.image.Value(value.data(), value.size());
  } else {
    p.image.Value(value.data(), 1);
  }
}

// Date, Time: the text read in the user's date or time format; the value by the engine's one rule of a
// date or a time, or the row refused naming it. No text, "NO DATE" and "No Time" are no value; any other
// date is the date it reads as (1904-01-01 too, which the rule refuses: it would read back as no date); a
// text that is no date or no time of day in that format is refused, named as given. False when refused.
bool PackMoment(CsvRecordPacking& p, const CsvFieldValue& v) {
  const GivenValue given = TypedMomentOf(p.info.fields[v.field].type, v.text, v.n);
  const StoredForm form = StoredFormOf(p.info, v.field, given);
  if (form.Refused()) {
    if (p.options.refused)
      *p.options.refused = RefusedPlace(p.recordNumber, v.column) + "\"" + std::string(v.text, v.n) +
                           "\" is refused: " + form.message;
    return false;
  }
  p.image.Value(reinterpret_cast<const uint8_t*>(form.bytes.data()), 4);
  return true;
}

// Linked: "number, id text": the link number, then the linked record's header after the first ", ";
// the text shown beside them is the hooks'.
void PackLinked(CsvRecordPacking& p, const CsvFieldValue& v) {
  const CsvImportHooks* const hooks = p.options.hooks;
  uint8_t value[kLinkedKeySize] = {};
  const int32_t number = DecimalInteger(v.text);
  EncodeLE32(value, static_cast<uint32_t>(number));
  if (const char* rest = std::strstr(v.text, ", ")) {
    RecordSyncHeader linked;
    if (ParseRecordInfoText(rest + 2, &linked, 1)) {
      uint8_t h[kSyncHeaderSize];
      EncodeRecordSyncHeader(linked, h);
      std::memcpy(value + 4, h, kLinkedKeySize - 4);
    }
  }
  std::string shown;
  if (hooks && hooks->linkedText) shown = hooks->linkedText(v.field, number, value + 4);
  if (shown.size() > static_cast<size_t>(kLinkedSlotSize - kLinkedKeySize - 1))
    shown.resize(kLinkedSlotSize - kLinkedKeySize - 1);
  std::vector<uint8_t> bytes(value, value + kLinkedKeySize);
  bytes.insert(bytes.end(), shown.begin(), shown.end());
  bytes.push_back(0);
  p.image.Value(bytes.data(), bytes.size());
}

// A text value cut to `room` characters; the column is noted when it was cut.
void PackText(CsvRecordPacking& p, const CsvFieldValue& v, size_t room) {
  if (!p.image.StoredText(v.text, v.n, room)) return;
  p.cutColumns.push_back(v.column);
  p.cutFields.push_back(v.field);
  if (p.wholeTexts) {
    // The text as StoredText keeps it, without the cut.
    std::string& whole = (*p.wholeTexts)[v.field];
    whole.clear();
    for (size_t i = 0; i < v.n; ++i) {
      if (v.text[i] == '\r' && i + 1 < v.n && v.text[i + 1] == '\n') ++i;
      whole.push_back(v.text[i] == '\r' ? '\n' : v.text[i]);
    }
  }
}

// One field's value, packed by the field's type. False when the value is refused.
bool PackFieldValue(CsvRecordPacking& p, const CsvFieldValue& v) {
  switch (p.info.fields[v.field].type) {
    case kFieldInteger:
    case kFieldFloat:
    case kFieldCheckBox:
      return PackNumber(p, v);
    case kFieldCalculated:
      // Made again by the recalculation: kept as a Float text was before the rule (its NUL, length 1
      // when empty).
      p.image.Text(FloatText(v.text, v.n));
      return true;
    case kFieldPopup:
      PackPopup(p, v);
      return true;
    case kFieldUnique:
    case kFieldLink:
      PackUniqueNumber(p, v);
      return true;
    case kFieldImage:
      PackImage(p, v);
      return true;
    case kFieldDate:
    case kFieldTime:
      return PackMoment(p, v);
    case kFieldLinked:
      PackLinked(p, v);
      return true;
    case kFieldNote:
      PackText(p, v, kNoteLimit);
      return true;
    case kFieldHeading:
      p.image.Value(nullptr, 0);
      return true;
    default:  // Text, DB Popup, Conditional: cut to the field's room
      PackText(p, v, std::min<size_t>(kTextLimit, std::max(FieldDataLength(v.field, p.info) - 1, 0)));
      return true;
  }
}

// The fields' values in field number order, up to the last used field; a field that takes no column is
// packed as no value. Notes the last column a field takes. False when a value is refused.
bool PackFieldValues(CsvRecordPacking& p) {
  for (int j = 0; j < kFieldCount; ++j) {
    const int type = p.info.fields[j].type;
    const int column = ColumnOfField(j, p.options, p.info);
    if (column >= 0 && column < kFieldCount && type != kFieldNotUsed) p.lastTaken = std::max(p.lastTaken, column);
    if (TakesNoColumn(column, type)) {
      if (!HasUsedFieldFrom(j + 1, p.info)) break;
      p.image.Value(nullptr, 0);
      continue;
    }
    if (!PackFieldValue(p, {j, column, p.items.At(column), p.items.Length(column)})) return false;
  }
  return true;
}

// Stores the packed record in place of the record matched, else appends it (noted in the index under the
// id the line gave). Marks the database modified and the record changed. The record's length, or -1 when
// it is over the size of a record or cannot be stored.
int StoreRecordImage(CorvalinPDB& db, const std::vector<uint8_t>& bytes, const CsvRecordMatch& found,
                     CsvRecordIndex* index, int* replacedRecord) {
  if (bytes.size() > static_cast<size_t>(kMaxRecordSize)) return -1;
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  db.State().modified = 1;
  if (found.match >= 0) {
    if (!db.TakeRecordImage(static_cast<uint32_t>(found.match), bytes.data(), size)) return -1;
    db.MarkRecordDirty(static_cast<uint32_t>(found.match));
    if (replacedRecord) *replacedRecord = found.match;
  } else {
    const int added = db.AppendRecordImage(bytes.data(), size, 0, nullptr);
    if (added < 0) return -1;
    db.MarkRecordDirty(static_cast<uint32_t>(added));
    if (index && found.idGiven) index->Add(found.key, static_cast<uint32_t>(added));
  }
  return static_cast<int>(size);
}

// The identity (value_identity.h) of field j's value given as a whole text: an image holding that text
// alone. Empty when the text is longer than a record holds (no value stored is that text).
std::string WholeTextIdentity(const DbInfoRecord& info, int field, const std::string& text) {
  if (text.size() + 1 > 0xFFFF) return std::string();
  std::vector<uint8_t> image(1, 0);
  image.resize(1 + 2 * static_cast<size_t>(field), 0);
  uint8_t length[2];
  EncodeLE16(length, static_cast<uint16_t>(text.size() + 1));
  image.insert(image.end(), length, length + 2);
  image.insert(image.end(), text.begin(), text.end());
  image.push_back(0);
  image.push_back(0xFF);
  image.push_back(0xFF);
  return FieldValueIdentity(info, field, image.data(), static_cast<uint32_t>(image.size()));
}

// What storing a line over the record its id matched did: the record's length (or -1, kCsvValueRefused,
// or 0 when the record cannot take this way: it is replaced as an appended line is stored), and the
// fields whose values changed.
struct MatchedStore {
  int length = 0;
  FieldMask changed;
};

// Stores the values the line gives over the record matched by its id: the record keeps its lead and the
// value of every field the line does not give, byte for byte; a value the line gives that is the value the
// record holds (a text cut to its field's room as well, when whole it is that value) keeps its stored
// bytes too. Only the values that changed are taken (PutRecordKeepingValues); when none did, the record and
// the database are left as they were. An enciphered record is not read this way (length 0).
MatchedStore StoreOverMatch(CsvRecordPacking& p, const CsvRecordMatch& found,
                            const std::map<int, std::string>& wholeTexts, int* replacedRecord) {
  MatchedStore result;
  const uint32_t at = static_cast<uint32_t>(found.match);
  uint32_t storedSize = 0;
  const uint8_t* storedImage = p.db.GetRecordImage(at, &storedSize);
  if (!storedImage || storedSize == 0) return result;
  if (p.info.recordHeadersOn && storedImage[0] == kSyncHeaderSize && storedSize >= 1 + kSyncHeaderSize) {
    RecordSyncHeader header;
    DecodeRecordSyncHeader(&header, storedImage + 1);
    if (header.flags & 0x20) return result;  // enciphered values
  }
  const std::vector<uint8_t> stored(storedImage, storedImage + storedSize);
  const std::vector<uint8_t>& fresh = p.image.Bytes();
  for (int j = 0; j < kFieldCount; ++j) {
    if (TakesNoColumn(ColumnOfField(j, p.options, p.info), p.info.fields[j].type)) continue;
    const auto whole = wholeTexts.find(j);
    const std::string given = whole != wholeTexts.end()
                                  ? WholeTextIdentity(p.info, j, whole->second)
                                  : FieldValueIdentity(p.info, j, fresh.data(), static_cast<uint32_t>(fresh.size()));
    if ((whole != wholeTexts.end() && given.empty()) ||
        given != FieldValueIdentity(p.info, j, stored.data(), storedSize))
      result.changed.set(j);
  }
  if (replacedRecord) *replacedRecord = found.match;
  if (result.changed.none()) {
    result.length = static_cast<int>(storedSize);
    return result;
  }
  // The stored record's buffer, with the slots (length word and value) of the fields that changed taken
  // from the line's.
  const uint32_t full = FullRecordSizeOf(p.info);
  std::vector<uint8_t> buffer(full), line(full);
  InitAndExpandRecordImage(stored.data(), storedSize, buffer.data(), p.info);
  InitAndExpandRecordImage(fresh.data(), static_cast<uint32_t>(fresh.size()), line.data(), p.info);
  for (int j = 0; j < kFieldCount; ++j) {
    if (!result.changed[j]) continue;
    const int slot = FieldSlotOffset(j, p.info);
    std::memcpy(buffer.data() + slot - 2, line.data() + slot - 2, static_cast<size_t>(FieldDataLength(j, p.info)) + 2);
  }
  uint32_t index = at;
  std::string refusal;
  if (PutRecordKeepingValues(p.db, &index, buffer.data(), 0, 1, result.changed, stored.data(), storedSize,
                             &refusal) != 1) {
    if (refusal.empty()) {
      result.length = -1;
    } else {
      if (p.options.refused) *p.options.refused = "Record " + GroupedCount(static_cast<uint64_t>(std::max(p.recordNumber, 0))) + ": " + refusal;
      result.length = kCsvValueRefused;
    }
    return result;
  }
  p.db.MarkRecordDirty(index);
  uint32_t size = 0;
  p.db.GetRecordImage(index, &size);
  result.length = static_cast<int>(size);
  return result;
}

}  // namespace

int ImportCsvLine(CorvalinPDB& db, const CsvItemList& items, const CsvLineOptions& options, int recordNumber,
                  int* replacedRecord) {
  if (replacedRecord) *replacedRecord = -1;
  // The columns whose values were cut, and the last column a field takes (-1: none).
  std::vector<int> cutColumns;
  int lastTaken = options.idColumn;
  const int length = GuardMemory(-1, [&]() -> int {
    PackedImage image;
    CsvRecordPacking packing{db, db.State().info, items, options, recordNumber, image, cutColumns, lastTaken};
    std::map<int, std::string> wholeTexts;
    const CsvRecordMatch found = LeadRecordImage(packing);
    if (found.match >= 0) packing.wholeTexts = &wholeTexts;
    if (!PackFieldValues(packing)) return kCsvValueRefused;
    image.End();
    if (found.match >= 0) {
      const MatchedStore matched = StoreOverMatch(packing, found, wholeTexts, replacedRecord);
      if (matched.length != 0) {
        // Only the values that changed were cut.
        std::vector<int> changedCuts;
        for (size_t k = 0; k < cutColumns.size(); ++k)
          if (matched.changed[packing.cutFields[k]]) changedCuts.push_back(cutColumns[k]);
        cutColumns.swap(changedCuts);
        return matched.length;
      }
    }
    return StoreRecordImage(db, image.Bytes(), found, options.index, replacedRecord);
  });
  if (length >= 0 && options.cuts) NoteCuts(items, options.order, lastTaken, cutColumns, recordNumber, *options.cuts);
  return length;
}

}  // namespace corvalin
