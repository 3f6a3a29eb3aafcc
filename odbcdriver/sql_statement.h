// SqlStatement: a statement of the driver's SQL dialect, as a result set. It holds the client's text,
// the lexer's scan state and what the parser makes of the text: the statement kind, the table, the
// result columns with their values, the WHERE condition as a postfix list of tokens and the sort keys.
//
// The dialect: SELECT, INSERT, UPDATE and DELETE over one table. Column names are resolved while
// lexing through the column-name map, which the table's opening fills (OpenTable, defined by the kind of
// statement that knows where tables live); that is why a SELECT list is read twice, once to find FROM
// and once, after the table is open, to build the result columns.
//
// Texts are bytes: keywords fold ASCII letters only, bytes of 0x80 and above are never name characters
// (inside quotes they are data, passed unchanged), numbers are read the same in every locale. Every
// refusal is a diagnostic 42000 posted on the statement; the parse stops at the first one.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result_set.h"
#include "sql_value.h"

namespace corvalin {
struct RecordEntry;
}  // namespace corvalin

namespace corvalin::odbc {

// Token codes. 23 to 30 are the comparison range.
enum SqlTokenCode : int32_t {
  kTokError = -2,
  kTokEnd = -1,
  kTokNull = 0,
  kTokName = 1,
  kTokStar = 2,
  kTokSelect = 3,
  kTokFrom = 4,
  kTokWhere = 5,
  kTokOrder = 6,
  kTokBy = 7,
  kTokAsc = 8,
  kTokDesc = 9,
  kTokUpdate = 10,
  kTokSet = 11,
  kTokInsert = 12,
  kTokInto = 13,
  kTokValues = 14,
  kTokDelete = 15,
  kTokAnd = 16,
  kTokOr = 17,
  kTokNot = 18,
  kTokGreater = 23,
  kTokLess = 24,
  kTokGreaterEqual = 25,
  kTokLessEqual = 26,
  kTokBetween = 27,
  kTokIs = 28,
  kTokEqual = 29,
  kTokNotEqual = 30,
  kTokOpenBracket = 31,
  kTokCloseBracket = 32,
  kTokComma = 33,
  kTokDot = 34,
  kTokValue = 35,
  kTokOpenBrace = 36,
  kTokCloseBrace = 37,
};

// One token. The value is set for kTokValue only: a constant (VARCHAR, INTEGER or DOUBLE), a column
// reference (no type, length kReference, the column number) or a parameter marker (no type, length
// kReference, -n for the n-th marker of the text).
struct SqlToken {
  int32_t code = kTokEnd;
  SqlValue value;

  bool IsColumnReference() const {
    return code == kTokValue && value.Length() == SqlValue::kReference && value.IntegerData() >= 1;
  }
  bool IsParameter() const {
    return code == kTokValue && value.Length() == SqlValue::kReference && value.IntegerData() < 0;
  }
};

// Statement kinds.
enum SqlStatementKind : int16_t {
  kStatementSelect = 0,
  kStatementUpdate = 2,
  kStatementDelete = 3,
  kStatementInsert = 4,
};

class SqlStatement : public ResultSet {
 public:
  explicit SqlStatement(CODBCConnection* connection = nullptr) : ResultSet(connection) {}
  ~SqlStatement() override;

  // A text column is described as a wide one (SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR) unless the
  // connection keeps the raw Windows-1252 bytes: clients then fetch it as wide characters, which no
  // character set of theirs can get wrong (the driver still gives SQL_C_CHAR as UTF-8).
  SQLSMALLINT DescribedType(const ResultColumn& column) const override;

  // Parses `text` (the statement keeps its own copy). 0 when no diagnostic is pending afterwards, else
  // -1; what was built up to the first diagnostic stays (for describing), but a refused text never runs.
  int Prepare(std::string_view text);
  // Before Prepare: the byte that stands in the text for characters Windows-1252 has no form for (0 for
  // none) and the first such character; a quoted text holding the marker carries that character
  // (SqlValue::UnstorableCharacter).
  void SetUnstorableMarker(char marker, char32_t character) {
    unstorableMarker_ = marker;
    unstorableCharacter_ = character;
  }
  // Before Prepare, when the text had characters Windows-1252 has no form for: the client's text in
  // UTF-8, of which each byte of the Windows-1252 text stands for one character.
  void SetClientText(std::string utf8) { clientText_ = std::move(utf8); }
  // The file name a table name of the text stands for, as the file system spells it (UTF-8): the table
  // name the text gave spelled as the client wrote it, so that a name with characters Windows-1252
  // has no form for ("日本") names its file; any other name converted from Windows-1252.
  std::string TableFileName(const std::string& name) const;
  // Parses the text from its beginning: true when no diagnostic is pending.
  bool Parse();
  // The next token; the scan position moves past it. Posts at most one diagnostic.
  SqlToken NextToken();

