// Test helper for the driver: the scratch ODBC configuration of tests/scratch_odbc.h, and a fixture with
// an environment and a connection of the driver, called driver-direct.
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "odbc_api.h"
#include "scratch_odbc.h"

// One diagnostic as SQLError hands it out.
struct TakenError {
  SQLRETURN rc = SQL_ERROR;
  std::string state;
  SQLINTEGER native = -1;
  std::string message;
  SQLSMALLINT length = -1;
};

inline TakenError TakeError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  TakenError e;
  SQLCHAR state[6] = {'?', '?', '?', '?', '?', 0};
  SQLCHAR message[600] = "untouched";
  e.rc = SQLError(env, dbc, stmt, state, &e.native, message, sizeof message, &e.length);
  e.state = reinterpret_cast<char*>(state);
  e.message = reinterpret_cast<char*>(message);
  return e;
}

// A driver environment and connection, made and freed through the driver's own entry points.
class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ScratchOdbcConfig::Get();
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    if (dbc_) SQLFreeConnect(dbc_);
    if (env_) SQLFreeEnv(env_);
  }
  // The next diagnostic of the connection.
  TakenError ConnectionError() { return TakeError(nullptr, dbc_, nullptr); }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
};

inline SQLCHAR* Text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }
