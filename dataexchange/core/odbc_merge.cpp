// The merge driver: the first merge of a database exports it into a new table with the row headers and
// keeps a snapshot; a database path without a file is built from the table by a merge into an empty
// database; later merges import the table into a table image and merge the two.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "odbc_converter.h"
#include "corvalin_pdb.h"
#include "engine_context.h"
#include "file_replace.h"
#include "odbc_handles.h"
#include "row_texts.h"
#include "text_case.h"
#include "tidewell_list.h"
#include "where_clause.h"

namespace corvalin::exchange {

int OdbcConverter::MergeTable(const std::string& databaseName, const std::string& databasePath,
                              const std::string& source, const std::string& table, const ColumnList& selected,
                              const ColumnPairList& pairs, bool useFilters, const std::string& whereClause) {
  // The where clause and the names the snapshot list keeps are checked before anything is made or written.
  std::string why = WhereClauseProblem(whereClause);
  if (why.empty()) why = MergePairProblem(MergeKeyOf(source, table), databasePath);
  if (!why.empty()) {
    error_ = std::move(why);
    return kResultMergeFailed;
  }
  // One connection answers whether the table is there and whether its rows can be matched; it is
  // closed before the export or the import that the merge then runs opens its own.
  RunConnection look(*this);
  bool connected = false, tried = false;
  auto tableExists = [&] {
    if (!tried) connected = Connect(&look.env, &look.dbc, source) == kResultDone;
    tried = true;
    return connected && TableExistsOn(look.env, look.dbc, table);
  };
  auto closeLook = [&] { Disconnect(&look.env, &look.dbc); };
  struct stat facts {};
  if (::stat(databasePath.c_str(), &facts) != 0) {
    // No database file yet: the merge builds it from the table, with every column.
    if (!selected.empty() || !pairs.empty()) {
      error_ = "The Corvalin database \"" + databasePath +
               "\" does not exist: a merge that builds it from the table takes all columns.";
      return kResultMergeFailed;
    }
    const bool exists = tableExists();
    closeLook();
    if (!exists) {
      error_ = "Neither the Corvalin database \"" + databasePath + "\" nor the table \"" + table +
               "\" exists: there is nothing to merge.";
      return kResultMergeFailed;
    }
    ColumnList columns, fields;
    const std::string name = databaseName.empty() ? NewDatabaseName(databasePath) : databaseName;
    return ImportTable({.databaseName = name,
                        .databasePath = databasePath,
                        .source = source,
                        .table = table,
                        .whereClause = whereClause,
                        .mode = 3,
                        .fetchColumns = true,
                        .rowHeader = true},
                       columns, fields);
  }
  // The file is held before it is read, so that no other writer replaces it between the reads of the
  // merge (the check here and the import's); the hold lasts until the merge ends. A file that cannot be
  // held (no such locks there) is read as it is.
  struct HoldEnd {
    std::unique_ptr<FileLock>& hold;
    ~HoldEnd() { hold.reset(); }
  } holdEnd{mergeHold_};
  if (HoldFileForChange(EngineFiles(), databasePath, kDefaultHoldWaitMs, &mergeHold_) == ETIMEDOUT) {
    error_ = "The Corvalin database \"" + databasePath +
             "\" is being written by another program; nothing was changed. Try again later.";
    return kResultMergeFailed;
  }
  // An existing file that does not open is never replaced.
  if (!DatabaseFileOpens(databasePath)) {
    error_ = "The Corvalin database \"" + databasePath + "\" does not open; it was left as it is.";
    return kResultMergeFailed;
  }
  if (!tableExists()) {
    closeLook();
    // The first merge only reads the database (its export keeps the file it read for the snapshot):
    // other writers need not wait for the table to be written.
    mergeHold_.reset();
    // The list of merged pairs must be there to keep this merge's snapshot before the table is made.
    {
      TidewellTableList list;
      if (!list.Load()) {
        error_ = list.LastError() + "\nNothing was changed.";
        return kResultMergeFailed;
      }
    }
    const int result = ExportTable({.databasePath = databasePath,
                                    .source = source,
                                    .table = table,
                                    .mode = 0,
                                    .useFilters = useFilters,
                                    .selected = selected,
                                    .pairs = pairs,
                                    .rowHeader = true});
    const std::unique_ptr<ReadableFile> exported = std::move(exportedFile_);
    if (result == kResultDone || result == kResultWarning) {
      // The snapshot is the file the export read, whatever was saved over it since.
      std::string why = "the database file changed while it was read";
      if (!exported || !SaveMergeSnapshot(*exported, databasePath, MergeKeyOf(source, table), UserRegistry(),
                                          EngineFiles(), &why)) {
        // The table is made; without a snapshot the next merge deletes nothing and inserts what it misses.
        if (!warning_.empty()) warning_ += "\n";
        warning_ += "The snapshot of this merge could not be kept: " + why;
        return kResultWarning;
      }
    }
    return result;
  }
  const bool matched = !connected || TableRowsCanBeMatched(databasePath, look.env, look.dbc, table);
  closeLook();
  if (!matched) return kResultMergeFailed;
  ColumnList columns, fields;
  int mode = 0;
  bool fetchColumns = false;
  {
    if (!pairs.empty()) {
      mode = 5;
      for (const auto& [field, column] : pairs) {
        columns.push_back(column);
        fields.push_back(field);
      }
    } else if (!selected.empty()) {
      mode = 4;
      fields = selected;
      fetchColumns = true;
    } else {
      mode = 3;
      fetchColumns = true;
    }
  }
  return ImportTable({databaseName, databasePath, source, table, whereClause, mode, fetchColumns, true, useFilters},
                     columns, fields);
}

bool OdbcConverter::TableRowsCanBeMatched(const std::string& databasePath, SQLHENV env, SQLHDBC dbc,
                                          const std::string& table) {
  ColumnList columns;
  ReadColumns(&columns, table, env, dbc);
  if (columns.empty() || HasRowIdColumn(columns)) return true;
  std::string count = "select count(*) from ";
  AppendQuoted(count, table);
  Statement stmt(dbc);
  SQLINTEGER rows = 0;
  SQLLEN length = 0;
  if (!stmt || !SQL_SUCCEEDED(SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(count.data()), SQL_NTS)) ||
      !SQL_SUCCEEDED(SQLBindCol(stmt.get(), 1, SQL_C_SLONG, &rows, 0, &length)) ||
      !SQL_SUCCEEDED(SQLFetch(stmt.get())))
    return true;  // the merge's own reading reports a table that cannot be read
  if (rows <= 0) return true;
  CorvalinPDB db(databasePath.c_str());
  db.SetQuiet(1);
  // A database without record headers is refused by the merge itself, with its own text.
  const bool hasRecords =
      db.Open(0).ok && db.GetInfo().recordHeadersOn && db.GetRecordCount() > 0;
  db.Clear();
  if (!hasRecords) return true;
  error_ = "The table \"" + table + "\" has no row-header columns (" + kRowIdColumnName + ", " + kRowInfoColumnName +
           "), so its rows cannot be matched with the records of \"" + databasePath +
           "\": a merge would add every row and every record a second time. Nothing was changed.\n"
           "Merge the database with a table that does not exist yet (the merge makes it with the row headers), "
           "or merge the table with a database path that has no file yet (the merge builds the database from "
           "the table and gives its rows their row headers).";
  return false;
}

