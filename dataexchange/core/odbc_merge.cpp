// The merge driver: the first merge of a database exports it into a new table with the row headers and
// keeps a snapshot; a database path without a file is built from the table by a merge into an empty
// database; later merges import the table into a table image and merge the two.
#include <sys/stat.h>

#include "odbc_converter.h"
#include "tidewell_list.h"

namespace corvalin::exchange {

int OdbcConverter::MergeTable(const std::string& databaseName, const std::string& databasePath,
                              const std::string& source, const std::string& table, const ColumnList& selected,
                              const ColumnPairList& pairs, bool useFilters, const std::string& whereClause) {
  struct stat facts {};
  if (::stat(databasePath.c_str(), &facts) != 0) {
    // No database file yet: the merge builds it from the table, with every column.
    if (!selected.empty() || !pairs.empty()) {
      error_ = "The Corvalin database \"" + databasePath +
               "\" does not exist: a merge that builds it from the table takes all columns.";
      return kResultMergeFailed;
    }
    if (!TableExists(source, table)) {
      error_ = "Neither the Corvalin database \"" + databasePath + "\" nor the table \"" + table +
               "\" exists: there is nothing to merge.";
      return kResultMergeFailed;
    }
    ColumnList columns, fields;
    return ImportTable(databaseName.empty() ? NewDatabaseName(databasePath) : databaseName, databasePath, source,
                       table, columns, fields, true, whereClause, 3, true, false);
  }
  // An existing file that does not open is never replaced.
  if (!DatabaseFileOpens(databasePath)) {
    error_ = "The Corvalin database \"" + databasePath + "\" does not open; it was left as it is.";
    return kResultMergeFailed;
  }
  if (!TableExists(source, table)) {
    const int result = ExportTable(databasePath, source, table, 0, useFilters, selected, pairs, true);
    if (result == kResultDone || result == kResultWarning) {
      std::string why;
      if (!SaveMergeSnapshot(databasePath, MergeKeyOf(source, table), &why)) {
        // The table is made; without a snapshot the next merge deletes nothing and inserts what it misses.
        if (!warning_.empty()) warning_ += "\n";
        warning_ += "The snapshot of this merge could not be kept: " + why;
        return kResultWarning;
      }
    }
    return result;
  }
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
  return ImportTable(databaseName, databasePath, source, table, columns, fields, fetchColumns, whereClause, mode,
                     true, useFilters);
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
