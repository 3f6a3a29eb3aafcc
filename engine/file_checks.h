// Judging a file a user chose before it is read, and the words for what is wrong with it. Every program
// that opens a database (or another file a user names) says why it cannot through these texts: one
// wording per cause, naming the file.
//
// A database is judged from a bounded read: its header (78 bytes) and its record list (8 bytes a
// record, at most 65,535 records), never the whole file. The file must be a regular file (opening never
// waits on a named pipe or a device), long enough for a header, of creator 'Crvl', no larger than a
// database of the records its header claims can be, and its record list must fit in the file and give
// every record a place after the header and the list, in file order, of a size a record can have. A
// forms data file (creator 'CVFM') is judged the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdb_format.h"

namespace corvalin {

class ReadableFile;
struct DbInfoRecord;

// A path as a message shows it: control characters (a line break in a name) written as "\n", "\t" or
// "\xHH", and so are bytes that are not UTF-8 (a name made on another system), so that a message stays
// one sentence about one name in text any program can show. A path longer than kShownPathLimit bytes
// is shown by its start and its end around "...", so that the cause after it is never cut off.
std::string ShownPath(const std::string& path);
// The sentence for the first of a program's arguments (argv[1] on) that is not UTF-8, its bytes shown
// escaped: the programs take names as UTF-8 texts and could not name such a file again; "" when every
// argument is UTF-8.
std::string ArgumentNotUtf8Text(int argc, char** argv);
inline constexpr size_t kShownPathLimit = 400;

// The cause for a path of `length` bytes that is longer than the `limit` a program can hold.
std::string PathTooLongCause(size_t length, size_t limit);

// A number with its thousands grouped by commas ("60,000").
std::string GroupedCount(uint64_t value);

// The cause, as words that follow a file's name ("does not exist", "is a folder, not a file", ...), of
// an errno value that opening or reading a file gave.
std::string FileErrorCause(int error);

// "<what> <path> <cause>." — the one sentence every program shows for a file it refuses; `what` names
// the kind of file ("The database", "The CSV file", "The forms data file", ...).
std::string FileRefusalText(const std::string& what, const std::string& path, const std::string& cause);

// The largest file a database of `recordCount` records can be: the header, the list and every record
// at its largest (65,535 bytes), never more than 4 GB (offsets are 32-bit).
uint64_t LargestDatabaseFile(uint32_t recordCount);
// The largest file that can be a database of this system at all.
inline constexpr uint64_t kLargestDatabaseFile = UINT32_MAX;

// The cause for a file of `size` bytes that no database can be (larger than kLargestDatabaseFile); ""
// for one that may be a database.
std::string FileTooLargeCause(uint64_t size);

// Checks the n entries of a record list (as on file, 8 bytes each) against the file they come from:
// every record starts after the header and the list, no record starts before the one listed before it,
// none starts past the end of the file, and every record (the last one up to the end of the file) is at
// most 65,535 bytes. "" when the list is sound; else the cause, as words after a file's name ("is
// damaged: record 3 starts at byte 12, inside the header and record list ...").
std::string RecordListProblem(const uint8_t* list, uint32_t n, uint64_t fileSize);

// ---- Records and the layout ----
//
// A record image is a lead byte (0, or 22 when a 22-byte sync header follows), then one entry per field
// in field order (a little-endian u16 length and that many bytes), ended by the end mark 0xFFFF or by the
// image's end after at most 100 entries. Bytes after the last entry are slack (see RecordJudge).

// Why `image` is not a record image of that shape, as words ("a field longer than the record", ...); ""
// when it is one (with or without slack): RecordJudge's answer for a layout that fixes no field's size,
// for a reader that does not know the layout yet.
std::string RecordImageProblem(const uint8_t* image, size_t size);

// The one judge of a database's data records, for every reader (Open, and through it the sync, the
// driver and the exchange tool; the beam; the exchange tool's merge, which reads records itself). Made
// once for a layout, it walks a record's entries once: the shape above, and every field whose type
// stores a value of a fixed size holding that size: Integer, Unique, Link, Date and Time 4 bytes, Pop-Up
// 14 (the item's key), Check-Box 1; Image 2,001 bytes or the single 0 byte of no picture; Linked at least
// its 24-byte key; Float and Calculated at most their 17-byte slot; and any of them no bytes at all, which
// is no value (a writer leaves it where it has none to give, and a reader takes the empty slot). Texts and Notes are not held to their
// length here, nor External fields (the driver stores no value there, two zero bytes, and a value is
// taken into its slot as far as it goes), nor fields that store no value (Not Used, Heading,
// Relationship: the system leaves values there through a type change).
// Bytes after the record's last entry (its end mark, or the 100th entry) are slack, as a transfer tool's
// padding leaves: the record is its entries, and the caller says once what it left out.
class RecordJudge {
 public:
  explicit RecordJudge(const DbInfoRecord& info) : RecordJudge(info, true) {}
  // withUsualShape false: a judge for a writer that judges one record at a time (the record doors),
  // quicker to make; RecordEnd answers the same, UsualRecordEnds always false.
  RecordJudge(const DbInfoRecord& info, bool withUsualShape);
  // The bytes the record's entries take (lead byte, header, entries and end mark): the record without
  // its slack. 0 when `image` is no record of the layout, with the cause in *why as words ("field 3
  // (Count) (Integer) holds 300 bytes where its type keeps 4", "a field longer than the record", ...).
  size_t RecordEnd(const uint8_t* image, size_t size, std::string* why) const;
  // RecordEnd step by step, each step checked: the same answer, and the cause of what the quick walks
  // found amiss.
  size_t CarefulRecordEnd(const uint8_t* image, size_t size, std::string* why) const;

