// Writing databases as comma-separated text: the quoting of one value, the names of the files that go
// with an export (the output name, the bitmap beside it for an Image value) and the 24-bit bitmap file of
// an Image value; and ExportCsv, which writes a whole database with these.
//
// A CSV file is written as RFC 4180 has it where the settings allow: CR LF after every line, the last
// included; a value's own line breaks as CR LF inside its quotes; quotes doubled. The file is UTF-8
// (without a byte-order mark), the quoting done on the stored Windows-1252 texts. The separator and every
// other choice of an export go with the call (CsvExportOptions); nothing of them is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_replace.h"

namespace corvalin {

class CorvalinPDB;

// Appends the CSV form of the n bytes of `text` to out: every double quote doubled, and the whole in
// double quotes when it holds a double quote, the separator, a CR or an LF, or when forced; otherwise
// unchanged. Every line break (CR LF, a lone LF or a lone CR) is written as CR LF.
void AppendCsvValue(std::string& out, const char* text, size_t n, char separator, bool force);
// The same into `output` (replaced).
void QuoteCsvValue(const char* text, char separator, std::string* output, int force);
// QuoteCsvValue quoting only where the value needs it.
void QuoteCsvField(const char* text, char separator, std::string* output);

// The path with its extension replaced by `extension` (given without the dot): drive, folder and name of
// the old path, a dot and the extension. A name without an extension gets one.
std::string MakeOutputFileName(const std::string& path, const char* extension);
// In place in a path buffer of `size` bytes; 0 (the buffer unchanged) when the new path does not fit.
int MakeOutputFileName(char* path, size_t size, const char* extension);

// The bitmap file of the Image value of field j (0-99) of record i written with the export to
// `outputPath`: the output's folder and "<name>_<jj><iiiii>.BMP", where name is the output's file name up
// to its first '.', jj = j + 1 (two digits at least) and iiiii = i + 1 (five digits at least).
std::string CsvImageFileName(const std::string& outputPath, int field, uint32_t record);

// Writes the stored Image value (kImageValueSize bytes, image_bits.h) as a 160 x 100 24-bit bitmap file
// (BITMAPINFOHEADER, rows bottom-up), replacing a file of that name whole or not at all
// (ReplaceFileWith): 0, or the errno value of the failure. `removeStale` as ReplaceFileWith has it.
int WriteImageBitmap(const std::string& path, const uint8_t* value);
int WriteImageBitmap(const std::string& path, const uint8_t* value, bool removeStale);

// What an export writes and how.
struct CsvExportOptions {
  char separator = ',';        // between values (the desktop's "CSV SEPARATOR")
  bool quotes = false;         // every value in double quotes, not only where a value needs them
  bool fieldNames = false;     // a first line of the column names
  bool filteredOnly = false;   // only the records that pass the filter and the bound window's link filter
  bool physicalOrder = false;  // columns in physical order, not field order
  int showValueFrom = 0;       // Linked values as their text (1), else as GetFieldTextEx's export form has them
  bool recordIdColumn = false; // a last column "rhdrid_" of the record ids
  bool quiet = false;          // no progress through the host
  // With a control (file_replace.h) the caller follows the records and may stop the export: its `step`
  // gets the records done (the host gets the record texts but no progress window of its own), its
  // `beforeName` the last word before the file takes its name.
  const ExportControl* control = nullptr;
  // When given, a failure (0) leaves here the engine's sentence naming the file and the system's cause
  // ("Cannot Save File: <file> (<cause>)").
  std::string* failure = nullptr;
};

// Writes the records of the database (all, or the filtered ones) to the CSV file at outputPath, replaced:
// one line per record, CR LF line ends; columns in field order or physical order for every exported field
// of a type and every Image field; values in the export form of GetFieldTextEx, all quoted or only where
// needed; the names line and the record id column (RecordHeaderText, id form) as the options say. An
// Image value is written as a bitmap beside the output (CsvImageFileName) and its cell holds that path.
// Unless quiet the host's progress window follows the records. Every value goes whole, however long (a
// text may be longer than its field says). 1 when every record and value was written; 0 when the file
// cannot be created or written, or a record or value failed (the others are still written); -1 when the
// control stopped it: no file is left (an existing one stays as it was) and the bitmaps this run wrote
// are removed.
int ExportCsv(const CorvalinPDB& db, const char* outputPath, const CsvExportOptions& options);

}  // namespace corvalin
