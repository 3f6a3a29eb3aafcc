// The data exchange tool's way to ODBC: OdbcConverter connects to a data source or an Access file
// through the unixODBC driver manager as an ODBC 2 application, reads its catalogue (data sources,
// tables, columns, type names), turns database fields into columns and compares the two schemas, and
// runs the import of a table into a database file and the export of a database file into a table.
//
// Operations report by result code (ExchangeResult; 0 done, 73 done with a warning, any other number
// failed) and leave their texts in LastError() and LastWarning(). Every operation that takes a source
// text connects, works and disconnects within the call; no handle outlives an operation. One thread
// uses a converter at a time.
#pragma once

#include "codepage.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database_result.h"
#include "db_info.h"
#include "file_system.h"
#include "where_clause.h"

namespace corvalin {
class CorvalinPDB;
class RowTexts;
struct FieldDescriptionList;
}  // namespace corvalin

namespace corvalin::exchange {

struct MergeTextLosses;  // table_merge.h

// Results of the converter's operations.
enum ExchangeResult : int {
  kResultDone = 0,
  kResultFailed = 5,              // a statement, binding or fetch failed, or the database file was not saved
  kResultNoConnection = 7,        // no connection to the source
  kResultSchemaMismatch = 10,     // an existing table does not match the database
  kResultNoColumn = 12,           // a field type without a column; a binary or interval column; autonumber
  kResultUnsupportedColumn = 13,  // a column of another unsupported type
  kResultBindParameter = 15,      // SQLBindParameter failed
  kResultCreateTable = 27,        // CREATE TABLE failed
  kResultInsert = 28,             // the INSERT (or mode 2's DELETE) failed
  kResultDatabaseNotOpened = 50,  // the database file did not open, or refused the decryption password
  kResultOldVersion = 52,         // database version below 3
  kResultTooManyColumns = 60,
  kResultTooManyRows = 61,        // the table has more rows than a database holds
  kResultMergeFailed = 70,
  kResultAddRowId = 71,
  kResultAddRowInfo = 72,
  kResultWarning = 73,
  kResultStopped = 74,            // stopped through TerminateSync; nothing saved
};

// DBMS kinds: how a connected source is told apart where statements differ.
enum DbmsKind : int32_t {
  kDbmsOther = 0,
  kDbmsAccess = 1,
  kDbmsSqlServer = 2,
  kDbmsMySql = 3,
  kDbmsSybase = 4,
  kDbmsFileMaker = 5,
  kDbmsOracle = 6,
};

// The number a field's text gives a numeric column: its leading decimal number ("12.5kg" 12.5; nothing
// 0), the first "," read as the decimal mark, the same in every locale.
double ColumnNumberOfText(std::string text);

// Texts of the results.
constexpr const char* kNameMismatchText = "ODBC Table Schema does not match Corvalin schema - column name mismatch";
constexpr const char* kTypeMismatchText = "ODBC Table Schema does not match Corvalin schema - column type mismatch";
constexpr const char* kStoppedText = "The exchange was stopped before it finished; nothing was saved.";
constexpr const char* kTooManyColumnsText = "Too many columns were specified for import - max of 100 fields allowed.";
constexpr const char* kTooManyTimestampColumnsText =
    "Too many columns were specified for import - max of 100 fields allowed.\nTimestamp fields are mapped to 2 "
    "Corvalin fields which has caused the column count to exceed 100.";
constexpr const char* kOldVersionText = "The Corvalin file must be version 3.0 or higher.";
constexpr const char* kAutonumberText =
    "Microsoft Access 'autonumber' fields cannot be synchronized. Remove these columns from the column list.";
constexpr const char* kMergeFailedText = "Row-level synchronization not successful";

// The key of a merged pair in the list of merge snapshots: "<source>+<table>".
inline std::string MergeKeyOf(const std::string& source, const std::string& table) { return source + "+" + table; }

// One column of a table, or one database field seen as a column.
struct ColumnInfo {
  std::string name;
  std::string typeName;       // the source's TYPE_NAME, or the field type's name
  int16_t sqlType = 0;        // ODBC SQL type; SQL_CHAR read from a table is kept as SQL_VARCHAR
  int32_t size = 0;           // a table column's COLUMN_SIZE + 1; a field's text length
  int16_t decimals = -1;      // -1, or a Float field's decimal places
  int16_t scale = -1;         // -1, or a table column's DECIMAL_DIGITS (the places of a decimal column)
  int32_t fieldIndex = -1;    // -1, or the database field this column is bound to
  int32_t secondFieldIndex = -1;  // -1, or the Time field of a timestamp column kept as a Date and a Time field
  bool holdsNul = false;          // a table column holding a text with a NUL character (SQLite keeps them)
};
using ColumnList = std::vector<ColumnInfo>;
// Import: (table column, field column); export: (field column, table column).
using ColumnPairList = std::vector<std::pair<ColumnInfo, ColumnInfo>>;

// One entry of a table list.
struct TableEntry {
  std::string name;
  std::string type;
};
using TableList = std::vector<TableEntry>;

// One selected column while an import runs: its description, its fetch buffer and what the driver
// returned for the current row.
struct ColumnBinding {
  ColumnInfo column;
  std::unique_ptr<uint8_t[]> buffer;
  SQLLEN bufferLength = 0;  // bytes of the buffer handed to the driver
  SQLLEN length = 0;        // length or indicator of the current row (0 before the first fetch)
  int16_t bufferType = 0;   // SQL_C_ code of the binding; starts as the SQL type
  bool exactNumbers = false; // a merge's table image: a Float keeps the table's number as it is, checked
                             // against the field's rule, and is stored in the field's form when merged
  // A block of rows (bound by column): the buffer holds one value of bufferLength bytes for each row,
  // `lengths` their lengths; `value` is the current row's value (the buffer's start when null).
  std::unique_ptr<SQLLEN[]> lengths;
  const uint8_t* value = nullptr;
  SQLUSMALLINT number = 0;  // the column's number in the statement (0: not bound)
  // The current row's text that the driver cut to the buffer, read again whole (in pieces, SQLGetData)
  // as bytes of the buffer's C type, when `wholeRead`.
  std::string whole;
  bool wholeRead = false;
};
using ColumnBindingList = std::vector<ColumnBinding>;

// One bound parameter of the export's INSERT.
struct InsertParameter {
  std::unique_ptr<char[]> buffer;  // one row's value
  size_t bufferSize = 0;
  SQLLEN indicator = 0;
  bool hasIndicator = false;
  // Rows sent together (a parameter array, or an INSERT of several rows): their values one after the
  // other and their indicators (null: one row at a time, from `buffer`).
  std::unique_ptr<char[]> array;
  std::unique_ptr<SQLLEN[]> indicators;
  // The binding (SQLBindParameter's types, size and buffer length), kept to bind each row of a
  // statement of several rows to its slot of the arrays. `cType` 0: no parameter for this entry.
  SQLSMALLINT cType = 0;
  SQLSMALLINT sqlType = 0;
  SQLULEN columnSize = 0;
  SQLLEN bufferLength = 0;
};
using InsertParameterList = std::vector<InsertParameter>;
// FillInsertParameters without a slot of the arrays: the values go into the one-row buffers.
constexpr size_t kNoSlot = static_cast<size_t>(-1);

// ---- Names and types (pure) ----

// Keeps ASCII letters, digits, blank, '#', '$', '-', '/' and '_'; nothing left gives "PDBField<field>".
void SanitizeColumnName(std::string& name, int32_t field);
// The column names of a layout's fields as the tool names columns (SanitizeColumnName), each its own:
// the engine's FieldColumnNames ("Name", "Name_1" for two fields of one name), by field index.
std::vector<std::string> FieldColumnNamesOf(const DbInfoRecord& layout);
// Names equal ignoring ASCII case, or equal once the field name's blanks become '_'.
bool ColumnNameMatches(std::string_view columnName, std::string_view fieldName);
// The kind a DBMS name gives (the name as read, `nameRead` false when it could not be read), with the
// connection info of a file connection as the fallback for Access.
int32_t DbmsKindOf(std::string_view dbmsName, bool nameRead, std::string_view connectionInfo);

// True when `columns[i]` and `columns[i + 1]` are a "<base>_Date" / "<base>_Time" pair; `name` is the
// name tested for entry i (its own name unless given).
bool IsTimestampPair(const ColumnList& columns, size_t i);
bool IsTimestampPair(const ColumnList& columns, size_t i, std::string_view name);
// The most parameters one statement takes on the source of `dbc` (PostgreSQL, SQLite); 0 when it is
// not known.
size_t MostStatementParameters(SQLHDBC dbc);
// True when the database file exists and opens as a database.
bool DatabaseFileOpens(const std::string& path);
// Opens `db` (its path and settings set) for its layout, judging its records as Open does (the same
// refusals and warnings) from the file a piece at a time, without holding them: no memory for the
// database. A database whose records a password enciphers is opened whole (Open), for the password check.
DatabaseResult OpenJudged(CorvalinPDB& db);
// The name a new database gets from its path: the file name, lowered, without its first ".pdb".
std::string NewDatabaseName(const std::string& path);

// ---- TerminateSync ("Software\Brevik Software\Corvalin4" "TerminateSync") ----
void ResetTerminateSync();
// True when another program asked the running exchange to stop (any value but "no", ignoring case).
bool IsTerminateRequested();

// Import: the field description of a new database that a column becomes, at the column's field number.
// With `rowHeader` the row-header columns describe places 0 and 1 (which the new database then hides),
// without it they describe nothing. Timestamp columns are cut to 14 characters before "_Date" and "_Time".
void ColumnToFieldDescription(FieldDescriptionList& descriptions, const ColumnInfo& column, bool rowHeader);

// Export: gives every used field of the layout a text buffer of its largest text plus one byte.
void AllocateRowBuffers(const DbInfoRecord& layout, RowTexts& row);
// The largest text of a field type in an export row.
int MaximumTextLength(const FieldDefinition& field);
// What keeps the columns of an export from being a table, before anything is asked of the source: no
// column at all, a column without a name, two of one name (letter case ignored, as SQL names are), and
// with `creating` a column of a type the export makes no column of. Empty when nothing does.
std::string ExportColumnsProblem(const ColumnList& columns, bool creating);

class OdbcConverter {
 public:
  OdbcConverter() = default;
  OdbcConverter(const OdbcConverter&) = delete;
  OdbcConverter& operator=(const OdbcConverter&) = delete;

  // ---- State ----
  // The user id and password of the source, the decryption password of database files and the quote
  // character ('"' with doubleQuotes, else '`').
  void SetOptions(const std::string& userId, const std::string& password, const std::string& decryptPassword,
                  bool doubleQuotes);
  void GetOptions(std::string* userId, std::string* password, std::string* decryptPassword,
                  bool* doubleQuotes) const;
  const std::string& LastError() const { return error_; }
  void SetLastError(std::string text) { error_ = std::move(text); }
  const std::string& LastWarning() const { return warning_; }
  int32_t DbmsKind() const { return kind_; }
  // Test seam: the kind the statements of later operations follow (as a connection would set it).
  void SetDbmsKind(int32_t kind) { kind_ = kind; }
  // Test seam: the kind every later connection takes, whatever the source calls itself (-1: by its name);
  // no Access driver can be had here, so an Access source is another source under this kind.
  void ForceDbmsKind(int32_t kind) { forcedKind_ = kind; }
  const std::string& Source() const { return source_; }
  const std::string& ConnectionInfo() const { return connectionInfo_; }
  char QuoteCharacter() const { return quote_; }

  // ---- Connections ----
  // The connection string for `source` (forgets the harvested connection info when the source changed).
  std::string BuildConnectionString(const std::string& source);
  // Takes "DSN=", "Driver=", "DBQ=" into the connection info and "UID=", "PWD=" into user id and password
  // from a completed connection string.
  void HarvestConnectionString(std::string_view completed);
  // Connects without ever prompting: kResultDone with both handles set, else kResultNoConnection, both
  // handles null and the driver's message in LastError().
  int Connect(SQLHENV* env, SQLHDBC* dbc, const std::string& source);
  // Frees both handles (null afterwards); the SQLFreeEnv result or 0.
  int Disconnect(SQLHENV* env, SQLHDBC* dbc);
  // The last diagnostic record of the handle (1 environment, 2 connection, 3 statement) as the error text;
  // none leaves it empty.
  void RecordDiagnostics(SQLHANDLE handle, SQLSMALLINT handleType);

