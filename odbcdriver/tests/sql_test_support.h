// Test helpers for the SQL dialect: a statement over a table given in the test (no file behind it), the
// diagnostics it posted, and a compact text form of tokens and condition lists.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "sql_statement.h"
#include "string_table.h"

namespace corvalin::odbc::testing {

// A table column: its name in the column-name map and its field type.
struct TestColumn {
  std::string name;
  int fieldType;
};

// A statement whose OpenTable "opens" any table name with the given columns (column n is element n-1)
// and remembers the names it was asked for.
class TestSqlStatement : public SqlStatement {
 public:
  explicit TestSqlStatement(std::vector<TestColumn> columns = {}) : columns_(std::move(columns)) {}

  void FillColumnNames() {
    for (size_t i = 0; i < columns_.size(); ++i) MutableColumnNames()[columns_[i].name] = static_cast<int>(i + 1);
  }
  std::vector<std::string> openedTables;

 protected:
  int OpenTable(const std::string& name) override {
    openedTables.push_back(name);
    FillColumnNames();
    return 0;
  }
  int ColumnFieldType(int column) const override {
    return column >= 1 && column <= static_cast<int>(columns_.size()) ? columns_[column - 1].fieldType : 0;
  }
  // A table without records.
  int ReloadDatabase(bool) override { return 0; }
  int SaveIfModified() override { return 0; }
  const corvalin::RecordEntry* RecordEntry(int32_t) const override { return nullptr; }
  int32_t RecordCount() const override { return 0; }
  void ReadField(const corvalin::RecordEntry*, int, SqlValue* value) const override { value->Clear(); }
  int ApplyChanges() override { return 0; }

 private:
  std::vector<TestColumn> columns_;
};

// "SQLSTATE message" of every diagnostic pending on `object`, oldest first; they are taken out.
inline std::vector<std::string> TakeDiagnostics(CODBCObject& object) {
  std::vector<std::string> out;
  for (;;) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[600] = {};
    SQLSMALLINT length = 0;
    if (object.NextError(state, &native, message, sizeof message, &length) != SQL_SUCCESS) break;
    std::string text = reinterpret_cast<char*>(message);
    const std::string prefix = DriverString(kStrMessagePrefix);
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    out.push_back(std::string(reinterpret_cast<char*>(state)) + " " + text);
  }
  return out;
}

// The expected text of parser diagnostic `number` at `position`, as TakeDiagnostics shows it.
inline std::string Diagnostic42000(int number, int position = -1) {
  char text[300];
  std::snprintf(text, sizeof text, DriverString(number), position);
  return std::string("42000 ") + text;
}

// A token as text: keyword and punctuation codes as their number, a name as "N", values as
// "C<column>", "P<marker>", "I<integer>", "D<double>", "S<text>".
inline std::string TokenText(const SqlToken& token) {
  if (token.code == kTokName) return "N";
  if (token.code != kTokValue) return std::to_string(token.code);
  const SqlValue& v = token.value;
  if (token.IsColumnReference()) return "C" + std::to_string(v.IntegerData());
  if (token.IsParameter()) return "P" + std::to_string(-v.IntegerData());
  switch (v.Type()) {
    case SQL_INTEGER:
      return "I" + std::to_string(v.IntegerData());
    case SQL_DOUBLE: {
      char text[64];
      std::snprintf(text, sizeof text, "D%g", v.DoubleData());
      return text;
    }
    case SQL_VARCHAR:
      return "S" + std::string(v.TextView());
    case SQL_DECIMAL:
      return "X" + std::string(v.TextView());
    default:
      return "?" + std::to_string(v.Type());
  }
}

inline std::string TokensText(const std::vector<SqlToken>& tokens) {
  std::string out;
  for (const SqlToken& t : tokens) out += (out.empty() ? "" : " ") + TokenText(t);
  return out;
}

}  // namespace corvalin::odbc::testing
