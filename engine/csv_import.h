// Reading comma-separated text and turning its records into database records: the record scanner that
// GetNumberOfRecords counts with, the split of one record into values (ReadCsvLine), the column widths,
// the layout of a new database made from a file (CorvalinPDB::CreateLayoutFromCsv, corvalin_pdb.h) and
// the storing of one record (CorvalinPDB::ImportCsvLine).
//
// The reader keeps this system's own rules where they differ from RFC 4180: a quote inside an unquoted
// value makes the rest of it quoted, text after a closing quote starts a new value, and a NUL outside
// quotes ends a record. A CR LF pair inside quotes is one line break, kept as CR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvalin {

class CorvalinPDB;
struct RecordKey;  // pdb_format.h

// The values a CSV record keeps: the 100 a layout can take and one more, where the record id column of a
// 100-field export stands.
constexpr int kCsvMaxValues = 101;

// Reads the bytes of the next CSV record from the stream's position: up to and with the CR, LF or NUL that
// ends it outside quotes and one CR or LF after that. false at the end of the stream (nothing read).
bool ReadCsvRecordBytes(std::FILE* stream, char separator, std::string* bytes);

// The values of one CSV record: at most kCsvMaxValues (the rest are ignored); positions from Count() on
// read as empty texts.
class CsvItemList {
 public:
  int Count() const { return count_; }
  // CsvItemAt: value n, "" from Count() on; null outside 0 .. kCsvMaxValues - 1.
  const char* At(int n) const;
  // CsvItemLength.
  size_t Length(int n) const;
  // CsvItemText: value n cut to size - 1 characters and a terminator.
  void Text(int n, char* out, size_t size) const;
  // Splits the bytes of one record (as ReadCsvRecordBytes gives them) into values.
  void Split(const std::string& record, char separator);
  // The values past the kCsvMaxValues kept that are not empty (none can be imported), and the column
  // (from 0) of the first and the last of them.
  int ValuesPastKept() const { return past_; }
  int FirstPastKept() const { return firstPast_; }
  int LastPastKept() const { return lastPast_; }

 private:
  std::string text_;  // the values one after another, each with its terminator
  uint32_t offset_[kCsvMaxValues] = {};
  uint32_t length_[kCsvMaxValues] = {};
  int count_ = 0;
  int past_ = 0;
  int firstPast_ = 0;
  int lastPast_ = 0;
};

// The character set of a CSV file to import: found from the file, or as the user says. A file is found
// UTF-8 when it begins with a byte-order mark, or when its bytes above 0x7F form more well-formed UTF-8
// sequences than they leave stray bytes (UTF-8 but for a few bytes of another character set); anything
// else is Windows-1252.
enum class CsvEncoding { kFound = 0, kUtf8 = 1, kWindows1252 = 2 };

// What opening a CSV file for import found: its character set and the characters that Windows-1252 has no
// form for, each become kCsvReplacement; `places` names the first of them ("record 3, column 2"). In a
// UTF-8 file a byte that is no part of a UTF-8 sequence is read as the Windows-1252 character it is,
// counted in `strays` and named in `strayPlaces`.
constexpr char kCsvReplacement = '?';
struct CsvDecoding {
  CsvEncoding encoding = CsvEncoding::kWindows1252;
  size_t replaced = 0;
  std::vector<std::string> places;  // at most kCsvListedPlaces
  size_t strays = 0;
  std::vector<std::string> strayPlaces;  // at most kCsvListedPlaces
};
constexpr size_t kCsvListedPlaces = 20;

// Opens a CSV file for the readers here: a stream of its records in Windows-1252 (a temporary copy for a
// UTF-8 file, without its byte-order mark). null when the file cannot be read.
std::FILE* OpenCsvForImport(const char* path, char separator, CsvEncoding encoding, CsvDecoding* decoding);

// Judges a CSV file before it is imported, in one bounded pass that stops at the first fault: "" when
// it can be imported; else the sentence naming the file and what is wrong, ending in "Nothing was
// imported.". Refused are a file that is not a regular file or cannot be read (opening never waits on a
// pipe), a NUL byte anywhere (no CSV text holds one: a file followed by zeros is refused at its first
// zero, at once), and a quote left open that would take line breaks and the rest of the file into one
// value; each fault is named by its line and column (characters, counted as UTF-8 counts them). The
// quoting follows ReadCsvRecordBytes exactly. A quote still open on the file's last line only ends with
// the file, as that line would. Refused too are a file without any text (nothing to import, not even a
// line of names) and a record longer than any database record can hold (more than kLongestCsvRecord
// bytes, its line breaks not counted), named by the line it starts on as soon as the pass reaches that
// length.
std::string CsvFileRefusal(const char* path, char separator);
// The longest CSV record that can be imported: a record holds at most 65,535 bytes; written as CSV each
// byte may take up to three bytes of UTF-8 and be doubled as a quote, and each of its values adds its
// quotes and separator.
constexpr uint64_t kLongestCsvRecord = 6ull * 65535 + 3ull * kCsvMaxValues;

// What an import cut or left out, for the report at its end: values cut to their fields' room, and
// values that no field takes (the columns past the last one the fields take, in field or physical
// order, and in any order those past the kCsvMaxValues a record keeps). Empty values lose nothing and are
// not counted. Places are named "record N, column C" (records and columns from 1, the names line
// counted), at most kCsvListedPlaces of each.
struct CsvImportCuts {
  size_t cut = 0;
  std::vector<std::string> cutPlaces;
  size_t leftOut = 0;
  std::vector<std::string> leftOutPlaces;
};
// The message that tells the user of cut and left-out values (empty when there were none).
std::string CsvCutsMessage(const CsvImportCuts& cuts);

