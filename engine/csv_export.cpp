// CSV export: the quoting rules, the file names of an export and the writer of a whole database
// (CorvalinPDB::ExportCsv), which streams one line at a time through a buffered file so that its memory
// does not grow with the record count.
#include "csv_export.h"

#include "codepage.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "buffered_writer.h"
#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_result.h"
#include "file_checks.h"
#include "internal/database_state.h"
#include "display_text.h"
#include "engine_context.h"
#include "file_replace.h"
#include "file_system.h"
#include "filters.h"
#include "identity.h"
#include "image_bits.h"
#include "pdb_format.h"

namespace corvalin {

namespace {

constexpr const char kExportingText[] = "Exporting to .CSV File...";
constexpr const char kRecordIdName[] = "rhdrid_";
// The value buffer's first size; it grows to a longer stored value, so that every value goes whole.
constexpr size_t kCsvValueSize = 4096;
constexpr int kBitmapHeaderSize = 14 + 40;
constexpr int kBitmapRowBytes = kImageWidth * 3;  // 480: a multiple of 4, so rows need no padding

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Where the file name of a path starts.
size_t FileNameStart(const std::string& path) {
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':') start = 2;
  for (size_t i = start; i < path.size(); ++i)
    if (IsPathSeparator(path[i])) start = i + 1;
  return start;
}

// Eight bytes at a time: the bytes of w that are 0 get their top bit set in the result. Bits above the
// lowest one set may be wrong, so only the lowest counts; 0 when no byte is 0. Used where the vector
// path below is not built.
constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kByteTops = 0x8080808080808080ull;
[[maybe_unused]] constexpr uint64_t ZeroBytes(uint64_t w) { return (w - kEveryByte) & ~w & kByteTops; }
[[maybe_unused]] constexpr uint64_t Repeated(char c) { return kEveryByte * static_cast<unsigned char>(c); }

bool IsQuoteOrBreak(char c) { return c == '"' || c == '\r' || c == '\n'; }

// Copies the bytes of text from i up to the first quote or line break (or n) to *out, advancing it, and
// returns where the copy stopped. *out has room for what is left of the text and 16 bytes more, so whole
// blocks of 16 (or 8) bytes are copied while they are looked at.
size_t CopyPlainRun(char** out, const char* text, size_t i, size_t n) {
  char* to = *out;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
    const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, cr)),
                                       _mm_cmpeq_epi8(block, lf));
    const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (marks) {
      const int k = std::countr_zero(marks);
      *out = to + k;
      return i + static_cast<size_t>(k);
    }
    to += 16;
    i += 16;
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= n) {
      uint64_t block;
      std::memcpy(&block, text + i, sizeof block);
      std::memcpy(to, &block, sizeof block);
      const uint64_t marks =
          ZeroBytes(block ^ Repeated('"')) | ZeroBytes(block ^ Repeated('\r')) | ZeroBytes(block ^ Repeated('\n'));
      if (marks) {
        const int k = std::countr_zero(marks) / 8;
        *out = to + k;
        return i + static_cast<size_t>(k);
      }
      to += 8;
      i += 8;
    }
  }
#endif
  while (i < n && !IsQuoteOrBreak(text[i])) *to++ = text[i++];
  *out = to;
  return i;
}

// The length of the run of a NUL-terminated text up to its end or its first quote, CR, LF or separator
// (what strcspn gives with those four), reading it 16 bytes at a time where `room`, the bytes readable
// from text on, allows.
size_t PlainLength(const char* text, size_t room, char separator) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'),
                sep = _mm_set1_epi8(separator), end = _mm_setzero_si128();
  while (i + 16 <= room) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, cr)),
                                  _mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, sep))),
                     _mm_cmpeq_epi8(block, end));
    const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (marks) return i + static_cast<size_t>(std::countr_zero(marks));
    i += 16;
  }
#else
  (void)room;
#endif
  for (;; ++i) {
    const char c = text[i];
    if (c == '\0' || c == '"' || c == '\r' || c == '\n' || c == separator) return i;
  }
}

