// SQLPrepare and SQLExecDirect over database files the engine writes: which file a table name opens,
// the prepared result columns' descriptions, and refused statements' diagnostics.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "driver_engine.h"
#include "pdb_statement.h"
#include "result_test_support.h"
#include "layout_fixtures.h"

namespace {

using corvalin::odbc::PdbStatement;
using corvalin::odbc::testing::WriteSampleDatabase;

// Every test prepares on the fixture's single statement handle, so each Prepare replaces whatever
// an earlier call left current; the folder of sample files and its DefaultPath come from
// SampleFolderFixture.
class PrepareTest : public SampleFolderFixture {
 protected:
  SQLRETURN Prepare(const std::string& text) {
    // The text goes in with its explicit length rather than SQL_NTS, so the driver must not look
    // for a terminating NUL.
    return SQLPrepare(stmt_, Text(text.c_str()), static_cast<SQLINTEGER>(text.size()));
  }
  // Column names 1..count in order. If SQLNumResultCols fails, it returns a single marker entry
  // instead of an empty list, so a comparison fails visibly; zero columns gives an empty vector.
  std::vector<std::string> ColumnNames() {
    std::vector<std::string> names;
    SQLSMALLINT count = 0;
    if (SQLNumResultCols(stmt_, &count) != SQL_SUCCESS) return {"<NumResultCols failed>"};
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
      SQLCHAR name[128] = {};
      SQLSMALLINT length = 0;
      SQLDescribeCol(stmt_, c, name, sizeof name, &length, nullptr, nullptr, nullptr, nullptr);
      names.push_back(reinterpret_cast<char*>(name));
    }
    return names;
  }
  std::string FilePath() {
    auto* statement = dynamic_cast<PdbStatement*>(Stmt()->CurrentResultSet());
    return statement ? statement->FilePath() : "<none>";
  }
};

// Field names come back with blanks and punctuation turned into underscores ("Notes & more" reads
// Notes__more). The unnamed field 5 reads PDBField5, and the second "name" becomes name_1 because
// "Name" was already taken. Heading, relationship and external fields still appear. The list is in
// byte order, so upper-case names come before name_1.
TEST_F(PrepareTest, SelectStarListsMappedColumnsInByteOrder) {
  ASSERT_EQ(Prepare("SELECT * FROM Contacts"), SQL_SUCCESS);
  EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"Age", "Born", "Done", "Ext", "First_Name", "Head", "Name",
                                                     "Notes__more", "PDBField5", "Rel", "Weight", "name_1"}));
  // An explicit list keeps its own order. An alias replaces the name, NAME matches
  // case-insensitively and is reported as the stored Name, and the ORDER BY column Weight, which
  // is not in the list, is appended as a fourth column; c.Age in WHERE adds none.
  ASSERT_EQ(Prepare("SELECT name_1, \"First_Name\" f, NAME FROM Contacts c WHERE c.Age > 3 ORDER BY Weight"),
            SQL_SUCCESS);
  EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"name_1", "f", "Name", "Weight"}));
}