  // ---- Catalogue ----
  // Data source names, whole, in the driver manager's order; 0.
  int ListDataSources(std::vector<std::string>* names);
  int ReadTables(TableList* tables, SQLHENV env, SQLHDBC dbc);
  int ListTables(TableList* tables, const std::string& source);
  bool TableExistsOn(SQLHENV env, SQLHDBC dbc, const std::string& table);
  bool TableExists(const std::string& source, const std::string& table);
  std::string TypeNameOf(SQLSMALLINT sqlType, SQLHDBC dbc);
  int ReadColumns(ColumnList* columns, const std::string& table, SQLHENV env, SQLHDBC dbc);
  int ListColumns(ColumnList* columns, const std::string& source, const std::string& table);
  // Appends the name between quote characters; a quote character inside the name is doubled.
  void AppendQuoted(std::string& statement, std::string_view name) const;

  // ---- Where clauses ----
  // The user's where clause written for the source on `dbc` and its table (where_clause.h): its names
  // the table's columns in the source's identifier quotes, its texts "?" markers whose values
  // (`written->texts`) are already in the source's narrow form. An empty clause gives an empty text.
  // False with error_ set when the clause is no condition or cannot be written for that source.
  bool WriteWhereClause(SQLHENV env, SQLHDBC dbc, const std::string& table, const std::string& clause,
                        WrittenCondition* written);
  // Binds the texts of a written condition as the parameters of `stmt` from number `first` on; the
  // texts must stay as they are until the statement has run. False with error_ set.
  bool BindWhereTexts(SQLHSTMT stmt, SQLUSMALLINT first, WrittenCondition& written);
  // The most a statement that reads a table may take, in seconds (SQL_ATTR_QUERY_TIMEOUT, for drivers
  // that keep it): a table of at most as many rows as a database holds reads well within it, and a
  // source that holds the read longer (locks, a view that never ends) fails the run instead of
  // holding it with no end.
  static constexpr SQLULEN kReadTimeLimitSeconds = 15 * 60;
  // Test seam: another limit for the reads of later operations.
  void SetReadTimeLimit(SQLULEN seconds) { readTimeLimit_ = seconds; }
  // Test seam: an export reads the database's records through Open, the whole file at once (as it reads
  // a database whose records a password enciphers), rather than a piece at a time from the file.
  void SetExportReadsWhole(bool whole) { exportReadsWhole_ = whole; }
  // Sets the limit on a reading statement.
  void LimitReadTime(SQLHSTMT stmt) const;
  // The sentence that a failed read adds when it ran into the limit.
  std::string ReadTimeLimitText(const std::string& table) const;

