// Import of an ODBC table into a database file, and the row-header preparation of a table.
#include "corvalin_pdb.h"
#include "odbc_converter.h"
#include "row_texts.h"

namespace corvalin::exchange {

void ResetTerminateSync() {}
bool IsTerminateRequested() { return false; }
void ColumnToFieldDescription(FieldDescriptionList&, const ColumnInfo&, bool) {}

int OdbcConverter::ImportTable(const std::string&, const std::string&, const std::string&, const std::string&,
                               ColumnList&, ColumnList&, bool, const std::string&, int, bool, bool) {
  return kResultFailed;
}
int OdbcConverter::ImportAllColumns(const std::string&, const std::string&, const std::string&,
                                    const std::string&, const std::string&, int) {
  return kResultFailed;
}
int OdbcConverter::ImportSelectedColumns(const std::string&, const std::string&, const std::string&,
                                         const std::string&, const ColumnList&, const std::string&, int) {
  return kResultFailed;
}
int OdbcConverter::ImportMappedColumns(const std::string&, const std::string&, const std::string&,
                                       const std::string&, const ColumnPairList&, const std::string&, int) {
  return kResultFailed;
}
int OdbcConverter::BindColumnBuffer(SQLHSTMT, SQLUSMALLINT*, ColumnBinding&) { return kResultUnsupportedColumn; }
void OdbcConverter::ColumnValueText(const DbInfoRecord&, RowTexts&, const ColumnBinding&) {}
void OdbcConverter::FreeRowTexts(RowTexts&) {}
int OdbcConverter::AddRowIdColumn(SQLHENV, SQLHDBC, const std::string&) { return kResultAddRowId; }
int OdbcConverter::AddRowInfoColumn(SQLHENV, SQLHDBC, const std::string&) { return kResultAddRowInfo; }
bool OdbcConverter::HasRowIdColumn(const ColumnList&) { return false; }
bool OdbcConverter::HasRowInfoColumn(const ColumnList&) { return false; }
void OdbcConverter::FillRowHeadersBySetPos(SQLHENV, SQLHDBC, const std::string&, const std::string&) {}
void OdbcConverter::FillRowHeadersByCursorName(SQLHENV, SQLHDBC, const std::string&, const std::string&) {}
void OdbcConverter::FillRowHeadersByRowId(SQLHENV, SQLHDBC, const std::string&, const std::string&) {}

}  // namespace corvalin::exchange
