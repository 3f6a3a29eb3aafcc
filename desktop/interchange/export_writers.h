// The database writers of File > Export and the command-line conversions besides CSV: the XML file and
// the spreadsheet workbook, both from the records the database's window lists. Standard library, the
// engine and libxlsxwriter only.
//
// Files replace their target whole or not at all (ReplaceFileWith, file_replace.h): written under a
// temporary name beside it, synced, renamed over it and the folder synced, so a failed export leaves an
// existing file as it was and one a killed export left is cleared by the next. A symbolic link at the
// output path is written through (the file it names is replaced); an output that is not a regular file
// (a folder, a device, a pipe) is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_replace.h"

namespace corvalin {

class CorvalinPDB;

// The last phase of an export that may be stopped: forces what `file` holds onto the disk (the long wait
// for a large file) on a thread of its own while `control`'s step is called here with `done` every few
// milliseconds, so that the caller's window paints and takes its Cancel as it does while the records are
// written; the first step, with the bar at its end, comes before the sync starts. 0 when the file is on the
// disk and nobody stopped it; ECANCELED when a step stopped it (given once the disk has answered: the file
// is then let go); else the errno value of the sync. Without a step, a plain Sync.
int SyncWhileStepping(WritableFile& file, const ExportControl& control, long done);

// ---- XML ----

// A field or database name as an XML element name: the program's name rules (blanks to "_", "+" to
// "PLUS", the characters and sequences of the list removed, at most 49 characters), then every
// character that cannot stand in a name becomes "_", a name that cannot start so gets a "_" in front,
// and an empty one becomes "Field_<field + 1>" ("Data" for the database, field -1). UTF-8.
std::string XmlNameOf(std::string_view name, int field);
// A display text (Windows-1252) as XML character data in UTF-8: "&", "<" and ">" escaped, control
// characters other than tab, CR and LF left out, each LF written as CR LF.
std::string XmlTextOf(std::string_view text);

// Writes the records the database's window lists (IsRecordShown, storage order) with the
// exported fields in field order: Link fields by their link text, Linked fields by their text when
// `linkedText` is 1. 1 when the whole file was written; 0 when it could not be (the file as it was) or
// the output is not a regular file; -1 when `control` (ExportControl, file_replace.h: its steps count the
// records gone through) stopped it: no file is left, an existing one stays as it was. A failure leaves
// in *message (when given) the engine's sentence naming the file and the system's cause.
int ExportXml(const std::string& path, const CorvalinPDB& database, int linkedText, const ExportControl& control = {},
              std::string* message = nullptr);

// ---- Spreadsheet ----

// Column c (from 0): "A".."Z", then two letters ("AA" for 26, "AZ" for 51, "BA" for 52).
std::string SpreadsheetColumnName(int column);
// The database name as a sheet name: []:*?/\ replaced by "_", at most 31 characters, "Sheet1" when
// empty.
std::string SpreadsheetSheetName(std::string_view databaseName);
// The names of the sheets of an existing workbook file; false when it is not a workbook.
bool ReadWorkbookSheetNames(const std::string& path, std::vector<std::string>* names);

// Writes an Office Open XML workbook with one sheet named after the database: the field names in row 1,
// then one row per listed record (storage order) with the exported fields in field order; Integer,
// Float, Unique and numeric Calculated values as numbers, the rest as texts. An existing file is
// replaced only when it is a workbook whose one sheet is the database's. A cell holds at most 32,767
// characters: a longer text is written cut to them. 1 written, *message then empty, or the sentence
// that names each column whose texts were cut and how many; 0 with the reason
// in *message (an existing file left as it was), also when the sheet's rows could not all be written;
// -1 when `control` stopped it (as ExportXml). The library's closing of the workbook, one long call, runs
// on a thread of its own while `control`'s step is called again with the record count every few
// milliseconds (so that the caller's window paints and takes its Cancel); a cancel then discards it.
int ExportXlsx(const std::string& path, const CorvalinPDB& database, int linkedText, std::string* message,
               const ExportControl& control = {});

}  // namespace corvalin