void OdbcConverter::IndexRowIds(SQLHENV env, SQLHDBC dbc, const std::string& table, bool whenMissing) {
  if (whenMissing) {
    // A table whose row headers came before this index (or whose key holds them) is looked at first:
    // an index on "rhdrid_" that is there already, or a catalogue the source does not give, is left be.
    Statement stmt(dbc);
    std::string name = table;
    if (!stmt || !SQL_SUCCEEDED(SQLStatistics(stmt.get(), nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()),
                                              SQL_NTS, SQL_INDEX_ALL, SQL_QUICK)))
      return;
    char column[256] = {};
    SQLLEN length = 0;
    if (!SQL_SUCCEEDED(SQLBindCol(stmt.get(), 9, SQL_C_CHAR, column, sizeof column, &length))) return;
    while (SQL_SUCCEEDED(SQLFetch(stmt.get())))
      if (length > 0 && EqualsIgnoringCase(std::string_view(column, strnlen(column, sizeof column)), kRowIdColumnName))
        return;
  }
  std::string index = "create index ";
  AppendQuoted(index, table + "_" + kRowIdColumnName + "index");
  index += " on ";
  AppendQuoted(index, table);
  index += " (";
  AppendQuoted(index, kRowIdColumnName);
  index += ")";
  const std::string error = error_;
  if (ExecuteAndCommit(env, dbc, index) != kResultDone) error_ = error;  // no index: slower, not wrong
}