  // ---- Database files ----
  // False only when the database refuses the decryption password.
  bool CheckDecryptPassword(CorvalinPDB* db);
  // Stores the password, opens the file and checks it; false when it does not open or refuses it. A
  // file that does not open gives the engine's sentence of why in `openFailure` (left as it is when it
  // opens).
  bool VerifyDecryptPassword(const std::string& path, const std::string& password,
                             std::string* openFailure = nullptr);
  // Opens the database of a table transfer (quiet, exchange text forms, row headers when asked) and
  // checks the decryption password. Null when it does not open or refuses the password: the error then
  // says why, followed by `afterFailure`. What Open read otherwise than the file stores it is added to
  // the warning, a sentence a line.
  std::unique_ptr<CorvalinPDB> OpenTransferDatabase(const std::string& path, bool rowHeader,
                                                    const std::string& afterFailure);

  // ---- Field columns and schema matching ----
  // Appends the column of a field: 0, or 12 (nothing added) for a type without a column; type 0 adds
  // nothing and gives 0. Its name is the field's (`sanitize`: as a column name); with the layout's
  // `names` (FieldColumnNamesOf) a field that another of its name came before takes its own.
  int FieldToColumn(ColumnList* columns, const FieldDefinition& field, int32_t fieldNumber, bool sanitize,
                    const std::vector<std::string>* names = nullptr);
  // The columns of the used fields of a database file (none when it does not open); 0.
  int ListDatabaseFields(ColumnList* columns, const std::string& path, bool rowHeader);
  // 0 match, 10 mismatch (error text), 73 match with the 98-field warning (warning text). `reading`: the
  // table's values go into the fields (an import), where a Float takes a 64-bit integer column (each
  // number is read exactly or refused), which a Float's values would not go into (its fractions).
  int CompareSchema(ColumnList& tableColumns, ColumnList& fieldColumns, bool assign, bool reading = false);
  // A merge sees fields 1-98 of a database: true with the 98-field warning text in LastWarning() when the
  // database's own layout `own` uses field 99 or 100.
  bool WarnOfUnmergedFields(const DbInfoRecord& own);