// Whether a value must go inside quotes.
bool NeedsQuotes(const char* text, size_t n, char separator) {
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '"' || c == separator || c == '\r' || c == '\n') return true;
  }
  return false;
}

// The most bytes the quoted form of n bytes takes: every byte doubled, the two quotes, and the slack
// CopyPlainRun writes into.
constexpr size_t QuotedRoom(size_t n) { return 2 * n + 2 + 16; }

// Writes the quoted form of the n bytes at text to out, which has QuotedRoom(n) bytes of room, of which
// the first `plain` bytes are known to hold no quote or line break; returns the end of what was written.
char* WriteQuoted(char* out, const char* text, size_t n, size_t plain) {
  *out++ = '"';
  std::memcpy(out, text, plain);
  out += plain;
  for (size_t i = CopyPlainRun(&out, text, plain, n); i < n; i = CopyPlainRun(&out, text, i + 1, n)) {
    if (text[i] == '"') {
      *out++ = '"';
      *out++ = '"';
    } else {
      if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      *out++ = '\r';
      *out++ = '\n';
    }
  }
  *out++ = '"';
  return out;
}

// "Reading and Writing Record <i>..." in `status` (64 bytes), made without the cost of a printf for
// every record.
const char* RecordProgressText(char* status, uint32_t record) {
  static constexpr char kHead[] = "Reading and Writing Record ";
  std::memcpy(status, kHead, sizeof kHead - 1);
  char* end = std::to_chars(status + sizeof kHead - 1, status + 48, record).ptr;
  std::memcpy(end, "...", 4);
  return status;
}

void AppendQuoted(std::string& out, const char* text, size_t n) {
  const size_t at = out.size();
  out.resize(at + QuotedRoom(n));
  out.resize(static_cast<size_t>(WriteQuoted(out.data() + at, text, n, 0) - out.data()));
}

// One line of an export, written value by value into a buffer that grows to the longest line.
class LineBuffer {
 public:
  LineBuffer() : data_(new char[kStart]), capacity_(kStart) {}
  void Clear() { size_ = 0; }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  void Put(char c) { *Room(1) = c; ++size_; }
  void Put(const char* bytes, size_t n) {
    std::memcpy(Room(n), bytes, n);
    size_ += n;
  }
  // A value in its CSV form (AppendCsvValue).
  void PutValue(const char* text, size_t n, char separator, bool force) {
    if (!force && !NeedsQuotes(text, n, separator)) {
      Put(text, n);
      return;
    }
    size_ = static_cast<size_t>(WriteQuoted(Room(QuotedRoom(n)), text, n, 0) - data_.get());
  }
  // The same for a NUL-terminated text with `room` bytes readable from its start: one scan finds both its
  // end and whether it needs quotes.
  void PutText(const char* text, size_t room, char separator, bool force) {
    const size_t plain = PlainLength(text, room, separator);
    if (text[plain] == '\0' && !force) {
      Put(text, plain);
      return;
    }
    const size_t n = plain + std::strlen(text + plain);
    size_ = static_cast<size_t>(WriteQuoted(Room(QuotedRoom(n)), text, n, plain) - data_.get());
  }

