// Attribute texts, data source reading and connecting: the parser, the default file's folder, SQLConnect
// and SQLDriverConnect against a scratch odbc.ini, and the connection's known password.
#include <cstring>

#include "connection.h"
#include "data_source.h"
#include "odbc_test_support.h"

using namespace corvalin::odbc;

namespace {

using Pairs = std::map<std::string, std::string>;

// One parser case: a label for the trace, the text to parse and the pairs expected afterwards.
struct ParseCase {
  const char* name;
  const char* text;
  Pairs expected;
};

TEST(OdbcAttributeParser, ReadsPairsInEveryJoinedForm) {
  const ParseCase cases[] = {
      {"semicolon and blank", "DSN=x; DefaultPath=/p", {{"DSN", "x"}, {"DefaultPath", "/p"}}},
      {"semicolon alone", "DSN=x;DefaultPath=/p", {{"DSN", "x"}, {"DefaultPath", "/p"}}},
      {"several blanks", "DSN=x;   DefaultPath=/p", {{"DSN", "x"}, {"DefaultPath", "/p"}}},
      {"braced value keeps the separator", "DSN={a;b};Password=secret", {{"DSN", "a;b"}, {"Password", "secret"}}},
      {"braced value, blank after", "DSN={a;b}; Password=secret", {{"DSN", "a;b"}, {"Password", "secret"}}},
      {"braced driver name", "DRIVER={Corvalin Driver (*.pdb)};DefaultPath=/p",
       {{"DRIVER", "Corvalin Driver (*.pdb)"}, {"DefaultPath", "/p"}}},
      {"repeated key keeps the first", "DSN=first;DSN=second", {{"DSN", "first"}}},
      {"ends with a separator", "DSN=x;", {{"DSN", "x"}}},
      {"ends with a braced value", "DSN={x}", {{"DSN", "x"}}},
      {"ends with a separator and blanks", "DSN=x;  ", {{"DSN", "x"}}},
      {"case matters", "dsn=x", {{"dsn", "x"}}},
      {"key not trimmed", " DSN=x", {{" DSN", "x"}}},
      {"empty value", "DSN=;DefaultPath=/p", {{"DSN", ""}, {"DefaultPath", "/p"}}},
      {"equals sign inside a value", "Password=a=b;X=1", {{"Password", "a=b"}, {"X", "1"}}},
      {"tail without equals sign", "DSN=x;trailing", {{"DSN", "x"}}},
      // A braced value runs to its closing brace, "}}" being a brace of it; unbraced, a brace is a
      // character like any other.
      {"escaped brace in a braced value", "PWD={x}}y};DSN=d", {{"PWD", "x}y"}, {"DSN", "d"}}},
      {"braced value of braces and separators", "PWD={}};{}}}}};DSN=d", {{"PWD", "};{}}"}, {"DSN", "d"}}},
      {"brace in an unbraced value", "PWD=x}y;DSN=d", {{"PWD", "x}y"}, {"DSN", "d"}}},
      {"unbraced value starting after a brace", "PWD=}x{;DSN=d", {{"PWD", "}x{"}, {"DSN", "d"}}},
      {"braced value without its closing brace", "PWD={x;y", {{"PWD", "x;y"}}},
      {"empty text", "", {}},
  };
  // Every case first adds "Old", and no expected map holds it, so each check also proves that
  // Parse clears earlier contents.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    DataSourceAttributes attributes;
    attributes.Add("Old", "value");
    attributes.Parse(c.text, ';');
    EXPECT_EQ(attributes.Values(), c.expected);
  }
  DataSourceAttributes attributes;
  attributes.Add("Old", "value");
  // A null text clears the attributes and adds nothing.
  attributes.Parse(nullptr, ';');
  EXPECT_TRUE(attributes.Values().empty());
}

