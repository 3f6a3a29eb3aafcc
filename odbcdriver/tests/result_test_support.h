// Test helpers for result sets: a fixture with a statement over a scratch folder of sample databases,
// and readers that fetch a whole result as texts.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "connection.h"
#include "odbc_test_support.h"
#include "sample_databases.h"
#include "statement.h"

using Table = std::vector<std::vector<std::string>>;
inline const std::string kNullText = "<null>";

// Every remaining row of the statement's result, each column read with SQLGetData as text (NULL as
// kNullText), columns 1..N.
inline Table FetchAllAsText(SQLHSTMT stmt) {
  Table table;
  SQLSMALLINT columns = 0;
  if (SQLNumResultCols(stmt, &columns) != SQL_SUCCESS) return table;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    std::vector<std::string> row;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      char buffer[512] = {};
      SQLLEN indicator = 0;
      SQLRETURN rc = SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
      if (rc != SQL_SUCCESS) row.push_back("<rc " + std::to_string(rc) + ">");
      else row.push_back(indicator == SQL_NULL_DATA ? kNullText : std::string(buffer));
    }
    table.push_back(std::move(row));
  }
  return table;
}

// One column of a table.
inline std::vector<std::string> ColumnOf(const Table& table, size_t column) {
  std::vector<std::string> out;
  for (const auto& row : table) out.push_back(column < row.size() ? row[column] : "<missing>");
  return out;
}

class SampleFolderFixture : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "odbccvl_samples_XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    ASSERT_TRUE(corvalin::odbc::testing::WriteSampleFolder(folder_));
    Dbc()->Attributes().Set("DefaultPath", folder_.string());
    ASSERT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
  }
  void TearDown() override {
    if (stmt_) SQLFreeStmt(stmt_, SQL_DROP);
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    DriverFixture::TearDown();
  }
  corvalin::odbc::CODBCConnection* Dbc() { return static_cast<corvalin::odbc::CODBCConnection*>(dbc_); }
  corvalin::odbc::CODBCStatement* Stmt() { return static_cast<corvalin::odbc::CODBCStatement*>(stmt_); }
  TakenError StatementError() { return TakeError(nullptr, nullptr, stmt_); }
  std::string Folder() const { return folder_.string(); }

  std::filesystem::path folder_;
  SQLHSTMT stmt_ = nullptr;
};