  // ---- Import ----
  // Modes: 0 new database replacing the file, 1 append, 2 replace the records. Result as ExchangeResult.
  // A new database made without row headers (not a merge) from a table that this tool exported takes
  // the fields the export wrote (kept beside the merge snapshots, written_columns.h) for the columns
  // whose names and SQL type families are still those written: a Pop-Up with its list and default, a
  // Float with its decimals, a Text with its length. A column with a value such a field would not keep
  // (a text longer than the Text, one that a full popup list has no item for) takes the import's rules
  // as every other column does, and the table is read again.
  // What an import or a merge reads from where into what, given with the call.
  struct TableRequest {
    const std::string& databaseName;
    const std::string& databasePath;
    const std::string& source;
    const std::string& table;
    const std::string& whereClause;
    int mode = 0;               // 0-2 as above; 3-5 a merge of all, selected or mapped columns
    bool fetchColumns = false;  // the table's columns are read from the source (else `columns` names them)
    bool rowHeader = false;     // the table has (or gets) the row-header columns: a merge
    bool useFilter = false;     // a merge takes only the records in the database's filter
  };
  // `columns` and `fields` are the table's columns and the fields they go into (filled as read).
  int ImportTable(const TableRequest& request, ColumnList& columns, ColumnList& fields);
  int ImportAllColumns(const std::string& databaseName, const std::string& databasePath, const std::string& source,
                       const std::string& table, const std::string& whereClause, int mode);
  int ImportSelectedColumns(const std::string& databaseName, const std::string& databasePath,
                            const std::string& source, const std::string& table, const ColumnList& selected,
                            const std::string& whereClause, int mode);
  int ImportMappedColumns(const std::string& databaseName, const std::string& databasePath,
                          const std::string& source, const std::string& table, const ColumnPairList& pairs,
                          const std::string& whereClause, int mode);
  // Binds one column to the next column number; 0, 12 (binary or interval) or 13 (other unsupported).
  int BindColumnBuffer(SQLHSTMT stmt, SQLUSMALLINT* columnNumber, ColumnBinding& binding);
  // Binds the columns of `stmt` for blocks of rows where the source reads them so: the rows of a block
  // (1: one row a fetch, the bindings as they were).
  SQLULEN BindRowBlocks(SQLHDBC dbc, SQLHSTMT stmt, ColumnBindingList& bindings);
  // The text of the fetched value into the row's slot(s) of the binding's field(s). With storeValues (a
  // target with the SQL text form on) an integer into an Integer field, and a date or time into a Date
  // or Time field, go into the slot as the bytes the field stores (RowTexts::SetValue), the same bytes
  // their texts give, without a text made and read back.
  // What the texts lost is noted in `losses` (none: not noted).
  struct ReadTextLosses;
  void ColumnValueText(const DbInfoRecord& layout, RowTexts& row, const ColumnBinding& binding,
                       bool storeValues = false, ReadTextLosses* losses = nullptr);
  static void FreeRowTexts(RowTexts& row);
  void PutNumberValue(const DbInfoRecord& layout, RowTexts& row, const ColumnBinding& binding, const uint8_t* p,
                      bool storeValues, ReadTextLosses* losses);
  void PutDateTimeText(const DbInfoRecord& layout, RowTexts& row, const ColumnBinding& binding, bool storeValues,
                       ReadTextLosses* losses);

  // Row-header preparation of a table (used by the merge).
  int AddRowIdColumn(SQLHENV env, SQLHDBC dbc, const std::string& table);
  // An index on the row-header id column of a table the tool made or gave the row headers, so that a
  // merge finds each row without reading the table; a source that makes no indexes is left as it is.
  // `whenMissing`: only when the source's catalogue shows no index (or key) on the column.
  void IndexRowIds(SQLHENV env, SQLHDBC dbc, const std::string& table, bool whenMissing = false);
  // Turns auto-commit off where the source has transactions: true when the statements that follow
  // need a commit.
  bool BeginTransaction(SQLHDBC dbc);
  // The reading of a table with a user's where clause runs in a read-only transaction where the source
  // has them: whatever the clause calls can change nothing. False with error_ set when PostgreSQL does
  // not take the read-only mode (the read must not run then). EndReadOnlyRead ends the transaction
  // (nothing to keep) and turns auto-commit on again.
  bool BeginReadOnlyRead(SQLHDBC dbc, bool* begun);
  static void EndReadOnlyRead(SQLHDBC dbc);
  int AddRowInfoColumn(SQLHENV env, SQLHDBC dbc, const std::string& table);
  static bool HasRowIdColumn(const ColumnList& columns);
  static bool HasRowInfoColumn(const ColumnList& columns);
  void FillRowHeadersBySetPos(SQLHENV env, SQLHDBC dbc, const std::string& table, const std::string& databasePath);
  void FillRowHeadersByCursorName(SQLHENV env, SQLHDBC dbc, const std::string& table,
                                  const std::string& databasePath);
  void FillRowHeadersByRowId(SQLHENV env, SQLHDBC dbc, const std::string& table, const std::string& databasePath);