  // Sets the text and puts the scan at its beginning without parsing (the alias and the column-name map
  // stay); NextToken then reads the text token by token.
  void StartScan(std::string_view text);
  void SetTableAlias(std::string alias) { tableAlias_ = std::move(alias); }

  // The deepest nesting of brackets a condition may have; a deeper one is refused with 42000 (10057).
  static constexpr int kMaxBracketDepth = 32;

  // An UPDATE, DELETE or INSERT has no result columns for the application: its SET or VALUES list is
  // what it writes, not what it returns, and its rows are only counted (SQLRowCount).
  bool HasResultColumns() const override { return kind_ == kStatementSelect; }

  // The number of parameter markers of the text.
  int ParameterCount() const override { return parameterCounter_; }
  // The column that marker `index` (from 0) is the value of in an UPDATE's SET or an INSERT's VALUES.
  std::string ParameterFieldName(int index) const override;

  // ---- Execution ----

  // Runs the prepared statement with `count` parameter values (copied): frees the previous rows, reads
  // the table again when its file changed, appends a row for every record
  // that passes the condition (one row without a record for INSERT), sorts by the ORDER BY keys and has
  // the rows' changes applied. SQL_SUCCESS, or SQL_ERROR with the diagnostic pending (rows made before a
  // faulty condition was found stay until the next run). A text that Prepare refused does not run:
  // HY010 (10005).
  SQLRETURN Execute(const SqlValue* parameters, int count) override;
  // An INSERT, UPDATE or DELETE run once for each row of parameter values as one change: the file is
  // held and read once, each row's change is made in memory, and the file is written once at the end.
  // All or nothing: a row that is refused (its diagnostic posted) stops the statement and nothing is
  // written; its result is SQL_ERROR and the rows after it keep SQL_NO_DATA (not run); a failed write
  // makes every row's result SQL_ERROR. A SELECT takes no array: HYC00 (10077). SQLRowCount then gives the records all rows
  // changed.
  SQLRETURN ExecuteRows(const std::vector<std::vector<SqlValue>>& parameterRows,
                        std::vector<SQLRETURN>* results) override;
  SQLRETURN RowCount(SQLLEN* count) override;
  // The value of result column `column` in row `row`: a constant of the select list itself, a parameter
  // value, or the row's cached field value (read on first use, in the field's own SQL type; the bookmark
  // column gives the record index). Null when the row does not exist. Valid until the rows are freed.
  const SqlValue* ValueAt(int row, int column) const override;
  // Frees the rows and their cached values.
  SQLRETURN CloseCursor() override;
  // Moves to the next row. The cursor only goes forward: the cached values of the row it leaves are
  // freed at once (and each block of caches once none of its caches is held by a row any more, in
  // whatever order the rows took them), so that freeing a long result is spread over its fetches rather
  // than falling on the statement that follows on the handle. A row read again later (a change applied
  // to it) takes a new cache.
  SQLRETURN NextRow() override;
  // True when record `record` passes the WHERE condition (an empty one passes everything). A condition
  // list without the operands or values its operators need posts 10031 (42000) and gives false.
  bool EvaluateCondition(int32_t record);
  // The value operand `token` stands for in record `record`: a constant itself, a parameter value
  // itself, or the field value of a column reference read into `scratch` and converted to the column's
  // SQL type; anything else (column 0, a marker without a value) makes `scratch` the record index.
  const SqlValue* ResolveOperand(int32_t record, SqlValue* scratch, const SqlValue& token) const;

