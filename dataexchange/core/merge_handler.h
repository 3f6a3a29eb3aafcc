// The row-level side of a two-way merge: the merge decides record by record what must change in the
// table and says it through MergeCallbacks; OdbcMergeHandler does it with one SQL statement per call on
// a connection of its own. Rows are found by their "rhdrid_" text.
//
// Inside the merge's transaction on SQLite and PostgreSQL, UPDATEs and INSERTs are gathered by their
// statement text and sent in parameter arrays: before any other statement, before a second change of
// a row already waiting, and at CommitRows. Where SQLite runs UPDATE ... FROM, each group goes as
// statements of many rows instead (the values of an UPDATE's rows in a VALUES list joined to the table
// by "rhdrid_"; an INSERT with one list of values a row), still every value a bound parameter. A failed
// array or statement fails the merge, whose transaction is then rolled back whole; elsewhere each call
// runs its statement at once.
//
// Every value from a record goes into a statement as a bound parameter of the column's type (a text
// mapped onto an INTEGER column is read as its leading number, a date text becomes a date); an empty
// value is written as null.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "odbc_converter.h"

namespace corvalin {
class CorvalinPDB;
}

namespace corvalin::exchange {

// What the merge asks of the table. The database object is the merged database or the table image,
// both in row-header mode ("rhdrid_" at exposed position 0, "rhdrinfo_" at 1, field j at j + 2).
class MergeCallbacks {
 public:
  // Sets the row's columns (only the row header with headerOnly): true when the statement ran.
  virtual bool UpdateRow(CorvalinPDB* db, uint32_t record, bool headerOnly) = 0;
  virtual bool DeleteRow(CorvalinPDB* db, uint32_t record) = 0;
  virtual bool WriteRow(CorvalinPDB* db, uint32_t record) = 0;
  // Gives the rows that hold the record's values but no row header the record's header; *found when
  // one did. Always true: a failed search only leaves *found false.
  virtual bool FindRow(CorvalinPDB* db, uint32_t record, bool* found) = 0;
  // FindRow comparing every column but those of `skipped` (database field numbers: texts whose
  // characters the image could not hold, so that the row is found by its other values).
  virtual bool FindRowExcept(CorvalinPDB* db, uint32_t record, bool* found, const std::vector<int>& skipped) {
    (void)skipped;
    return FindRow(db, record, found);
  }
  // Deletes the rows without a row id (within the where clause); true when the statement ran.
  virtual bool DeleteUnsyncedRows(bool onlyWithoutId) = 0;
  // Whether the table holds the record's row outside what the merge read (a where clause): the merge
  // asks before it takes a record missing from the table image as deleted there or as new. The default,
  // for a table read whole, is that the image shows every row.
  virtual bool RowExists(CorvalinPDB* db, uint32_t record) {
    (void)db;
    (void)record;
    return false;
  }
  // Sets the row's header and the columns of `fields` (database field numbers) alone: true when the
  // statement ran. The default sets every column, or the header alone for an empty list.
  virtual bool UpdateColumns(CorvalinPDB* db, uint32_t record, const std::vector<int>& fields) {
    return UpdateRow(db, record, fields.empty());
  }
  // Makes the table's changes of this merge lasting; asked once every change is made, before the
  // database is saved. False (nothing saved then) when they could not be.
  virtual bool CommitRows() { return true; }

 protected:
  ~MergeCallbacks() = default;
};

// One parameter of a merge statement: its value in the C form the binding names.
struct MergeParameter {
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN size = 0;
  std::vector<char> buffer;  // the value (a terminated text for SQL_C_CHAR)
  SQLLEN indicator = 0;      // SQL_NTS, a length, or SQL_NULL_DATA
  bool narrowed = false;     // a text already in the source's narrow character set
};

// What a statement of the handler was: its text and its parameters as texts ("NULL" for a null).
struct RecordedStatement {
  std::string text;
  std::vector<std::string> parameters;
};

class OdbcMergeHandler : public MergeCallbacks {
 public:
  // Connects to `source` with the converter's options (a failed connection makes every statement
  // fail). `columns` are the table's columns with the exposed position each one is bound to
  // (fieldIndex, and secondFieldIndex for the Time field of a timestamp column).
  OdbcMergeHandler(OdbcConverter& converter, const std::string& source, const std::string& table,
                   const ColumnList& columns, const std::string& whereClause);
  // The same with the column bindings of an import.
  OdbcMergeHandler(OdbcConverter& converter, const std::string& source, const std::string& table,
                   const ColumnBindingList& bindings, const std::string& whereClause);
  // The same on the caller's open connection (in auto-commit), which the handler leaves open and in
  // auto-commit: a merge writes the table on the connection that read it.
  OdbcMergeHandler(OdbcConverter& converter, SQLHENV env, SQLHDBC dbc, const std::string& table,
                   const ColumnBindingList& bindings, const std::string& whereClause);
  virtual ~OdbcMergeHandler();
  OdbcMergeHandler(const OdbcMergeHandler&) = delete;
  OdbcMergeHandler& operator=(const OdbcMergeHandler&) = delete;

  bool UpdateRow(CorvalinPDB* db, uint32_t record, bool headerOnly) override;
  bool UpdateColumns(CorvalinPDB* db, uint32_t record, const std::vector<int>& fields) override;
  bool DeleteRow(CorvalinPDB* db, uint32_t record) override;
  bool WriteRow(CorvalinPDB* db, uint32_t record) override;
  bool FindRow(CorvalinPDB* db, uint32_t record, bool* found) override;
  bool FindRowExcept(CorvalinPDB* db, uint32_t record, bool* found, const std::vector<int>& skipped) override;
  bool DeleteUnsyncedRows(bool onlyWithoutId) override;
  // With a where clause: a count of the rows with the record's "rhdrid_", whatever the clause; a failed
  // count says the row exists (the record is then left alone). Without one: false, no statement.
  bool RowExists(CorvalinPDB* db, uint32_t record) override;