  // ---- Merge ----
  // A database file that opens with a table that does not exist: the export that makes the table with the
  // row headers, then the snapshot. Otherwise the merge (a database path without a file is built from the
  // table). The result of the export or the import (70: the merge failed).
  int MergeTable(const std::string& databaseName, const std::string& databasePath, const std::string& source,
                 const std::string& table, const ColumnList& selected, const ColumnPairList& pairs, bool useFilters,
                 const std::string& whereClause);
  // Whether the rows of an existing table can be told apart from the database's records: a table
  // without the row-header id column that has rows, merged with a database that has records, would get
  // every record beside its rows and the database every row beside its records. False (error set) then.
  bool TableRowsCanBeMatched(const std::string& databasePath, SQLHENV env, SQLHDBC dbc, const std::string& table);
  int MergeAllColumns(const std::string& databaseName, const std::string& databasePath, const std::string& source,
                      const std::string& table, bool useFilters, const std::string& whereClause);
  int MergeSelectedColumns(const std::string& databaseName, const std::string& databasePath,
                           const std::string& source, const std::string& table, bool useFilters,
                           const std::string& whereClause, const ColumnList& selected);
  int MergeMappedColumns(const std::string& databaseName, const std::string& databasePath, const std::string& source,
                         const std::string& table, bool useFilters, const std::string& whereClause,
                         const ColumnPairList& pairs);

  // ---- Export ----
  // Modes: 0 drop and create, 1 append (schema must match), 2 delete the rows (schema must match).
  // What an export writes from where into what, given with the call.
  struct ExportRequest {
    const std::string& databasePath;
    const std::string& source;
    const std::string& table;
    int mode;  // 0 replace the table, 1 append, 2 replace the rows
    bool useFilters;
    const ColumnList& selected;  // the fields written (none: all), or
    const ColumnPairList& pairs;  // the fields and the columns they go into
    bool rowHeader = false;  // the first export of a merge
  };
  int ExportTable(const ExportRequest& request);
  int ExportAllColumns(const std::string& databasePath, const std::string& source, const std::string& table,
                       int mode, bool useFilters);
  int ExportSelectedColumns(const std::string& databasePath, const std::string& source, const std::string& table,
                            int mode, bool useFilters, const ColumnList& selected);
  int ExportMappedColumns(const std::string& databasePath, const std::string& source, const std::string& table,
                          int mode, bool useFilters, const ColumnPairList& pairs);
  // The CREATE TABLE text of the columns, and the statement run: 0 or 27.
  std::string CreateTableStatement(SQLHDBC dbc, const std::string& table, const ColumnList& columns);
  int CreateTable(SQLHENV env, SQLHDBC dbc, const std::string& table, const ColumnList& columns);
  // Runs one statement and commits it: 0 done, else the failing step's code with its message.
  int ExecuteAndCommit(SQLHENV env, SQLHDBC dbc, const std::string& statement);
  // The INSERT of `rows` rows at a time: one list of parameter markers per row.
  std::string BuildInsertStatement(const std::string& table, const ColumnList& columns, size_t rows = 1) const;
  // Binds the INSERT's parameters; with `rows` above 1 as arrays of that many rows (column-wise).
  int BindInsertParameters(SQLHSTMT stmt, const ColumnList& columns, InsertParameterList* parameters,
                           const DbInfoRecord& layout, size_t rows = 1);
  // Binds the parameters of an INSERT of `rows` rows (BuildInsertStatement's) to the first `rows` slots
  // of the arrays that BindInsertParameters made: row r's values are the parameters of its list.
  int BindStatementRows(SQLHSTMT stmt, const InsertParameterList& parameters, size_t rows);
  // The rows of one INSERT of several rows to the source (1: a row to each INSERT): PostgreSQL and
  // SQLite, inside a transaction, as many rows as keep within the source's parameters of a statement.
  size_t StatementRows(SQLHDBC dbc, const ColumnList& columns, bool transaction);
  // The values of a row: into each parameter's slot `slot` of its arrays (value and indicator), or with
  // kNoSlot into its one-row buffer and indicator. A text longer than its column takes is cut to it and
  // counted for CutValuesWarning.
  // A text with a character the source's narrow texts have no form for is refused: kResultInsert, with
  // LastError naming the column and the character (the caller adds the record), nothing put.
  int FillInsertParameters(const ColumnList& columns, InsertParameterList& parameters, const RowTexts& row,
                           const DbInfoRecord& layout, size_t slot = kNoSlot);
  // The rows an export sends in one parameter array on `stmt` (1: a row at a time). Arrays go only to
  // sources known to take them whole (PostgreSQL, SQLite) inside a transaction, at most as many rows as
  // fit in a few megabytes of parameter buffers of `columns`.
  size_t ParameterArrayRows(SQLHDBC dbc, SQLHSTMT stmt, const ColumnList& columns, bool transaction);
  // Renames a table of the source (ALTER TABLE ... RENAME TO, sp_rename on SQL Server); nothing committed
  // here. False with the source's message.
  bool RenameTable(SQLHDBC dbc, const std::string& from, const std::string& to);
  // The ADO connection text of the Access file behind the connection info; no other effect here.
  std::string AdjustAccessTable(const std::string& table);