  // ---- What the parse made (read by execution and by tests) ----
  int16_t Kind() const { return kind_; }
  const std::string& TableName() const { return tableName_; }
  const std::string& TableAlias() const { return tableAlias_; }
  // The result columns, element 0 the bookmark column.
  const std::vector<ResultColumn>& ColumnList() const { return columns_; }
  const std::vector<SqlToken>& Conditions() const { return conditions_; }
  // One key per ORDER BY element: the result-column index, complemented for descending order.
  const std::vector<int16_t>& SortKeys() const { return sortKeys_; }
  const std::string& LastTokenText() const { return lastText_; }
  // Column names to column numbers (1 = the layout's first field), in ascending byte order of the names.
  const std::map<std::string, int>& ColumnNameMap() const { return columnNames_; }

  // The column number of `name`: an exact match, else the first name in map order equal to it ignoring
  // ASCII letter case; 0 when there is none.
  int LookUpColumn(std::string_view name) const;

 protected:
  // Opens table `name` and fills the column-name map. 0 done; otherwise the diagnostic is posted.
  virtual int OpenTable(const std::string& name) = 0;
  // The field type of column `column` (1-based) of the open table.
  virtual int ColumnFieldType(int column) const = 0;
  // Reads the table's file again: always when forced, otherwise only when the file changed since it was
  // last read (every execution asks). 0 done, else -1 with the diagnostic posted.
  virtual int ReloadDatabase(bool force) = 0;
  // Writes the table back when it changed in memory; 0 done, else -1 with the diagnostic posted.
  virtual int SaveIfModified() = 0;
  // Changes made in memory are not to be written: the table is read again before its next use.
  virtual void ForgetChanges() {}
  // While the rows of an array of parameter rows are applied, ApplyChanges changes the table in memory
  // only (its result 1 when that row cut a text, nothing posted); SaveChanges then writes them all once:
  // 0 done, 1 done with warnings posted, -1 failed with the diagnostic posted. Here: SaveIfModified.
  bool SavingDeferred() const { return savingDeferred_; }
  virtual int SaveChanges() { return SaveIfModified(); }
  // A changing execution holds its table's file from before it is read until it is written back, so
  // that no other writer's change falls in between: 0 held (or nothing to hold), else -1 with the
  // diagnostic posted. The hold ends with ReleaseTable, which every execution calls at its end.
  virtual int HoldTableForChange() { return 0; }
  virtual void ReleaseTable() {}
  // The engine's entry of record `record`; null past the end.
  virtual const corvalin::RecordEntry* RecordEntry(int32_t record) const = 0;
  // The number of records of the table (0 without one).
  virtual int32_t RecordCount() const = 0;
  // Field `field` (0-99) of a record as a value of the field's own SQL type; NULL (no type) when the
  // record or field holds nothing readable. Texts may point into the record without a copy.
  virtual void ReadField(const corvalin::RecordEntry* entry, int field, SqlValue* value) const = 0;
  // The records the table holds but cannot show (enciphered with a password not known), ascending:
  // every execution passes over them and reports them with a warning (01000).
  // What the last reading of the table read otherwise than the file stores it (the engine's sentences,
  // each naming the file), taken once: every execution reports them with a warning each (01000), so
  // that the first statement over a table read anew says them.
  virtual std::vector<std::string> TakeReadWarnings() { return {}; }
  virtual const std::vector<int32_t>& UnreadableRecords() const {
    static const std::vector<int32_t> kNone;
    return kNone;
  }
  // Where fields 0 to count - 1 of a record lie, found in one walk of its values: offsets[k] -1 (and
  // lengths[k] 0) for a field the record holds none of.
  // Here: none is found, so that ReadLocatedField reads each field by itself.
  virtual void LocateFields(const corvalin::RecordEntry* entry, int count, int* offsets, int* lengths) const;
  // ReadField of a field whose place LocateFields found (here: ReadField).
  virtual void ReadLocatedField(const corvalin::RecordEntry* entry, int field, int offset, int length,
                                SqlValue* value) const;
  // Carries out the pending actions of the rows (UPDATE, DELETE, INSERT). 0 done; 1 done with a warning
  // posted; else (negative) the diagnostic is posted and the result is returned.
  virtual int ApplyChanges() = 0;
  // The column size that describes column `column` (1-based) of the open table: here the field type's
  // (its precision where it has one).
  virtual int32_t ColumnSize(int column) const;

  std::map<std::string, int>& MutableColumnNames() { return columnNames_; }

