// Export of a database file into an ODBC table.
#include "corvalin_pdb.h"
#include "odbc_converter.h"
#include "row_texts.h"

namespace corvalin::exchange {

void AllocateRowBuffers(const DbInfoRecord&, RowTexts&) {}
int MaximumTextLength(const FieldDefinition&) { return 0; }

int OdbcConverter::ExportTable(const std::string&, const std::string&, const std::string&, int, bool,
                               const ColumnList&, const ColumnPairList&, bool) {
  return kResultFailed;
}
int OdbcConverter::ExportAllColumns(const std::string&, const std::string&, const std::string&, int, bool) {
  return kResultFailed;
}
int OdbcConverter::ExportSelectedColumns(const std::string&, const std::string&, const std::string&, int, bool,
                                         const ColumnList&) {
  return kResultFailed;
}
int OdbcConverter::ExportMappedColumns(const std::string&, const std::string&, const std::string&, int, bool,
                                       const ColumnPairList&) {
  return kResultFailed;
}
std::string OdbcConverter::CreateTableStatement(SQLHDBC, const std::string&, const ColumnList&) { return {}; }
int OdbcConverter::CreateTable(SQLHENV, SQLHDBC, const std::string&, const ColumnList&) { return kResultCreateTable; }
int OdbcConverter::ExecuteAndCommit(SQLHENV, SQLHDBC, const std::string&) { return kResultFailed; }
std::string OdbcConverter::BuildInsertStatement(const std::string&, const ColumnList&) const { return {}; }
int OdbcConverter::BindInsertParameters(SQLHSTMT, const ColumnList&, InsertParameterList*, const DbInfoRecord&) {
  return kResultBindParameter;
}
int OdbcConverter::FillInsertParameters(const ColumnList&, InsertParameterList&, const RowTexts&,
                                        const DbInfoRecord&) {
  return 0;
}
std::string OdbcConverter::AdjustAccessTable(const std::string&) { return {}; }

}  // namespace corvalin::exchange