// The message that tells the user of replaced characters and stray bytes (empty when there were none).
std::string CsvReplacementMessage(const CsvDecoding& decoding);

// Reads the next record into items, its values split at `separator`: true, or false at the end of the
// file (items then empty).
bool ReadCsvLine(std::FILE* stream, char separator, CsvItemList* items);

// The widths of the 100 columns, each the length of its longest value, over every record of the stream
// from its start except the first when it holds names; one pass, which also counts those records (as
// GetNumberOfRecords does) into `records` when given. false when the stream cannot be rewound.
bool CsvColumnWidths(std::FILE* stream, char separator, bool firstLineHasNames, int widths[kCsvMaxValues],
                     int* records = nullptr);
// The longest value of one column over the records after the first; -1 when the stream cannot be rewound.
int WidestCsvColumn(std::FILE* stream, char separator, int column);

// The position of the value "rhdrid_" among the values, -1 when absent.
int FindRecordIdColumn(const CsvItemList& items);

// What storing a CSV record needs from the program around the engine.
struct CsvImportHooks {
  // The 2,001-byte Image value of the picture file at path; false when it cannot be loaded (the image is
  // then blank).
  std::function<bool(const char* path, uint8_t* value)> loadPicture;
  // The display text of the record of field j's linked database with that link number and header key.
  std::function<std::string(int field, int32_t linkNumber, const uint8_t key[20])> linkedText;
};

// The records of a database by their ids, for an import that matches records by their "rhdrid_" column:
// made on first use, then kept up to date by ImportCsvLine, so that matching costs one lookup a record.
// Valid while only ImportCsvLine changes the database's records.
class CsvRecordIndex {
 public:
  // The first record with the key, -1 when none.
  int Find(const CorvalinPDB& db, const RecordKey& key);
  // Notes a record appended with the key (a key already known keeps its first record).
  void Add(const RecordKey& key, uint32_t record);

 private:
  bool built_ = false;
  std::unordered_map<std::string, uint32_t> records_;
};

// How the columns of a CSV record go to the fields.
enum CsvColumnOrder { kCsvFieldOrder = 0, kCsvPhysicalOrder = 1, kCsvCustomOrder = 2 };

// CorvalinPDB::CreateLayoutFromCsv: gives the database the default layout with new popup headers, then
// makes the fields at the first n positions of the field order Text fields, n being the number of values
// of the stream's first record: named by those values when the first line holds names (at most 19
// characters), a Note field when the column's widest value (every record but a names line) is over 244
// characters, the length the widest value + 10; `widths`, when given, are those of CsvColumnWidths over
// the same stream, so that it need not be read for them again. Marks the database loaded. 0 when the
// stream cannot be rewound, else 1.
int CreateLayoutFromCsv(CorvalinPDB& db, std::FILE* stream, char separator, int firstLineHasNames,
                        const int* widths = nullptr);
// How the records of one CSV import are stored: the same for each of its lines (ImportCsvLine).
struct CsvLineOptions {
  int order = kCsvFieldOrder;     // CsvColumnOrder
  const int* mapping = nullptr;   // kCsvCustomOrder: mapping[j] is the column of field j, -1 none
  int idColumn = -1;              // the column of the record ids (record headers on), -1 none
  const CsvImportHooks* hooks = nullptr;
  CsvRecordIndex* index = nullptr;  // records are matched through it (none: by a walk over the records)
  CsvImportCuts* cuts = nullptr;    // what was cut or left out of each record is added to it
  std::string* refused = nullptr;   // kCsvValueRefused: the sentence naming the record, column and value
};
// ImportCsvLine's result for a record with a value its field cannot hold (StoredFormOf, given_values.h):
// nothing of the record is stored.
constexpr int kCsvValueRefused = -2;

// CorvalinPDB::ImportCsvLine: stores one CSV record. Field j takes the value of its column (order
// kCsvFieldOrder: the field's column in field order; kCsvPhysicalOrder: in physical order;
// kCsvCustomOrder: mapping[j], -1 none), stored by its type and cut to the field's room. With record
// headers on, the value of column idColumn (>= 0) is the record id: the record with that id takes the
// values the line gives (its index in *replacedRecord) and keeps its lead and every other value byte for
// byte, as does a value given that is the value it holds (value_identity.h; a text longer than its
// field's room too): only values that changed are stored, cut and noted as cut, and a line that changes
// nothing leaves the record and the database unmarked. Otherwise the record is appended with that id;
// without the column it gets a new id. Integer, Float and Check-Box values are stored by the engine's rule of a given value
// (StoredFormOf, the decimal comma setting's mark; an empty value is no value): a value the field cannot
// hold ("abc" or 1e400 for a Float) refuses the record, kCsvValueRefused, with options.refused naming the
// record, the column and the value. Marks the database modified and the record changed (a record
// matched, only when a value changed). The stored
// record's length, or -1 when it is refused (the database full, a record over 65,535 bytes, memory out).
// What was cut or left out is named as record `recordNumber` of the file.
int ImportCsvLine(CorvalinPDB& db, const CsvItemList& items, const CsvLineOptions& options, int recordNumber = 0,
                  int* replacedRecord = nullptr);

}  // namespace corvalin