  // The column name of field `field` (0-based): its name in the column-name map, else "PDBField<n>".
  std::string FieldName(int field) const;

  // The one reader of a value a statement gives field `field` (0-based) of type `fieldType`, to store it
  // (INSERT, UPDATE) or to compare the field with it (WHERE). The value becomes the field's SQL type
  // (SqlValue::ConvertWhole): a text is a number only when the whole text is one (a Check-Box also takes
  // "true" and "false"), a double given to a text field the shortest text that reads back as it, a date or a time only in a form Convert reads and only when it exists
  // (IsCalendarDate, IsClockTime). What the reader refuses is refused the same way for both uses, with
  // the field named: 22018 a text that is no number, 22007 a text that is no date or time or one that
  // does not exist, 07006 a value of a type the field cannot take; storing, a number outside the field's
  // range 22003 and one with a fraction for a whole-number field 22001.
  // Comparing, a number the field cannot hold (outside its range, with a fraction) stays the number it is
  // and is compared exactly, a date keeps its time of day and fraction, and a Time's constant is its time
  // of day on 1899-12-30 with its fraction (a Time holds no date). NULL and the values of other field types
  // stay as they are. 0 done; -1 with the diagnostic posted and the value as it was.
  enum class GivenUse { kStore, kCompare };
  int ReadGivenValue(int field, int fieldType, SqlValue* value, GivenUse use);

  // Gives the row's cached values back (their block goes once none of its caches is held); the row
  // reads its fields anew when next asked. Nothing happens for a row without a cache.
  void ReleaseRowCache(ResultRow* row);

 private:
  // Keeps copies of this run's parameter values and hands them to the result set.
  void TakeParameters(const SqlValue* parameters, int count);
  // Appends a row for every record that passes the condition (one row without a record for INSERT) and
  // sorts them; false, with the diagnostic posted, when the condition could not be evaluated.
  bool CollectRows();
  // Reads every constant and parameter value that the condition compares with a field through the
  // field's reader (ReadGivenValue, kCompare), once per execution: false with the diagnostic posted
  // when one is refused.
  bool ReadConditionConstants();
  // The warning (01000) naming the records the execution passed over as unreadable: SQL_SUCCESS_WITH_INFO,
  // or SQL_SUCCESS when there are none.
  SQLRETURN ReportUnreadableRecords();
  // The warnings (01000) of TakeReadWarnings and of ReportUnreadableRecords: SQL_SUCCESS_WITH_INFO when
  // there was one, else SQL_SUCCESS.
  SQLRETURN ReportReading();
  // Diagnostic `message` (42000) at the scan position; returns the error token.
  SqlToken Fail(int message);
  SqlToken NumberToken();
  SqlToken QuotedToken(char quote);
  // Returns true when a qualifier `name` is acceptable (posts 10015 otherwise).
  bool CheckQualifier(std::string_view name);

  SqlToken ParseSelect();
  SqlToken ParseUpdate();
  SqlToken ParseDelete();
  SqlToken ParseInsert();
  // Reads the table name from `token`; true when the statement names a table.
  bool TakeTableName(const SqlToken& token, SqlToken* failure);
  // TakeTableName, then opens that table (its alias is its name) and starts its column list.
  bool OpenNamedTable(const SqlToken& token, SqlToken* failure);
  SqlToken ParseSelectList(size_t start, size_t end);
  SqlToken ParseSelectItem(SqlToken token);
  SqlToken ParseSortList(SqlToken token);
  SqlToken ParseSetList(SqlToken token);
  SqlToken ParseFieldList(SqlToken token);
  SqlToken ParseValuesList(SqlToken token);
  SqlToken ParseOr(SqlToken token);
  SqlToken ParseAnd(SqlToken token);
  SqlToken ParseNot(SqlToken token);
  SqlToken ParseJoined(SqlToken token, int joinCode, SqlToken (SqlStatement::*operand)(SqlToken));
  SqlToken ParsePredicate(SqlToken token);
  // The inside of a bracket (after the opening one): a condition, optionally compared with another.
  SqlToken ParseBracketed(SqlToken token);
  SqlToken ParseOperand(SqlToken token);
  // An ODBC escape ({d '...'}, {t '...'}, {ts '...'}) at `token`: the token of its literal, with the type
  // word and the closing brace read (the literal is read as the field reads a text: the same value in
  // WHERE, SET and VALUES); any other token as it is; the error token when the escape is malformed.
  SqlToken EscapedLiteral(SqlToken token);

