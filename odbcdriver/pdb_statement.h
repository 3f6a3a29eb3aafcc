// PdbStatement: the driver's statement over one database file. It maps the statement's table name to a
// file in the data source's folder, reads the file through the engine, fills the column-name map from the
// field layout and answers the column descriptions of SQLColAttributes.
#pragma once

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "file_system.h"
#include "sql_statement.h"

namespace corvalin {
class CorvalinPDB;
}  // namespace corvalin

namespace corvalin::odbc {

class CODBCConnection;

class PdbStatement : public SqlStatement {
 public:
  explicit PdbStatement(CODBCConnection* connection);
  ~PdbStatement() override;

  // SQLColAttributes of the prepared statement's result columns.
  SQLRETURN ColumnAttribute(SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                            SQLSMALLINT textBufferLength, SQLSMALLINT* textLength, SQLLEN* number) override;

  // Reads the file again: 10010 (HY000) when it is missing or does not open, 10043 when its format is
  // older than version 3. 0 done, -1 with the diagnostic posted. Unforced, the reading is skipped while
  // the path still names the very file last read whole (StillTheFileRead) and the database is not
  // modified in memory.
  // A database whose opening asks for its access password opens with the connection's known password
  // or the prompt's answer (which the connection then knows); one whose opening is refused does not
  // open (28000). Encrypted records are deciphered with the connection's password or a prompt's answer;
  // the password that deciphered them is the one the file is enciphered with again when it is saved.
  int ReloadDatabase(bool force) override;

  // The records left enciphered by the last reading (another password than the rest), ascending.
  const std::vector<int32_t>& UnreadableRecords() const override { return unreadable_; }
  // The warnings of the engine's last Open of the file (slack after records, a damaged deleted-record
  // log, records marked deleted), in Windows-1252 as every diagnostic's text, until taken.
  std::vector<std::string> TakeReadWarnings() override;

  // The file the table name maps to (empty before OpenTable).
  const std::string& FilePath() const { return path_; }

  // The field type of a column (column 0, the bookmark: Unique); 0 without a database.
  int ColumnFieldType(int column) const override;

  // Record access of an execution.
  const corvalin::RecordEntry* RecordEntry(int32_t record) const override;
  int32_t RecordCount() const override;
  // Field values by field type: Text, Float, Note, DB Popup and Conditional as VARCHAR (pointing into the
  // record when the stored text ends in its NUL; NULL for a Float's empty text, its no value), Integer and
  // Unique as INTEGER, Pop-Up as its item's text, Check-Box as INTEGER 0 or 1, Image as VARBINARY (NULL for
  // an empty slot), Date as a TIMESTAMP at 00:00:00 (NULL for 1 January 1904, the empty date), Time as a TIMESTAMP on 1899-12-30 (NULL for the hour 255), Link and
  // Linked as "number, record id, created, serial", Calculated as its text; everything else NULL.
  void ReadField(const corvalin::RecordEntry* entry, int field, SqlValue* value) const override;
  void LocateFields(const corvalin::RecordEntry* entry, int count, int* offsets, int* lengths) const override;
  void ReadLocatedField(const corvalin::RecordEntry* entry, int field, int offset, int length,
                        SqlValue* value) const override;

  // The path of table `name`: "/" separates folders; a name without "/" or a relative one lies under
  // `defaultPath` ("\" read as "/"), ".pdb" is added when the file name has no dot, and a file whose name
  // differs from it only in ASCII letter case is found.
  static std::string TablePath(const std::string& defaultPath, const std::string& name);

 protected:
  int OpenTable(const std::string& name) override;
  int SaveIfModified() override;
  void ForgetChanges() override { fresh_ = false; }
  // Holds the file for a changing execution, waiting up to the connection's busy time-out while another
  // writer (a thread or a program) holds it; a wait that runs out is refused as busy (held by another
  // writer). A file that cannot be held at all (a file system without locks) is written unheld,
  // still refused when it changed since it was read.
  int HoldTableForChange() override;
  void ReleaseTable() override;
  // SELECT rows change nothing. INSERT, UPDATE and DELETE rows are checked first (read-only connection,
  // access levels, record limit, every value against its field's type), then applied and the file saved
  // once. Any refusal or failure posts its diagnostic and returns -1 with the file as it was. A text
  // longer than its field holds is cut to it: once saved, each such field is named in a warning
  // (01004) and the result is 1. An UPDATE gives each record it changes a modification stamp of now.
  int ApplyChanges() override;
  // The save of ApplyChanges (also of the rows of an array, applied with the save deferred): 0 saved or
  // nothing to save, 1 saved with the cut texts' warnings posted, -1 failed with the diagnostic posted.
  int SaveChanges() override;
  // The size of column `column` (1-based): a text's the characters its field holds, or its longest value
  // in the table where that is longer (ColumnSizeOfValues).
  int32_t ColumnSize(int column) const override;