  // Test seam: every statement run is appended here (null: nothing recorded), an UPDATE or INSERT
  // gathered for an array when it is asked for.
  void RecordStatements(std::vector<RecordedStatement>* log) { log_ = log; }
  bool Connected() const { return dbc_ != nullptr; }
  // Whether UPDATEs and INSERTs wait to be sent in parameter arrays (see above).
  bool SendsArrays() const { return arrays_; }
  // Whether they go as statements of many rows (SQLite with UPDATE ... FROM) instead.
  bool SendsManyRows() const { return manyRows_; }
  // The table's changes go in one transaction where the source has transactions: committed here (later
  // statements start the next one), rolled back when the handler goes without a commit (a merge that
  // failed leaves the table as it was).
  bool CommitRows() override;

 private:
  enum class Use { Update, Write, Find };
  struct Assignment {
    std::string column;     // quoted name
    bool isNull = false;    // written as null
    bool orNull = false;    // looked for (Use::Find): the record holds no value, which a row's NULL holds too
    MergeParameter value;
  };

  // After connecting: whether the handler sends arrays, and the source's room for the transaction.
  void Prepare();
  // The column of exposed position p (null when none), and the position its paired Time field takes.
  const ColumnInfo* ColumnAt(int p) const;
  // The values of the record's used positions [from, to], in position order.
  std::vector<Assignment> Values(CorvalinPDB* db, uint32_t record, int from, int to, Use use, std::string* id,
                                 std::string* info);
  // Sends what waits, then runs the statement.
  bool Run(const std::string& text, std::vector<MergeParameter>& parameters, int32_t* count = nullptr);
  // A statement's form for many rows: head, the tuple of parameters once per row (", " between them),
  // tail. Empty: the statement goes in arrays only.
  struct ManyRows {
    std::string head;
    std::string tuple;
    std::string tail;
  };
  // An UPDATE or INSERT of the row `id`: gathered for an array (or a many-row statement) where the
  // handler sends arrays, else run.
  bool Gather(const std::string& text, std::vector<MergeParameter>& parameters, const std::string& id,
              const ManyRows& many);
  // Sends every gathered statement, in arrays of one statement text each, once a group sent aside went
  // in; true when all went in. The gathered statements are gone either way.
  bool SendGathered();
  // Sends the gathered statements on another thread while the merge goes on, once the group sent aside
  // before went in; false (and the gathered statements gone) when that one failed.
  bool SendAside();
  // Waits for the group sent aside: false when it failed (the converter's error tells why).
  bool SentAside();
  bool SendArray(SQLHSTMT stmt, std::vector<std::vector<MergeParameter>>& rows, size_t from, size_t to);
  struct Gathered;
  std::vector<Gathered> TakeGathered();
  bool SendGroups(std::vector<Gathered>& groups);
  // Rows [from, to) of a group as one statement of many rows.
  bool SendManyRows(Gathered& g, size_t from, size_t to);
  void Log(const std::string& text, const std::vector<MergeParameter>& parameters);
  // The statement prepared for `text` (prepared now when it is new), null when that failed.
  SQLHSTMT Prepared(const std::string& text);
  bool Execute(SQLHSTMT stmt, std::vector<MergeParameter>& parameters, int32_t* count);

  OdbcConverter& converter_;
  std::string source_;
  std::string table_;
  ColumnList columns_;
  std::string where_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  bool ownsConnection_ = true;  // false: the caller's connection, left open
  bool transaction_ = false;
  std::map<std::string, SQLHSTMT> prepared_;  // the statements run so far, by their text
  bool arrays_ = false;
  struct Gathered {
    std::string text;
    ManyRows many;
    std::vector<std::vector<MergeParameter>> rows;
  };
  bool manyRows_ = false;   // groups go as statements of many rows (SQLite with UPDATE ... FROM)
  std::string rowsAlias_;   // the name of those rows in an UPDATE
  std::vector<Gathered> gathered_;             // in the order of their first statement
  std::map<std::string, size_t> gatheredAt_;  // statement text -> its place in gathered_
  std::set<std::string> gatheredIds_;         // the rows they change
  size_t gatheredRows_ = 0;
  // The group sent aside and the thread that sends it: nothing else uses the connection meanwhile.
  std::vector<Gathered> aside_;
  std::jthread sending_;
  bool asideFailed_ = false;
  std::vector<RecordedStatement>* log_ = nullptr;
  const std::set<int>* onlyPositions_ = nullptr;  // UpdateColumns: the exposed positions it sets
  const std::set<int>* skipPositions_ = nullptr;  // FindRowExcept: the exposed positions it leaves out
};

// The value a record text gives a parameter of a column of SQL type `sqlType` (shared by the handler's
// statements and its tests). `timeText` is the paired Time field's text of a timestamp column (null
// when there is none); `fieldType` is the type of the text's field. An empty result text or
// "no date"/"No Time" give null for UPDATE and INSERT; FindRow follows its own rules (0, '').
MergeParameter MergeParameterOf(const std::string& text, const std::string* timeText, int32_t fieldType,
                                const ColumnInfo& column, int use, bool* isNull);

}  // namespace corvalin::exchange