  // Result columns.
  void StartColumns();
  ResultColumn& AddColumn(const std::string& name);
  // Appends a result column for table column `column` (named as in the map), with `value` when given.
  void AddTableColumn(int column, const SqlValue* value);
  const std::string& MapName(int column) const;
  SqlValue* StoreValue(const SqlValue& value);
  void Publish() { SetColumns(columns_.data(), static_cast<int>(columns_.size())); }

  // Scan state.
  std::string text_;
  char unstorableMarker_ = 0;
  char32_t unstorableCharacter_ = 0;
  size_t position_ = 0;
  size_t tokenStart_ = 0;
  std::string lastText_;
  bool lastWasQualifier_ = false;
  int parameterCounter_ = 0;
  std::string tableAlias_;
  std::map<std::string, int> columnNames_;

  // What the parse made.
  int16_t kind_ = kStatementSelect;
  std::string tableName_;
  size_t tableNameStart_ = 0;  // where the table name stands in the text
  std::string clientText_;     // SetClientText
  std::vector<ResultColumn> columns_;
  std::deque<std::string> columnNameStore_;  // stable storage behind columns_' names
  std::deque<SqlValue> columnValueStore_;    // and values
  std::vector<SqlToken> conditions_;
  std::vector<int16_t> sortKeys_;
  int bracketDepth_ = 0;  // brackets open while a condition is parsed

  bool accepted_ = false;  // the last Prepare accepted the text

  // Execution: this run's parameter values, and the condition's working state (reused per record).
  std::vector<SqlValue> parameterValues_;
  std::vector<char> conditionStack_;
  // Compare of two operands of a comparison; `rightIndex` is the right operand's place in the condition
  // list, whose constants keep their conversion to the left operand's type.
  int CompareOperands(const SqlValue& left, const SqlValue& right, size_t rightIndex);
  struct ConvertedConstant {
    bool made = false;
    bool ok = false;
    SQLSMALLINT type = 0;
    SqlValue value;
  };
  std::vector<ConvertedConstant> convertedConstants_;
  // The condition's constants and parameter values as their field's reader read them (by place in the
  // condition list; only those the reader changed are set).
  std::vector<SqlValue> readConstants_;
  std::vector<char> constantRead_;
  // The rows' cached values: blocks of kCacheBlockRows rows' worth, handed out on first use. A block
  // counts the caches it handed out that rows still hold, and is freed when none is held any more and
  // it has none left to hand out.
  static constexpr size_t kCacheBlockRows = 128;
  struct CacheBlock {
    std::unique_ptr<SqlValue[]> values;
    size_t taken = 0;  // row caches handed out
    size_t held = 0;   // of those, the ones rows still hold
  };
  SqlValue* NewRowCache(ResultRow* row) const;
  mutable std::vector<CacheBlock> cacheBlocks_;
  SqlValue scratch_[3];
  // The condition's column references: the fields a record's walk must reach (the highest referenced
  // field + 1; 0 before it is worked out, -1 when the condition reads no field) and where they lie in
  // the record being tested.
  int conditionFieldSpan_ = 0;
  // The same for the result columns: the fields of the record whose values are being read (the row
  // fetched) are found in one walk when its first column is read.
  mutable int resultFieldSpan_ = 0;
  mutable const corvalin::RecordEntry* locatedEntry_ = nullptr;
  mutable const uint8_t* locatedImage_ = nullptr;
  mutable int rowOffsets_[100] = {};
  mutable int rowLengths_[100] = {};
  int fieldOffsets_[100] = {};
  int fieldLengths_[100] = {};
  // The operand `token` of the condition for record `record`, whose fields LocateFields found.
  const SqlValue* ConditionOperand(int32_t record, const corvalin::RecordEntry* entry, SqlValue* scratch,
                                   const SqlValue& token) const;
  bool conditionFailed_ = false;
  bool savingDeferred_ = false;
  SQLLEN changedRows_ = -1;  // the records an array of parameter rows changed (-1: the rows held count)
};

}  // namespace corvalin::odbc