 private:
  static constexpr size_t kStart = 16384;
  // Room for n more bytes after the line so far.
  char* Room(size_t n) {
    if (capacity_ - size_ < n) {
      size_t capacity = capacity_ * 2;
      while (capacity - size_ < n) capacity *= 2;
      std::unique_ptr<char[]> data(new char[capacity]);
      std::memcpy(data.get(), data_.get(), size_);
      data_ = std::move(data);
      capacity_ = capacity;
    }
    return data_.get() + size_;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_;
};

// Removes what killed exports to `output` left of their bitmap files' temporaries
// ("<name>_<numbers>.BMP.<process>-<n>.tmp"), with one listing of the folder.
void RemoveStaleBitmapTemporaries(const std::string& output) {
  FileSystem& files = EngineFiles();
  const std::string sample = CsvImageFileName(output, 0, 0);
  const std::string folder = FolderOfPath(sample);
  const std::string sampleName = FileNameOfPath(sample);
  const std::string prefix = sampleName.substr(0, sampleName.rfind('_') + 1);
  std::vector<FolderEntry> entries;
  if (prefix.empty() || files.ListFolder(folder, &entries) != 0) return;
  for (const FolderEntry& e : entries) {
    if (!e.regular || e.name.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t bmp = e.name.find(".BMP.");
    if (bmp == std::string::npos || e.name.size() < 4 || e.name.compare(e.name.size() - 4, 4, ".tmp") != 0) continue;
    RemoveStaleTemporaries(files, folder + "/" + e.name.substr(0, bmp + 4), std::vector<FolderEntry>{e});
  }
}

}  // namespace

void AppendCsvValue(std::string& out, const char* text, size_t n, char separator, bool force) {
  if (!text) n = 0;
  if (!force && !NeedsQuotes(text, n, separator)) {
    out.append(text, n);
    return;
  }
  AppendQuoted(out, text, n);
}

void QuoteCsvValue(const char* text, char separator, std::string* output, int force) {
  if (!output) return;
  output->clear();
  AppendCsvValue(*output, text, text ? std::strlen(text) : 0, separator, force != 0);
}

void QuoteCsvField(const char* text, char separator, std::string* output) { QuoteCsvValue(text, separator, output, 0); }

std::string MakeOutputFileName(const std::string& path, const char* extension) {
  const size_t nameStart = FileNameStart(path);
  const size_t dot = path.rfind('.');
  std::string out = (dot != std::string::npos && dot >= nameStart) ? path.substr(0, dot) : path;
  out.push_back('.');
  out += extension ? extension : "";
  return out;
}

int MakeOutputFileName(char* path, size_t size, const char* extension) {
  if (!path || size == 0) return 0;
  const std::string out = MakeOutputFileName(std::string(path, strnlen(path, size)), extension);
  if (out.size() + 1 > size) return 0;
  std::memcpy(path, out.c_str(), out.size() + 1);
  return 1;
}

std::string CsvImageFileName(const std::string& outputPath, int field, uint32_t record) {
  const size_t nameStart = FileNameStart(outputPath);
  std::string name = outputPath.substr(nameStart);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "_%02d%05" PRIu32 ".BMP", field + 1, record + 1);
  return outputPath.substr(0, nameStart) + name + numbers;
}

int WriteImageBitmap(const std::string& path, const uint8_t* value) { return WriteImageBitmap(path, value, true); }