// A trailing slash on DefaultPath is not doubled. A quoted name may carry its extension, case is
// ignored in both name and extension (contacts opens Contacts.pdb, "ANIMALS.pdb" opens
// Animals.PDB), and a quoted absolute path wins over DefaultPath, as the /nowhere case shows.
TEST_F(PrepareTest, TableNamesMapToFiles) {
  const std::string folder = Folder();
  struct Case {
    std::string defaultPath, table, path;
  };
  const Case cases[] = {
      {folder, "Contacts", folder + "/Contacts.pdb"},
      {folder + "/", "Contacts", folder + "/Contacts.pdb"},
      {folder, "\"Contacts.pdb\"", folder + "/Contacts.pdb"},
      {folder, "contacts", folder + "/Contacts.pdb"},
      {folder, "Animals", folder + "/Animals.PDB"},
      {folder, "\"ANIMALS.pdb\"", folder + "/Animals.PDB"},
      {"/nowhere", "\"" + folder + "/Cars\"", folder + "/Cars.pdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaultPath + " " + c.table);
    Dbc()->Attributes().Set("DefaultPath", c.defaultPath);
    EXPECT_EQ(Prepare("SELECT * FROM " + c.table), SQL_SUCCESS);
    EXPECT_EQ(FilePath(), c.path);
  }
}

// notes.pdb holds the 28 bytes of "not a database, only a text\n", and dir.pdb is a directory. The
// message carries the driver's prefix, so only its tail is searched for.
TEST_F(PrepareTest, MissingAndUnreadableFilesAreRefused) {
  const std::pair<const char*, const char*> tables[] = {
      {"Nobody", "does not exist."},
      {"notes", "is 28 bytes long, too short for a Corvalin database"},
      {"dir", "is a folder, not a file."},
  };
  for (const auto& [table, cause] : tables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Prepare(std::string("SELECT * FROM ") + table), SQL_ERROR);
    TakenError e = StatementError();
    EXPECT_EQ(e.state, "HY000");
    EXPECT_NE(e.message.find("The database " + Folder() + "/" + table + ".pdb " + cause), std::string::npos)
        << e.message;
    // The refused statement stays current and describes no columns.
    SQLSMALLINT count = -1;
    // count starts at -1, so the check fails if the driver leaves it unwritten.
    EXPECT_EQ(SQLNumResultCols(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
  }
}

// A database with one Text field X whose layout gets infoLevel 2 before saving. The test relies on
// that level being below three, which prepare must refuse with HY000.
TEST_F(PrepareTest, FilesBelowFormatVersionThreeAreRefused) {
  corvalin::odbc::EnsureDriverEngine();
  auto db = std::make_unique<corvalin::CorvalinPDB>();
  db->SetName("Old");
  for (int j = 0; j < corvalin::kFieldCount; ++j) db->Layout().SetFieldType(j, corvalin::kFieldNotUsed);
  db->Layout().SetFieldType(0, corvalin::kFieldText);
  EditLayout(db, [&](auto& layout) {
    std::snprintf(layout.fields[0].name, sizeof layout.fields[0].name, "%s", "X");
    layout.infoLevel = 2;
  });
  const std::string path = Folder() + "/Old.pdb";
  db->SetFilePath(path.c_str());
  ASSERT_TRUE(db->Save().ok);

  EXPECT_EQ(Prepare("SELECT * FROM Old"), SQL_ERROR);
  TakenError e = StatementError();
  EXPECT_EQ(e.state, "HY000");
  EXPECT_NE(e.message.find("Driver only supports version 3.0 or higher Corvalin database files."),
            std::string::npos)
      << e.message;
}

// Position 16 is the text's full length: "SELECT Kind FROM" has 16 characters, and the table name
// is missing at the end. SQLError hands each diagnostic out once, so the second call returns
// SQL_NO_DATA_FOUND.
TEST_F(PrepareTest, RefusedStatementsPostTheirMessage) {
  EXPECT_EQ(Prepare("SELECT Kind FROM"), SQL_ERROR);
  TakenError e = StatementError();
  EXPECT_EQ(e.state, "42000");
  EXPECT_EQ(e.message, "[Corvalin][Corvalin ODBC Driver] Table name expected at position 16");
  EXPECT_EQ(StatementError().rc, SQL_NO_DATA_FOUND);

  // A refused statement's diagnostics are cleared by the next call.
  EXPECT_EQ(Prepare("DELETE FROM Animals WHERE Legs ="), SQL_ERROR);
  SQLSMALLINT count = -1;
  EXPECT_EQ(SQLNumResultCols(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(StatementError().rc, SQL_NO_DATA_FOUND);
}

// Both sizes are above 32767, and 65546 is also above 65535. A length held in fewer bits would
// therefore cut the text before its FROM clause.
TEST_F(PrepareTest, LongTextsAreTakenWithTheirFullLength) {
  for (size_t size : {40000u, 65546u}) {
    SCOPED_TRACE(size);
    std::string text = "SELECT Kind";
    // The padding is size minus the 11 characters of "SELECT Kind" and the 13 of " FROM Animals":
    // for 40000 that is 39976 blanks.
    text.append(size - text.size() - 13, ' ');
    text += " FROM Animals";
    ASSERT_EQ(text.size(), size);
    std::string buffer = text + "XYZ";  // no NUL where the text ends
    // The length passed is size, so the trailing XYZ lies past the text; if it were read, the
    // table name would become AnimalsXYZ.
    ASSERT_EQ(SQLPrepare(stmt_, Text(buffer.c_str()), static_cast<SQLINTEGER>(size)), SQL_SUCCESS);
    EXPECT_EQ(ColumnNames(), std::vector<std::string>{"Kind"});
  }
}

TEST_F(PrepareTest, ResultColumnsDescribeTheirTypes) {
  ASSERT_EQ(Prepare("SELECT Legs, Kind FROM Animals"), SQL_SUCCESS);
  SQLSMALLINT type = 0, digits = -1, nullable = -1;
  SQLULEN size = 0;
  SQLCHAR name[32] = {};
  ASSERT_EQ(SQLDescribeCol(stmt_, 1, name, sizeof name, nullptr, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_INTEGER);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(nullable, SQL_NO_NULLS);  // an Integer always holds a number (0 when none was given)
  // A text column is described as wide (clients then fetch wide characters); with the raw key it stays
  // narrow.
  ASSERT_EQ(SQLDescribeCol(stmt_, 2, name, sizeof name, nullptr, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_WVARCHAR);
  EXPECT_EQ(size, 40u);  // the characters the Text field keeps: its declared length

  // Both helpers start from a value the driver would not produce (-99, empty text), so an
  // attribute left unwritten fails its check.
  auto number = [&](SQLUSMALLINT column, SQLUSMALLINT attribute) {
    SQLLEN value = -99;
    EXPECT_EQ(SQLColAttributes(stmt_, column, attribute, nullptr, 0, nullptr, &value), SQL_SUCCESS);
    return value;
  };
  auto text = [&](SQLUSMALLINT column, SQLUSMALLINT attribute) {
    char value[256] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLColAttributes(stmt_, column, attribute, value, sizeof value, &length, nullptr), SQL_SUCCESS);
    return std::string(value);
  };
  // Column 0 answers for the whole result: SQL_COLUMN_COUNT is 2 for Legs and Kind.
  EXPECT_EQ(number(0, SQL_COLUMN_COUNT), 2);
  EXPECT_EQ(number(1, SQL_COLUMN_TYPE), SQL_INTEGER);
  EXPECT_EQ(number(2, SQL_COLUMN_TYPE), SQL_WVARCHAR);
  EXPECT_EQ(number(1, SQL_COLUMN_PRECISION), 10);
  // Legs has display size 11, its 10 digits plus a sign, and length 4, the bytes of a 32-bit
  // integer. Kind's length and display size are both its 40 characters.
  EXPECT_EQ(number(1, SQL_COLUMN_DISPLAY_SIZE), 11);
  EXPECT_EQ(number(1, SQL_COLUMN_LENGTH), 4);
  EXPECT_EQ(number(2, SQL_COLUMN_LENGTH), 40);
  EXPECT_EQ(number(2, SQL_COLUMN_DISPLAY_SIZE), 40);
  EXPECT_EQ(number(0, SQL_COLUMN_LENGTH), 4);
  EXPECT_EQ(number(0, SQL_COLUMN_UPDATABLE), 0);
  EXPECT_EQ(number(1, SQL_COLUMN_UPDATABLE), 1);
  EXPECT_EQ(text(1, SQL_COLUMN_NAME), "Legs");
  // The type names are the driver's own: the Integer field is named DECIMAL and the text field
  // STRING, even though their type codes are SQL_INTEGER and SQL_WVARCHAR.
  EXPECT_EQ(text(1, SQL_COLUMN_TYPE_NAME), "DECIMAL");
  EXPECT_EQ(text(2, SQL_COLUMN_TYPE_NAME), "STRING");
  // The table name is the full path of the opened file, keeping its upper-case extension.
  EXPECT_EQ(text(1, SQL_COLUMN_TABLE_NAME), Folder() + "/Animals.PDB");

  SQLLEN value = 0;
  // Column 3 of a two-column result is refused with 07009.
  EXPECT_EQ(SQLColAttributes(stmt_, 3, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &value), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "07009");

  // With the raw key a text column stays narrow.
  const std::string raw = "DefaultPath=" + Folder() + ";CharSet=Windows-1252";
  // Connecting through a connection string sets both DefaultPath and CharSet on the same
  // connection; the statement allocated earlier is reused for the next prepare.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, Text(raw.c_str()), SQL_NTS, nullptr, 0, nullptr, 0)));
  ASSERT_EQ(Prepare("SELECT Legs, Kind FROM Animals"), SQL_SUCCESS);
  ASSERT_EQ(SQLDescribeCol(stmt_, 2, name, sizeof name, nullptr, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_VARCHAR);
}

// SQLExecDirect prepares and runs in one call; a text that does not prepare gives the same 42000
// as SQLPrepare.
TEST_F(PrepareTest, ExecDirectRunsOnlyWhatPrepares) {
  EXPECT_EQ(SQLExecDirect(stmt_, Text("SELECT Kind FROM"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "42000");
  EXPECT_EQ(SQLExecDirect(stmt_, Text("SELECT Kind FROM Animals"), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT count = 0;
  EXPECT_EQ(SQLNumResultCols(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  // A DELETE cut short is refused; a whole one runs.
  EXPECT_EQ(SQLExecDirect(stmt_, Text("DELETE FROM Animals WHERE"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "42000");
  EXPECT_EQ(SQLExecDirect(stmt_, Text("SELECT Kind FROM Animals"), SQL_NTS), SQL_SUCCESS);
  // A DELETE without WHERE removes every record of the scratch copy of Animals.PDB, so the next
  // SELECT's first fetch returns SQL_NO_DATA.
  EXPECT_EQ(SQLExecDirect(stmt_, Text("DELETE FROM Animals"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(stmt_, Text("SELECT Kind FROM Animals"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

}  // namespace
