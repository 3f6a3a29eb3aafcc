// The converter's connection, catalogue, field columns, schema comparison, import and export.
#include "odbc_converter.h"

namespace corvalin::exchange {

void SanitizeColumnName(std::string& name, int32_t field) { (void)name; (void)field; }
bool ColumnNameMatches(std::string_view columnName, std::string_view fieldName) {
  return columnName == fieldName;
}
int32_t DbmsKindOf(std::string_view, bool, std::string_view) { return kDbmsOther; }
bool IsTimestampPair(const ColumnList&, size_t) { return false; }
bool IsTimestampPair(const ColumnList&, size_t, std::string_view) { return false; }
bool DatabaseFileOpens(const std::string&) { return false; }
void ResetTerminateSync() {}
bool IsTerminateRequested() { return false; }
void ColumnToFieldDescription(FieldDescriptionList&, const ColumnInfo&, bool) {}
void AllocateRowBuffers(const DbInfoRecord&, RowTexts&) {}
int MaximumTextLength(const FieldDefinition&) { return 0; }

void OdbcConverter::SetOptions(const std::string& userId, const std::string& password,
                               const std::string& decryptPassword, bool doubleQuotes) {
  userId_ = userId;
  password_ = password;
  decryptPassword_ = decryptPassword;
  quote_ = doubleQuotes ? '"' : '`';
}
void OdbcConverter::GetOptions(std::string* userId, std::string* password, std::string* decryptPassword,
                               bool* doubleQuotes) const {
  if (userId) *userId = userId_;
  if (password) *password = password_;
  if (decryptPassword) *decryptPassword = decryptPassword_;
  if (doubleQuotes) *doubleQuotes = quote_ == '"';
}
std::string OdbcConverter::BuildConnectionString(const std::string&) { return {}; }
void OdbcConverter::HarvestConnectionString(std::string_view) {}
int OdbcConverter::Connect(SQLHENV* env, SQLHDBC* dbc, const std::string&) {
  *env = nullptr;
  *dbc = nullptr;
  return kResultNoConnection;
}
int OdbcConverter::Disconnect(SQLHENV* env, SQLHDBC* dbc) {
  *env = nullptr;
  *dbc = nullptr;
  return 0;
}
void OdbcConverter::RecordDiagnostics(SQLHANDLE, SQLSMALLINT) {}
int OdbcConverter::ListDataSources(std::vector<std::string>* names) { names->clear(); return 0; }
int OdbcConverter::ReadTables(TableList* tables, SQLHENV, SQLHDBC) { tables->clear(); return 0; }
int OdbcConverter::ListTables(TableList* tables, const std::string&) { tables->clear(); return kResultNoConnection; }
bool OdbcConverter::TableExistsOn(SQLHENV, SQLHDBC, const std::string&) { return false; }
bool OdbcConverter::TableExists(const std::string&, const std::string&) { return false; }
std::string OdbcConverter::TypeNameOf(SQLSMALLINT, SQLHDBC) { return {}; }
int OdbcConverter::ReadColumns(ColumnList* columns, const std::string&, SQLHENV, SQLHDBC) {
  columns->clear();
  return 0;
}
int OdbcConverter::ListColumns(ColumnList* columns, const std::string&, const std::string&) {
  columns->clear();
  return kResultNoConnection;
}
void OdbcConverter::AppendQuoted(std::string& statement, std::string_view name) const {
  statement += quote_;
  statement += name;
  statement += quote_;
}
bool OdbcConverter::CheckDecryptPassword(CorvalinPDB*) { return true; }
bool OdbcConverter::VerifyDecryptPassword(const std::string&, const std::string& password) {
  decryptPassword_ = password;
  return false;
}
int OdbcConverter::FieldToColumn(ColumnList*, const FieldDefinition&, int32_t, bool) { return 0; }
int OdbcConverter::ListDatabaseFields(ColumnList*, const std::string&, bool) { return 0; }
int OdbcConverter::CompareSchema(ColumnList&, ColumnList&, bool) { return kResultSchemaMismatch; }
int OdbcConverter::CompareSchemaWithTable(SQLHENV, SQLHDBC, const std::string&, ColumnList&, bool) {
  return kResultSchemaMismatch;
}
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