int WriteImageBitmap(const std::string& path, const uint8_t* value, bool removeStale) {
  if (!value) return EINVAL;
  std::vector<uint32_t> pixels(static_cast<size_t>(kImageWidth) * kImageHeight, kImageWhite);
  DrawImageToPixels(value, pixels.data());
  std::vector<uint8_t> file(kBitmapHeaderSize + static_cast<size_t>(kBitmapRowBytes) * kImageHeight, 0);
  uint8_t* p = file.data();
  // BITMAPFILEHEADER
  p[0] = 'B';
  p[1] = 'M';
  EncodeLE32(p + 2, static_cast<uint32_t>(file.size()));
  EncodeLE32(p + 10, kBitmapHeaderSize);
  // BITMAPINFOHEADER: 24 bits a pixel, no compression, 72 dots an inch (2,835 a metre)
  EncodeLE32(p + 14, 40);
  EncodeLE32(p + 18, kImageWidth);
  EncodeLE32(p + 22, kImageHeight);
  EncodeLE16(p + 26, 1);
  EncodeLE16(p + 28, 24);
  EncodeLE32(p + 34, static_cast<uint32_t>(kBitmapRowBytes * kImageHeight));
  EncodeLE32(p + 38, 2835);
  EncodeLE32(p + 42, 2835);
  // Rows bottom-up, each pixel blue, green, red.
  for (int y = 0; y < kImageHeight; ++y) {
    uint8_t* row = p + kBitmapHeaderSize + static_cast<size_t>(kImageHeight - 1 - y) * kBitmapRowBytes;
    for (int x = 0; x < kImageWidth; ++x) {
      const uint32_t colour = pixels[static_cast<size_t>(y) * kImageWidth + x];
      row[3 * x] = static_cast<uint8_t>(colour >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(colour >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(colour);
    }
  }
  return ReplaceFileWith(
      EngineFiles(), path, [&](WritableFile& out) { return out.Append(file.data(), file.size()); }, removeStale);
}

int ExportCsv(const CorvalinPDB& db, const char* outputPath, const CsvExportOptions& options) {
  const uint32_t count = db.State().records.Count();
  const DbInfoRecord& info = db.State().info;
  EngineHost* host = Engine().host;
  const bool show = !options.quiet;
  const ExportControl* control = options.control;
  // A caller that follows the export itself (control) shows its own progress window.
  const bool ownWindow = show && !control;
  const std::function<bool(long)> noStep;
  const std::function<bool(long)>& step = control ? control->step : noStep;
  const char separator = options.separator ? options.separator : ',';
  const bool force = options.quotes;
  const bool fieldNames = options.fieldNames, filteredOnly = options.filteredOnly;
  const bool physicalOrder = options.physicalOrder, recordIdColumn = options.recordIdColumn;
  const int showValueFrom = options.showValueFrom;
  if (ownWindow) host->ProgressBegin(kExportingText, static_cast<long>(count));
  const int result = GuardMemory(0, [&]() -> int {
    const std::string output = outputPath ? outputPath : "";
    if (output.empty()) return 0;
    RemoveStaleBitmapTemporaries(output);
    int ok = 1;
    std::vector<std::string> bitmaps;  // the bitmaps this run wrote
    // The file is written whole under a temporary name and then takes the place of an earlier one, so
    // that an export that fails (or is stopped) leaves the earlier file as it was.
    FileSystem& files = EngineFiles();
    const int replaced = ReplaceTargetStoppable(files, ReplaceTarget(files, output), [&](WritableFile& file) -> int {
      BufferedWriter writer(&file);

      // The columns: exported fields of a type, and Image fields always.
      std::vector<int> columns;
      for (int k = 0; k < kFieldCount; ++k) {
        const int field = physicalOrder ? k : info.fieldOrder[k];
        if (field < 0 || field >= kFieldCount) continue;
        const FieldDefinition& def = info.fields[field];
        if ((def.type != kFieldNotUsed && def.exportFlag) || def.type == kFieldImage) columns.push_back(field);
      }

      // Lines go out in UTF-8, what the programs that read CSV on this system expect (no byte-order
      // mark: Python's csv module and the import here read it as it is).
      std::string utf8;
      auto emit = [&](const LineBuffer& line) {
        if (IsAscii(std::string_view(line.data(), line.size()))) return writer.Copy(line.data(), line.size());
        utf8.clear();
        AppendCp1252AsUtf8(utf8, std::string_view(line.data(), line.size()));
        return writer.Copy(utf8.data(), utf8.size());
      };

      LineBuffer line;
      if (fieldNames) {
        for (size_t c = 0; c < columns.size(); ++c) {
          if (c) line.Put(separator);
          const char* name = info.fields[columns[c]].name;
          line.PutValue(name, strnlen(name, sizeof info.fields[0].name), separator, false);
        }
        if (recordIdColumn) {
          line.Put(separator);
          line.PutValue(kRecordIdName, sizeof kRecordIdName - 1, separator, force);
        }
        line.Put("\r\n", 2);
        emit(line);
      }

      std::unique_ptr<PreparedFilter> filter;
      if (filteredOnly) filter = std::make_unique<PreparedFilter>(db, WindowLinkFilter(db));
      char status[64];
      auto ReportValueError = [&](uint32_t record) {
        if (show) {
          std::snprintf(status, sizeof status, "ERROR:%" PRIu32 "!\n", record);
          host->ProgressText(status);
        }
        ok = 0;
      };
      std::vector<char> value(kCsvValueSize);
      int offsets[kFieldCount];
      int lengths[kFieldCount];
      for (uint32_t i = 0; i < count; ++i) {
        if (show) {
          host->ProgressText(RecordProgressText(status, i));
          if (ownWindow) host->ProgressStep(static_cast<long>(i));
        }
        if (step && !step(static_cast<long>(i))) return ECANCELED;
        uint32_t size = 0;
        const uint8_t* image = db.GetRecordImage(i, &size);
        if (!image) {
          if (show) {
            std::snprintf(status, sizeof status, "ERROR:Reading Record: %" PRIu32, i);
            host->ProgressText(status);
          }
          ok = 0;
          continue;
        }
        if (filter && !filter->PassesImage(image, size)) continue;
        // Where every value of the record lies, found in one walk.
        FieldOffsetsAndLengths(image, size, kFieldCount, offsets, lengths);
        line.Clear();
        for (size_t c = 0; c < columns.size(); ++c) {
          if (c) line.Put(separator);
          const int field = columns[c];
          const char* cell = "";
          size_t cellLength = 0;
          std::string bitmap;
          if (info.fields[field].type == kFieldImage) {
            const int at = offsets[field];
            const int length = lengths[field];
            // No picture (no value, a blank one, or one enciphered) gives an empty cell.
            if (at >= 0 && length >= kImageValueSize && image[at] != 0 && !IsFieldEncrypted(image, size, field, info)) {
              bitmap = CsvImageFileName(output, field, i);
              if (WriteImageBitmap(bitmap, image + at, false) == 0) {
                bitmaps.push_back(bitmap);
                bitmap = Utf8ToCp1252(bitmap);  // the line is Windows-1252 until it goes out
                cell = bitmap.c_str();
                cellLength = bitmap.size();
              } else {
                ReportValueError(i);
              }
            }
          } else {
            // A text is never longer than its stored value, which may be longer than its field says.
            const size_t stored = static_cast<size_t>(std::max(lengths[field], 0));
            if (stored >= value.size()) value.resize(stored + 1);
            if (FieldTextAt(db, {image, size, field, offsets[field], lengths[field]}, value.data(), value.size(), 1,
                            showValueFrom)) {
              line.PutText(value.data(), value.size(), separator, force);
              continue;
            }
            ReportValueError(i);
          }
          line.PutValue(cell, cellLength, separator, force);
        }
        if (recordIdColumn) {
          line.Put(separator);
          RecordHeaderText(db, i, value.data(), value.size(), 1);
          line.PutValue(value.data(), std::strlen(value.data()), separator, force);
        }
        line.Put("\r\n", 2);
        if (!emit(line)) break;
      }
      if (!writer.Finish()) return writer.error() ? writer.error() : EIO;
      if (writer.error()) return writer.error();
      return step && !step(static_cast<long>(count)) ? ECANCELED : 0;
    }, control ? control->beforeName : nullptr);
    if (replaced == ECANCELED) {
      for (const std::string& bitmap : bitmaps) files.Remove(bitmap);
      return -1;
    }
    if (replaced != 0 && options.failure) *options.failure = SaveFailureResult(output, replaced).message;
    if (replaced == 0 && !ok && options.failure)
      *options.failure = "The CSV file " + ShownPath(output) +
                         " was written without the records of the database that could not be read.";
    return replaced == 0 ? ok : 0;
  });
  if (ownWindow) host->ProgressEnd();
  // What is left without a sentence: no file name, or memory that ran out.
  if (result == 0 && options.failure && options.failure->empty())
    *options.failure = outputPath && *outputPath ? SaveFailureResult(outputPath, ENOMEM).message
                                                 : std::string("Cannot Save File: the export has no file name");
  return result;
}

}  // namespace corvalin