 private:
  std::string source_;
  std::string connectionInfo_;
  std::string userId_;
  std::string password_;
  std::string error_;
  std::string warning_;
  // The text of the export's current value, as Windows-1252 and as UTF-8 (kept from value to value).
  std::string exportText_;
  std::string exportUtf8_;
  // The columns of the export's table that cut texts longer than they take: name, characters kept, values.
  struct CutColumn {
    std::string name;
    size_t kept = 0;
    uint32_t values = 0;
  };
  std::vector<CutColumn> cutColumns_;
  // A text value of column `c` into `out`, a parameter's buffer or slot of `bufferSize` bytes
  // (FillInsertParameters), cut to what the column takes (at most `largest` characters when that is above
  // 0) and counted in cutColumns_ when longer. False (error_ says why) for a text the source cannot take.
  bool PutText(const ColumnInfo& c, SQLSMALLINT cType, size_t bufferSize, std::string_view text, int largest,
               char* out);
  // The warning that names each column of cutColumns_; empty when no text was cut.
  std::string CutValuesWarning() const;
  // Characters of the rows read that Windows-1252 has no form for: each became kReplacementCharacter,
  // counted and listed (row, column) in the run's warning (ReadTextLosses).
  static constexpr char kReplacementCharacter = '?';
  static constexpr size_t kListedReplacements = 50;
  // One reading of ImportTable: kReadAgain when a column must take the import's rules (its name then
  // in the readings' plainColumns) and the table is to be read again.
  static constexpr int kReadAgain = -1;
  // What the readings of one ImportTable carry from one to the next.
  struct ImportReadings {
    std::vector<std::string> plainColumns;  // the columns that take the import's rules
    bool again = false;                     // a reading after the first (a stop asked for stays asked for)
  };
  // The runs of an import and of an export, their steps as methods (odbc_import.cpp, odbc_export.cpp).
  class TableRun;
  class ExportRun;
  int ImportTableOnce(const TableRequest& request, ColumnList& columns, ColumnList& fields, ImportReadings& readings);
 public:
  // What a run notes of the texts it reads: the characters that became kReplacementCharacter, counted
  // and listed (row, column), and a stored text cut to its column. A merge's reading keeps its
  // replacements by image record and row slot instead, reported for those that the merge puts into the
  // database (MergeTextLosses). The image record of a row is not its row number: the image keeps only
  // the rows the merge looks at again.
  struct ReadTextLosses {
    int row = 0;                 // the row being read (from 1), for the list
    uint32_t imageRow = 0;       // its image record (a merge)
    int slot = -1;               // the field the value being read goes to
    MergeTextLosses* merge = nullptr;
    std::map<std::pair<uint32_t, int>, std::pair<size_t, std::string>> byPlace;  // a merge's
    size_t count = 0;
    std::vector<std::string> listed;
    // A value a Float or Integer field cannot hold: the sentence that names it (the run stops there).
    std::string refused;
    // Numbers with more digits than a Float field keeps, rounded: how many, and the first places.
    size_t rounded = 0;
    std::vector<std::string> roundedListed;
    // Times with a fraction of a second, which a Time field does not keep: how many, and the first places.
    size_t fractions = 0;
    std::vector<std::string> fractionsListed;
    // Texts longer than their Text or DB Popup field keeps, stored cut to it: how many, and the first places.
    size_t cutTexts = 0;
    std::vector<std::string> cutTextsListed;
    void Note(const std::string& column, const Cp1252Losses& losses);
    // Adds the rounded numbers, the times stored without their fractions of a second and the texts cut to
    // their fields to `warning` and counts again: true when there was any.
    bool ReportRounded(std::string& warning);
    // Adds what became kReplacementCharacter to `warning` and counts again: true when there was any.
    bool Report(std::string& warning);
  };
  // ---- Texts of the source ----
  // Whether the source takes and gives texts as wide characters (SQL_C_WCHAR; found at connecting by
  // asking it for one), and whether its narrow texts are UTF-8 (every wide-capable source, and a
  // PostgreSQL connection whose client_encoding is UTF8); otherwise narrow texts are Windows-1252 bytes,
  // as a ConnSettings that sets that code page asks.
  bool WideTexts() const { return wide_; }
  bool NarrowUtf8() const { return narrowUtf8_; }
  // A narrow text of the source as the database's Windows-1252: a text that is valid UTF-8 (and not
  // plain ASCII) is read as UTF-8, any other as Windows-1252 bytes. Characters without a Windows-1252
  // form become kReplacementCharacter, counted for `column` of the current row in `losses`.
  std::string NarrowSourceText(std::string_view bytes, const std::string& column, ReadTextLosses* losses = nullptr);
  // A name (of a table, a column) the source gave as a narrow text, as the tool keeps names: UTF-8 (a
  // text that is not valid UTF-8 is read as Windows-1252).
  static std::string SourceName(std::string_view bytes);
  // A wide text of the source as Windows-1252, counted as above.
  std::string WideSourceText(std::u16string_view text, const std::string& column, ReadTextLosses* losses = nullptr);
  // A value of the database (Windows-1252) as the source's narrow text.
  std::string NarrowForSource(std::string_view cp1252) const;
  // A name or a statement (the tool's UTF-8) as the source's narrow text.
  std::string NarrowNameForSource(std::string_view utf8) const;
  // SQLExecDirect / SQLPrepare of a statement text (UTF-8, as the tool's names and where clauses are) in
  // the source's form: wide when the source takes wide texts.
  SQLRETURN ExecDirectText(SQLHSTMT stmt, std::string_view sql) const { return SendStatementText(stmt, sql, false); }
  SQLRETURN PrepareText(SQLHSTMT stmt, std::string_view sql) const { return SendStatementText(stmt, sql, true); }