  // The usual records of a reader that walks many (Open): the ends (as RecordEnd gives them) of
  // kUsualBatch (two) records judged together in ends[], and true, when each is a record of the layout's
  // usual shape: every field in use has its entry, each field of a fixed size holding that size (not
  // empty), then the end mark (or the 100th entry). False, with ends[] unset, for any other batch (a
  // record ending early, an empty fixed-size field, an Image field in the layout, a damaged record): the
  // caller asks RecordEnd of each. Records walked side by side keep the processor busy on one while it
  // waits for another's lengths, and share the walk over the layout.
  static constexpr int kUsualBatch = 2;
  bool UsualRecordEnds(const uint8_t* const images[kUsualBatch], const size_t sizes[kUsualBatch],
                       size_t ends[kUsualBatch]) const;
  // The same over records as a file lists them, for Open's walk: of the `count` records whose list
  // entries (8 bytes each, as on file) start at `list`, each ending where the entry after it says it
  // starts (the caller leaves out the file's last record), with their bytes at `block` + their offset
  // less `base`, and judged only up to file offset `have`: how many from the first on are of the usual
  // shape with no bytes after their entries, none marked deleted, taken two at a time. The first record
  // after them is for RecordEnd (or for the next piece).
  uint32_t UsualRecordEndsInList(const uint8_t* block, size_t base, const uint8_t* list, uint32_t count,
                                 size_t have) const;
  // Whether UsualRecordEnds can answer true at all for this layout.
  bool HasUsualShape() const { return usualSteps_ >= 0; }