bool OdbcConverter::BeginTransaction(SQLHDBC dbc) {
  SQLUSMALLINT capable = SQL_TC_NONE;
  SQLGetInfo(dbc, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr);
  if (capable == SQL_TC_NONE) return false;
  const SQLRETURN rc = SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
  SQLULEN now = SQL_AUTOCOMMIT_ON;
  SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, &now);
  if (SQL_SUCCEEDED(rc) && now == SQL_AUTOCOMMIT_OFF) return true;
  SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
  return false;
}

bool OdbcConverter::BeginReadOnlyRead(SQLHDBC dbc, bool* begun) {
  *begun = false;
  char dbms[64] = {};
  SQLSMALLINT dbmsLength = 0;
  SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength);
  const bool postgres = EqualsIgnoringCase(std::string_view(dbms, strnlen(dbms, sizeof dbms)), "PostgreSQL");
  if (!BeginTransaction(dbc)) {
    if (!postgres) return true;  // a source without transactions reads as it always has
    error_ = "The where clause cannot be run in a read-only transaction on this PostgreSQL source (auto-commit "
             "stays on). Nothing was run.";
    return false;
  }
  *begun = true;
  // The driver's hint first; PostgreSQL drivers ignore it, so the server is told in the transaction itself.
  SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
  if (!postgres) return true;
  Statement stmt(dbc);
  if (stmt && SQL_SUCCEEDED(SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("SET TRANSACTION READ ONLY")),
                                          SQL_NTS)))
    return true;
  error_.clear();
  if (stmt) RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
  const std::string why = error_;
  error_ = "The where clause cannot be run in a read-only transaction on this PostgreSQL source" +
           (why.empty() ? std::string() : " (" + why + ")") + ". Nothing was run.";
  EndReadOnlyRead(dbc);
  *begun = false;
  return false;
}

void OdbcConverter::EndReadOnlyRead(SQLHDBC dbc) {
  SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
  SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_WRITE), 0);
  SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
}

int OdbcConverter::MergeAllColumns(const std::string& databaseName, const std::string& databasePath,
                                   const std::string& source, const std::string& table, bool useFilters,
                                   const std::string& whereClause) {
  return MergeTable(databaseName, databasePath, source, table, {}, {}, useFilters, whereClause);
}

int OdbcConverter::MergeSelectedColumns(const std::string& databaseName, const std::string& databasePath,
                                        const std::string& source, const std::string& table, bool useFilters,
                                        const std::string& whereClause, const ColumnList& selected) {
  return MergeTable(databaseName, databasePath, source, table, selected, {}, useFilters, whereClause);
}

int OdbcConverter::MergeMappedColumns(const std::string& databaseName, const std::string& databasePath,
                                      const std::string& source, const std::string& table, bool useFilters,
                                      const std::string& whereClause, const ColumnPairList& pairs) {
  return MergeTable(databaseName, databasePath, source, table, {}, pairs, useFilters, whereClause);
}

}  // namespace corvalin::exchange