 private:
  void ProbeSourceTexts(SQLHDBC dbc);
  SQLRETURN SendStatementText(SQLHSTMT stmt, std::string_view sql, bool prepare) const;
  bool wide_ = false;
  bool narrowUtf8_ = false;
  // Narrow texts are ISO 8859-1 (a PostgreSQL connection whose client_encoding is LATIN1): the
  // Windows-1252 characters of 0x80-0x9F (the euro sign, curly quotes, ...) have no form in them.
  bool narrowLatin1_ = false;
  // Whether values are read as the source's narrow texts although it gives wide ones: SQLite keeps
  // whatever bytes were written into a text column (older exports wrote Windows-1252) and its driver
  // drops the bytes that are no UTF-8 from wide texts; its narrow texts are the bytes as stored, which
  // NarrowSourceText reads as UTF-8 or, where they are none, as Windows-1252.
  bool readsStoredBytes_ = false;
  // Whether a GUID column is read as its 16 bytes and written as the lower-case text PostgreSQL gives
  // ("4b0c1e7e-3a4f-..."): its driver hands out the text in capitals. Elsewhere the driver's text.
  bool guidsAsValues_ = false;
  // Whether an export's text parameters go as wide characters: where the source takes them, except into
  // SQLite, which stores the UTF-8 of a narrow text as it is given (its driver would make that UTF-8 of
  // every wide text again, with an allocation for each value).
  bool WideParameters() const { return wide_ && !readsStoredBytes_; }
  // Whether an export's dates and times go as the texts SQLite keeps ("2024-03-05", "09:05:03",
  // "2024-03-05 09:05:03.000"), which its driver would otherwise make of each value with a printf: a
  // SQLite connection that says its dates are not turned into day numbers (JDConv).
  bool datesAsText_ = false;
  // Whether a column's values may be of any type whatever the column's type (SQLite): its numbers are
  // read as the texts the source keeps, so that the import judges them itself (SQLite's driver hands a
  // 32-bit integer the low bits of a larger one, the whole part of 1.5, and 16 for the text "0x10").
  bool typelessColumns_ = false;
  std::string decryptPassword_;
  // The database file as the first export of a merge read it (held open), for the pair's snapshot.
  std::unique_ptr<ReadableFile> exportedFile_;
  // A merge's hold on its database file, taken before the file is first read and kept until the merge
  // ends: the import of the merge works under it instead of taking one of its own.
  std::unique_ptr<FileLock> mergeHold_;
  bool exportReadsWhole_ = false;
  int32_t kind_ = kDbmsOther;
  int32_t forcedKind_ = -1;
  char quote_ = '"';
  SQLULEN readTimeLimit_ = kReadTimeLimitSeconds;
};

}  // namespace corvalin::exchange