TEST(OdbcAttributeParser, InstallerListsSeparateByOneNulAndEndAtTwo) {
  struct ListCase {
    const char* name;
    std::string list;
    Pairs expected;
  };
  // The lengths are explicit because building a std::string from a char pointer alone would stop
  // at the first NUL. For the first case, "DSN=x" (5) plus a NUL, "DefaultPath=/p" (14) and two
  // NULs makes 22.
  const ListCase cases[] = {
      {"pairs by NUL", std::string("DSN=x\0DefaultPath=/p\0\0", 22), {{"DSN", "x"}, {"DefaultPath", "/p"}}},
      {"joined pairs inside one text", std::string("DSN=x; Description=d\0Password=p\0\0", 33),
       {{"DSN", "x"}, {"Description", "d"}, {"Password", "p"}}},
      {"first of a repeated key", std::string("DSN=x\0DSN=y\0\0", 13), {{"DSN", "x"}}},
      {"empty list", std::string("\0\0", 2), {}},
      {"stops at the empty text", std::string("DSN=x\0\0Password=p\0\0", 19), {{"DSN", "x"}}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    DataSourceAttributes attributes;
    attributes.ParseList(c.list.data(), ';');
    EXPECT_EQ(attributes.Values(), c.expected);
  }
}

TEST(OdbcDefaultFile, ItsFolderBecomesTheDefaultPath) {
  // Both slash and backslash separate folders, and "c:x.pdb" shows a colon splits too. "/x.pdb"
  // keeps the root "/". A bare name or an empty file leaves DefaultPath as it was, and DefaultFile
  // itself never changes.
  const std::pair<const char*, const char*> cases[] = {
      {"/data/db/Contacts.pdb", "/data/db"},
      {"C:\\db\\x.pdb", "C:\\db"},
      {"c:x.pdb", "c"},
      {"/x.pdb", "/"},
      {"Contacts.pdb", "/unchanged"},
      {"", "/unchanged"},
  };
  for (auto [file, path] : cases) {
    SCOPED_TRACE(file);
    DataSourceAttributes attributes;
    attributes.Parse("DefaultPath=/unchanged", ';');
    attributes.Set("DefaultFile", file);
    attributes.SplitDefaultFile();
    EXPECT_EQ(attributes.Value("DefaultPath"), path);
    EXPECT_EQ(attributes.Value("DefaultFile"), file);
  }
}

TEST(OdbcTextArguments, LengthsAreTakenWhole) {
  // The length 70002 is above what a SQLSMALLINT holds, and the whole count is still kept. The
  // string is four bytes longer than the count, so only the counted prefix is taken.
  std::string big(70000, 'a');
  big += "tail";  // no NUL inside the counted bytes
  EXPECT_EQ(TextArgument(reinterpret_cast<const SQLCHAR*>(big.data()), 70002).size(), 70002u);
  EXPECT_EQ(TextArgument(reinterpret_cast<const SQLCHAR*>("abc"), SQL_NTS), "abc");
  // A length of -1 reads up to the NUL, just as SQL_NTS does. Zero gives an empty text, and so
  // does a null pointer whatever the length.
  EXPECT_EQ(TextArgument(reinterpret_cast<const SQLCHAR*>("abc"), -1), "abc");
  EXPECT_EQ(TextArgument(reinterpret_cast<const SQLCHAR*>("abc"), 2), "ab");
  EXPECT_EQ(TextArgument(reinterpret_cast<const SQLCHAR*>("abc"), 0), "");
  EXPECT_EQ(TextArgument(nullptr, 5), "");
}

// Data sources written through the installer into the scratch user file.
void WriteDataSource(const std::string& name, const Pairs& keys) {
  // A failed ASSERT here returns only from this helper, not from the test that called it.
  ASSERT_TRUE(SQLWriteDSNToIni(name.c_str(), "Corvalin Driver (*.pdb)"));
  for (const auto& [key, value] : keys)
    ASSERT_TRUE(SQLWritePrivateProfileString(name.c_str(), key.c_str(), value.c_str(), "ODBC.INI"));
}

class OdbcConnectTest : public DriverFixture {
 protected:
  // The driver's connection handle is a CODBCConnection, which gives access to its attributes and
  // its known password.
  CODBCConnection* Dbc() { return static_cast<CODBCConnection*>(dbc_); }
  std::string Value(const char* key) { return Dbc()->Attributes().Value(key); }
};

TEST_F(OdbcConnectTest, SqlConnectReadsTheStoredKeysAndTakesThePasswordArgument) {
  std::string dsn = TestDsnName();
  // The user name argument is given but plays no part in any of the checks.
  WriteDataSource(dsn, {{"Description", "Shop"}, {"DefaultPath", "/data/shop"}, {"Password", "stored"}});
  EXPECT_EQ(SQLConnect(dbc_, Text(dsn.c_str()), SQL_NTS, Text("user"), SQL_NTS, Text("typed"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(Value("DSN"), dsn);
  EXPECT_EQ(Value("Description"), "Shop");
  EXPECT_EQ(Value("DefaultPath"), "/data/shop");
  EXPECT_EQ(Value("DefaultFile"), "");
  EXPECT_EQ(Dbc()->PasswordText(), "typed");
  // No password argument, or an empty one: the data source's.
  const struct {
    SQLCHAR* password;
    SQLSMALLINT length;
    std::string known;
  } cases[] = {{nullptr, 0, "stored"}, {Text(""), SQL_NTS, "stored"}, {Text("typed"), 3, "typ"},
               {Text("caf\xc3\xa9\xe2\x82\xac"), SQL_NTS, "caf\xe9\x80"}};
  // A null or empty password argument falls back to the stored one, and an explicit length of 3
  // keeps three bytes. In the last row the known text differs from the bytes typed, so
  // PasswordText does not always hold the argument's raw bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.known);
    EXPECT_EQ(SQLConnect(dbc_, Text(dsn.c_str()), SQL_NTS, nullptr, 0, c.password, c.length), SQL_SUCCESS);
    EXPECT_EQ(Dbc()->PasswordText(), c.known);
  }
}

// The standard keyword PWD of a connection text is its password, in any letter case, when the text has
// no Password of the driver's own; an empty PWD (which tools add to every text) leaves the data source's.
TEST_F(OdbcConnectTest, TheStandardPasswordKeywordOfAConnectionText) {
  std::string dsn = TestDsnName();
  WriteDataSource(dsn, {{"DefaultPath", "/data"}, {"Password", "stored"}});
  const struct {
    std::string text;
    std::string known;
  } cases[] = {
      {"DSN=" + dsn, "stored"},
      {"DSN=" + dsn + ";PWD=pw123", "pw123"},
      {"DSN=" + dsn + ";UID=ann;pwd={p;w}", "p;w"},
      {"DSN=" + dsn + ";PWD={x}}y}", "x}y"},
      {"DSN=" + dsn + ";PWD=x}y", "x}y"},
      {"DSN=" + dsn + ";Pwd=pw123", "pw123"},
      {"DSN=" + dsn + ";UID=;PWD=", "stored"},
      {"DSN=" + dsn + ";PWD=pw123;Password=own", "own"},
      {"DefaultPath=/data;PWD=caf\xc3\xa9\xe2\x82\xac", "caf\xe9\x80"},
      {"DefaultPath=/data;CharSet=Windows-1252;PWD=caf\xe9\x80", "caf\xe9\x80"},
  };
  // Every row connects again on the same handle, so each row also shows that the former
  // connection's password does not carry over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, Text(c.text.c_str()), SQL_NTS, nullptr, 0, nullptr, 0)));
    EXPECT_EQ(Dbc()->PasswordText(), c.known);
  }
}

// A name with no section, and even no name at all, still connects, with empty values.
TEST_F(OdbcConnectTest, AMissingDataSourceConnectsWithEmptyValues) {
  EXPECT_EQ(SQLConnect(dbc_, Text("nosuchsource"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(Value("DefaultPath"), "");
  EXPECT_EQ(SQLConnect(dbc_, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(Value("DSN"), "");
}

TEST_F(OdbcConnectTest, TheConnectionTextWinsOverTheStoredKeys) {
  std::string dsn = TestDsnName();
  WriteDataSource(dsn, {{"Description", "Shop"}, {"DefaultPath", "/data/shop"}});
  std::string text = "DSN=" + dsn + ";DefaultPath=/elsewhere";
  EXPECT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, Text(text.c_str()), SQL_NTS, nullptr, 0, nullptr, 0)));
  EXPECT_EQ(Value("DefaultPath"), "/elsewhere");
  // Keys missing from the text, such as Description, still come from the stored section.
  EXPECT_EQ(Value("Description"), "Shop");
}

// The character set of the narrow texts: UTF-8 unless the data source or the connection text names
// Windows-1252 ("CharSet", in any of its usual spellings); the connection text wins.
TEST_F(OdbcConnectTest, TheCharSetKeyChoosesTheRawBytes) {
  std::string dsn = TestDsnName();
  WriteDataSource(dsn, {{"DefaultPath", "/data"}, {"CharSet", "Windows-1252"}});
  ASSERT_EQ(SQLConnect(dbc_, Text(dsn.c_str()), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  // The stored CharSet applies to a plain SQLConnect. In the rows below the text's CharSet wins,
  // and a text without a DSN or CharSet falls back to UTF-8.
  EXPECT_EQ(Dbc()->CharSet(), ClientCharSet::kWindows1252);
  const struct {
    std::string text;
    ClientCharSet charSet;
  } cases[] = {
      {"DefaultPath=/data", ClientCharSet::kUtf8},
      {"DefaultPath=/data;CharSet=cp1252", ClientCharSet::kWindows1252},
      {"DefaultPath=/data;CharSet=WIN1252", ClientCharSet::kWindows1252},
      {"DefaultPath=/data;CharSet=UTF-8", ClientCharSet::kUtf8},
      {"DSN=" + dsn, ClientCharSet::kWindows1252},
      {"DSN=" + dsn + ";CharSet=UTF-8", ClientCharSet::kUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, Text(c.text.c_str()), SQL_NTS, nullptr, 0, nullptr, 0)));
    EXPECT_EQ(Dbc()->CharSet(), c.charSet);
  }
}

TEST_F(OdbcConnectTest, ADefaultFileInAnotherFolderSetsTheDefaultPath) {
  std::string dsn = TestDsnName();
  WriteDataSource(dsn, {{"DefaultPath", "/data/shop"}, {"DefaultFile", "/data/other/Stock.pdb"}});
  EXPECT_EQ(SQLConnect(dbc_, Text(dsn.c_str()), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  // The folder of DefaultFile replaces the stored DefaultPath, while DefaultFile itself is kept
  // whole.
  EXPECT_EQ(Value("DefaultPath"), "/data/other");
  EXPECT_EQ(Value("DefaultFile"), "/data/other/Stock.pdb");
}

TEST_F(OdbcConnectTest, AReconnectKeepsNothingOfTheFormerDataSource) {
  std::string first = TestDsnName("A"), second = TestDsnName("B");
  WriteDataSource(first, {{"Description", "First"}, {"DefaultFile", "/a/First.pdb"}, {"Password", "one"}});
  WriteDataSource(second, {{"DefaultPath", "/b"}});
  ASSERT_EQ(SQLConnect(dbc_, Text(first.c_str()), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(Dbc()->PasswordText(), "one");
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  // DefaultPath "/a" was never stored; it comes from the folder of DefaultFile "/a/First.pdb".
  EXPECT_EQ(Value("DefaultPath"), "/a");  // a disconnect keeps the attributes

  ASSERT_EQ(SQLConnect(dbc_, Text(second.c_str()), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(Value("DefaultPath"), "/b");
  EXPECT_FALSE(Dbc()->Attributes().Has("Description"));
  EXPECT_FALSE(Dbc()->Attributes().Has("DefaultFile"));
  // The second source stores no password, so the known one is empty instead of "one".
  EXPECT_EQ(Dbc()->PasswordText(), "");

  // The same through a connection text.
  Dbc()->RememberPassword("typed");
  std::string text = "DSN=" + first;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, Text(text.c_str()), SQL_NTS, nullptr, 0, nullptr, 0)));
  // The remembered "typed" is replaced by the first source's stored password when the connection
  // text reconnects.
  EXPECT_EQ(Dbc()->PasswordText(), "one");
}

TEST_F(OdbcConnectTest, TheKnownPasswordComesFromTheAttributesOnceAndCanBeReplaced) {
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLDriverConnect(dbc_, nullptr, Text("DSN=nosuch;Password={p;w}"), SQL_NTS, nullptr, 0, nullptr, 0)));
  std::string copy;
  Dbc()->GetPassword(copy);
  // The braces are stripped, so the known password keeps its semicolon.
  EXPECT_EQ(copy, "p;w");
  Dbc()->RememberPassword("typed");
  Dbc()->Attributes().Set("Password", "changed");
  // The password is read from the attributes once. A later change to the Password attribute is
  // ignored, while RememberPassword replaces it.
  EXPECT_EQ(Dbc()->PasswordText(), "typed");
}

TEST_F(OdbcConnectTest, DriverConnectHandsBackTheInputText) {
  const char* input = "DSN=nosuch;DefaultPath=/p";
  SQLCHAR out[64];
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, Text(input), SQL_NTS, out, sizeof out, &length, SQL_DRIVER_COMPLETE),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(out), input);
  // The length reported is that of the whole input text, 25 bytes.
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(input)));

  SQLCHAR small[8];
  EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, Text(input), SQL_NTS, small, sizeof small, &length, SQL_DRIVER_PROMPT),
            SQL_SUCCESS_WITH_INFO);
  // An 8-byte buffer holds seven characters and the NUL, and the truncation is reported as state
  // 01004 with SQL_SUCCESS_WITH_INFO.
  EXPECT_STREQ(reinterpret_cast<char*>(small), "DSN=nos");
  EXPECT_EQ(ConnectionError().state, "01004");

  // An explicit length takes only those bytes.
  EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, Text(input), 10, out, sizeof out, &length, 0), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "DSN=nosuch");
  // With a length of 10 the input ends at "DSN=nosuch", so no DefaultPath is parsed and it stays
  // empty.
  EXPECT_EQ(Value("DefaultPath"), "");
}

}  // namespace