 private:
  // The body of the record of `row` (100 length-prefixed field entries) into *body; 0, or -1 with the
  // diagnostic posted.
  int WriteRecord(const ResultRow& row, int kind, const std::vector<int>& columnOfField,
                  std::vector<uint8_t>* body);
  // Field `field`'s entry made from `value` (NULL: the field's empty value), read by the field's reader
  // (ReadGivenValue), one step per kind of field; a text holding a NUL is refused (22018), never cut at
  // it. 0, or -1 with the diagnostic posted and nothing appended.
  int PutFieldValue(int field, SqlValue value, std::vector<uint8_t>* body);
  // Text, DB Popup, Note, Float, Integer and Check-Box: the stored form the engine gives the value the
  // field's reader left (StoredFormOf): a text cut to the field's room is noted for the warning; a
  // refusal posted with the field named (22003 a number the field cannot hold, 22001 a text too long to
  // be enciphered).
  int PutStoredValue(int field, const SqlValue& value, std::vector<uint8_t>* body);
  // Calculated: the value's text, 14 characters at most.
  int PutNumberText(int field, const SqlValue& value, std::vector<uint8_t>* body);
  // Pop-Up: the key of the item with the text, added to the list when new; refused when the list is full.
  int PutPopupValue(int field, const SqlValue& value, std::vector<uint8_t>* body);
  // Unique and Link: the given number or the next one of the counter, the counter moved past it; a
  // negative Unique number refused (22003).
  int PutCountedValue(int field, const SqlValue& value, std::vector<uint8_t>* body);
  // Date: the day number; a date that does not exist refused (22007), one outside the years 1904-9999
  // and 1 January 1904 (day 0, the empty date) refused (22008); a time of day is not stored, which the
  // statement reports (01S07).
  // `given` is the value as the statement gave it, for the message.
  int PutDateValue(int field, const SqlValue& value, const SqlValue& given, std::vector<uint8_t>* body);
  // Time: hour, minute and second; a time that does not exist refused (22007); a fraction of a second
  // is not stored, which the statement reports (01S07). The date of a timestamp is not a Time's.
  int PutTimeValue(int field, const SqlValue& value, const SqlValue& given, std::vector<uint8_t>* body);
  // Notes that `field` was given more of a date or time than it keeps (reported as 01S07 once saved).
  void NoteMomentCut(int field);
  // The access-level check of a write operation (SecurityOperation); 0 allowed, -1 refused (posted).
  int CheckWriteAccess(int operation, const char* verb);

  // Takes the table the connection kept of this file, when the file is still the one it was read from:
  // true with the table in place, false when the file must be read.
  bool TakeKeptTable();
  // True while the path names the file the database object was read from (or last saved to): the same
  // file (device and file number, which the pin keeps from being reused), size and modification time.
  bool StillTheFileRead() const;
  // After a save: keeps the file the path names open as the one the database object holds when it is
  // `written`, the file the save wrote; otherwise the object counts as not read.
  void PinSavedFile(std::unique_ptr<corvalin::ReadableFile> written);

  std::unique_ptr<corvalin::CorvalinPDB> database_;
  std::string path_;
  std::unique_ptr<corvalin::ReadableFile> pinned_;  // the file last read whole, kept open
  corvalin::FileInfo pinnedFacts_;
  std::unique_ptr<corvalin::FileLock> hold_;  // held from reading to writing back in a changing execution
  bool heldFileReplaced_ = false;             // a save replaced the file the hold is on
  bool fresh_ = false;  // the database object holds the file as last read whole
  // The longest text of each field in the database object (LongestStoredTexts), found at the first column
  // description after it was read.
  mutable std::vector<int32_t> longestTexts_;
  bool savePasswordKept_ = false;               // Save enciphers the deciphered records again
  bool decipheredWithoutSavePassword_ = false;  // deciphered, but no save password: no writes
  std::vector<int32_t> unreadable_;
  std::vector<std::string> readWarnings_;  // TakeReadWarnings
  std::vector<int> cutFields_;  // the fields whose texts this execution cut, in the order first cut
  size_t textsCut_ = 0;         // texts cut so far (a row of an array cut one when it grows)
  std::vector<int> momentCutFields_;  // the Date and Time fields given more than they keep, in order
  size_t momentsCut_ = 0;             // dates and times cut so far
};

}  // namespace corvalin::odbc