 private:
  std::string FieldSizeProblem(int field, size_t length) const;
  void MakeUsualShape();
  // UsualRecordEnds; kWhole: true only when each record also ends at its last byte (`ends` is then not
  // set).
  template <bool kWhole>
  bool BatchEnds(const uint8_t* const image[kUsualBatch], const size_t size[kUsualBatch], size_t ends[kUsualBatch]) const;
  struct UsualStep;
  // A run's fixed-size fields from `at` (in a record ending at `end`) one entry at a time: where the run
  // ends when each holds its size, else null.
  const uint8_t* RunHoldsItsSizes(const UsualStep& step, const uint8_t* at, const uint8_t* end) const;
  const DbInfoRecord& info_;
  // The stored lengths each field's type admits, from low_ to high_ (an Image's two forms are checked
  // apart).
  uint16_t low_[kFieldCount];
  uint16_t high_[kFieldCount];
  uint16_t span_[kFieldCount];  // high_ - low_: a length fits when length - low_ (wrapping) is at most this
  uint8_t image_[kFieldCount];  // an Image field: 1 byte (a 0) or 2,001
  // A field of a fixed size: that size, and the step over an entry holding it (its length and its
  // bytes); other fields 0x10000, which no entry holds, and 0.
  uint32_t fixed_[kFieldCount];
  uint32_t fixedStep_[kFieldCount];
  // The usual shape as steps: each some fields whose size is not fixed and any length will do (texts,
  // notes), then perhaps one whose length is checked against low..low+span, then a run of fixed-size
  // fields, whose length entries are checked 16 bytes at a time (the bytes under `mask` equal
  // `pattern`). -1 steps when the layout has no usual shape the steps can check (an Image field in use).
  using RunBytes = uint64_t __attribute__((vector_size(16)));
  struct UsualStep {
    RunBytes mask[2];
    RunBytes pattern[2];
    uint32_t reach;     // the bytes the halves read
    uint16_t low;
    uint16_t span;
    uint16_t runBytes;  // the run's bytes (entries and values)
    uint8_t halves;     // the 16-byte halves of the run that hold length entries
    uint8_t free;       // the fields of any length the step starts with
    uint8_t checked;    // 1: then a field whose length is checked
    uint8_t runFirst;   // the run's first field and its fields, for a run checked entry by entry (at a
    uint8_t runFields;  // record's end, where the halves would reach past it)
  };
  UsualStep usual_[kFieldCount + 1];
  int usualSteps_ = -1;
  bool usualEndMark_ = true;  // the fields in use end before the 100th: an end mark follows them
};

// The words for records whose slack was left out on reading ("has 40 bytes after the fields of record
// 7, which were left out"), after a file's name.
std::string SlackLeftOutCause(uint32_t records, uint32_t firstRecord, uint64_t bytes);
// The words for records whose writer marked them deleted (kept for a synchronisation), taken as deletions
// on reading ("has 3 records marked deleted, taken as deletions (not as records)"), after a file's name.
std::string MarkedDeletedCause(uint32_t records);
// Padding is never the most of a large file: records that are mostly bytes after their fields (a record
// list that spreads a few bytes of records over gigabytes) are refused as soon as the slack read passes
// kMostSlackRead and the bytes the records keep; below that bound slack is left out however much of the
// file it is (a transfer tool pads small records to a size of its own). The words for that refusal at
// `record` (a list index), after a file's name.
inline constexpr uint64_t kMostSlackRead = uint64_t{64} << 20;
std::string MostlySlackCause(uint32_t record, uint64_t slackBytes, uint64_t keptBytes);
// Why record 0 as decoded is no layout this system can work with (a field type outside 0-18, a length
// its type cannot have, a record-header setting other than 0 or 1), as words after a file's name ("is
// damaged: its layout (record 0) gives field 1 the type -1 ..."); "" when it is sound.
std::string LayoutProblem(const DbInfoRecord& info);

// What judging a database file found.
struct DatabaseFileJudgement {
  int error = 0;         // the errno value when the file could not be opened or read
  uint64_t size = 0;     // the file's size
  PdbHeader header;      // the header, when the file was long enough for one
  bool notOurs = false;  // too short for a header, or another creator than the one asked for
  std::string cause;     // "" when the file can be read as a database; else the words after its name
  // A database judged sound: where its first data record starts (the file's size when it has none).
  uint64_t firstDataRecord = 0;
};

// The judging in steps, for a reader that holds the file's bytes itself (Open reads them once into its
// block and judges them there); JudgeDatabaseFile is these steps over bounded reads. Each takes the
// judgement so far (`size` set by the caller) and gives false, with the cause set, when the file fails.
// The header: `head` is the file's first kPdbHeaderSize bytes, null when the file is shorter. Judges the
// creator, the record count against `recordLimit`, the file's size against the records the header
// claims and the room for the record list.
bool JudgeDatabaseHead(DatabaseFileJudgement& judged, const uint8_t* head, uint32_t creator, uint32_t recordLimit);
// The record list (the header's count of entries, as on file; null when there are none) against the
// file, and for a database the count and the room its layout (record 0) needs: sets firstDataRecord.
// The layout itself is judged once decoded (LayoutProblem; kLayoutUndecodableCause when it cannot be).
bool JudgeDatabaseList(DatabaseFileJudgement& judged, const uint8_t* list, uint32_t creator);
inline constexpr const char kLayoutUndecodableCause[] = "is damaged: its layout (record 0) cannot be decoded";

// Judges the open file from bounded reads, in file order: its header, its record list, and for a
// database its layout (record 0, LayoutProblem). The records themselves are judged as they are read
// (Open, with RecordJudge). `creator` is the creator the file must have: kCreatorCrvl for a database,
// kCreatorCVFM for a forms data file (the causes then name that kind; no layout is judged).
// `recordLimit`: the most data records the reader takes; a database whose header lists more is refused
// for that before anything after the header is read. The judgement's cause is "" when it can be read.
DatabaseFileJudgement JudgeDatabaseFile(ReadableFile& file, uint32_t creator = kCreatorCrvl,
                                        uint32_t recordLimit = UINT32_MAX);
// The same for the file at path, opened through the engine's file system (never waiting on a pipe), with
// the profile's record slots as the record limit.
DatabaseFileJudgement JudgeDatabaseFile(const std::string& path, uint32_t creator = kCreatorCrvl);

// Judges the database at path: "" when it can be read as a database; else the sentence naming it and
// the cause ("The database <path> is damaged: ...").
std::string DatabaseFileRefusal(const std::string& path);

}  // namespace corvalin
