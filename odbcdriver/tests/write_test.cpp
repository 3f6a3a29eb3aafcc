// INSERT, UPDATE and DELETE over the "Records" database (one field of every type): the bytes each value
// is stored as, read back from the saved file with the engine; what UPDATE keeps and DELETE logs; the
// Unique counter; refusals (read-only connections, access levels, passwords, values of the wrong type)
// that leave the file byte for byte as it was; password prompts and encrypted records.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "kept_values.h"
#include "deleted_log.h"
#include "dates.h"
#include "display_text.h"
#include "encryption.h"
#include "engine_context.h"
#include "field_values.h"
#include "layout_fixtures.h"
#include "merge.h"
#include "record_pairing.h"
#include "pdb_format.h"
#include "record_image.h"
#include "result_test_support.h"
#include "security.h"
#include "sql_value.h"
#include "internal/field_bytes.h"

namespace {

using corvalin::CorvalinPDB;

// Answers each question with the next scripted answer; an exhausted script cancels.
class ScriptedPrompt : public corvalin::odbc::PasswordPrompt {
 public:
  explicit ScriptedPrompt(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  bool AskDatabasePassword(const std::string&, std::string* answer) override {
    ++asked;
    if (next_ >= answers_.size()) return false;
    *answer = answers_[next_++];
    return true;
  }
  int asked = 0;

 private:
  std::vector<std::string> answers_;
  size_t next_ = 0;
};

std::string Hex(const uint8_t* data, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", data[i]);
    out += two;
  }
  return out;
}

std::string HexOf(const std::string& bytes) {
  return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WriteTest : public SampleFolderFixture {
 protected:
  void SetUp() override {
    SampleFolderFixture::SetUp();
    corvalin::odbc::SetUserDecimalSeparator('.');
    path_ = folder_ / "Records.pdb";
    ASSERT_TRUE(corvalin::odbc::testing::WriteRecordsDatabase(path_));
  }

  std::unique_ptr<CorvalinPDB> Read() {
    auto db = std::make_unique<CorvalinPDB>(path_.c_str());
    const corvalin::DatabaseResult opening = db->Open(0);
    EXPECT_TRUE(opening.ok) << opening.message;
    return db;
  }

  // Field `field` of record `record` of the saved file as hex ("<none>" without the record).
  std::string StoredField(int record, int field) {
    auto db = Read();
    const corvalin::RecordEntry* entry = db->GetRecordEntry(static_cast<uint32_t>(record));
    if (!entry) return "<none>";
    int length = 0;
    const int offset = corvalin::FieldOffsetAndLength(field, entry->image.get(), entry->size, &length);
    if (offset < 0) return "<missing>";
    return Hex(entry->image.get() + offset, static_cast<size_t>(length));
  }

  std::string Diagnostic() {
    TakenError e = StatementError();
    const std::string prefix = "[Corvalin][Corvalin ODBC Driver] ";
    if (e.message.compare(0, prefix.size(), prefix) == 0) e.message.erase(0, prefix.size());
    return e.state + " " + e.message;
  }

  // Runs a statement: "rows N" with its row count, or its first diagnostic; a warning follows the row
  // count ("rows N; 01004 ...").
  std::string Exec(const std::string& text) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    const SQLRETURN rc = SQLExecDirect(stmt_, Text(text.c_str()), SQL_NTS);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return Diagnostic();
    const std::string warning = rc == SQL_SUCCESS ? "" : "; " + Diagnostic();
    SQLLEN count = -1;
    SQLRowCount(stmt_, &count);
    return "rows " + std::to_string(count) + warning;
  }

  std::filesystem::path path_;
};

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += piece;
  return out;
}

TEST_F(WriteTest, InsertStoresEachFieldTypeAsItsBytes) {
  const std::string text(300, 'x');
  struct Case {
    std::string column;
    int field;
    std::string value;
    std::string stored;  // hex of the field's entry
    std::string cutTo = {};  // the characters a cut text keeps, as the warning says
  } cases[] = {
      {"Name", 0, "'hello'", HexOf(std::string("hello", 6))},
      {"Name", 0, "'" + text + "'", HexOf(std::string(60, 'x') + '\0'), "60"},  // cut to the declared 60
      {"Count", 0, "1", "00"},  // fields the statement does not name are stored empty
      {"Count", 1, "42", "2a000000"},
      {"Count", 1, "'-3'", "fdffffff"},
      {"Price", 2, "2.5", HexOf(std::string("2.5000", 7))},
      {"Price", 2, "'0.75'", HexOf(std::string("0.7500", 7))},
      {"Done", 4, "1", "01"},
      {"Done", 4, "0", "00"},
      {"Born", 7, "'2007-03-01'", [] {
         uint8_t four[4];
         corvalin::EncodeLE32(four, static_cast<uint32_t>(corvalin::DayNumber(3, 1, 2007)));
         return Hex(four, 4);
       }()},
      {"Count", 7, "1", "00000000"},
      {"At", 8, "'13:45:10'", "0a2d0d00"},
      {"Count", 8, "1", "0000ff00"},
      {"Count", 6, "1", "00" + std::string(4000, '0')},
      {"Notes", 11, "'a\nb'", HexOf(std::string("a\nb", 4))},
      {"Notes", 11, "'" + std::string(2100, 'n') + "'", HexOf(std::string(2000, 'n') + '\0'), "2000"},
      // Line breaks sent as CR LF are stored as LF before the note is cut to its size.
      {"Notes", 11, "'" + Repeated("a\r\n", 900) + "'", HexOf(Repeated("a\n", 900) + '\0')},
      {"Notes", 11, "'" + Repeated("\r\n", 2100) + "'", HexOf(std::string(2000, '\n') + '\0'), "2000"},
      {"Head", 12, "'anything'", "0000"},
      {"Pick", 13, "'abc'", HexOf(std::string("abc", 4))},
      {"Link", 9, "'7, 00'", "07000000"},
      {"Linked", 10, "'7, 0011223344556677, 1234, 5'",
       "07000000" "0011223344556677" "d20400" "00" "0005" + std::string(14, '0')},
      {"Status", 3, "'No Value'", std::string(28, '0')},
  };
  int record = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column + " = " + c.value.substr(0, 40) + " field " + std::to_string(c.field));
    // A text cut to its field is stored cut and named in a warning.
    const std::string warning =
        c.cutTo.empty() ? "" : "; 01004 The text for field '" + c.column + "' was cut to the " + c.cutTo + " characters the field holds.";
    ASSERT_EQ(Exec("INSERT INTO Records (" + c.column + ") VALUES (" + c.value + ")"), "rows 1" + warning);
    EXPECT_EQ(StoredField(record, c.field), c.stored);
    ++record;
  }
  EXPECT_EQ(Read()->GetRecordCount(), static_cast<uint32_t>(record));
}

// A time text the driver reads stands for the time every program reads from it: the hour it says (12:30
// is noon, also where the desktop's clock setting is the 12-hour one), stored as the bytes SetFieldFromText
// stores from the same text on either clock setting; a text that is no time of day is refused by both.
TEST_F(WriteTest, ATimeTextIsTheTimeEveryProgramReadsFromIt) {
  const struct {
    const char* text;
    int hour, minute, second;  // hour -1: no time of day
  } cases[] = {
      {"12:30:00", 12, 30, 0}, {"12:30", 12, 30, 0},     {"00:30:00", 0, 30, 0},  {"12:45:10", 12, 45, 10},
      {"13:45:10", 13, 45, 10}, {"23:59:59", 23, 59, 59}, {"0:00", 0, 0, 0},       {"24:00:00", -1, 0, 0},
      {"12:60:00", -1, 0, 0},  {"10:20:60", -1, 0, 0},
  };
  const std::unique_ptr<CorvalinPDB> layout = Read();
  const int at = 8;
  const int kept = corvalin::Engine().settings.timeFormat;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const uint32_t record = Read()->GetRecordCount();
    const std::string driver = Exec(std::string("INSERT INTO Records (At) VALUES ('") + c.text + "')");
    uint8_t expected[4] = {};
    corvalin::PackTime(c.hour, c.minute, c.second, expected);
    if (c.hour < 0) {
      EXPECT_EQ(driver.substr(0, 6), "22007 ") << driver;
    } else {
      EXPECT_EQ(driver, "rows 1");
      EXPECT_EQ(StoredField(static_cast<int>(record), at), Hex(expected, 4));
    }
    for (const int setting : {0, 1}) {
      corvalin::Engine().settings.timeFormat = setting;
      std::vector<uint8_t> buffer(layout->FullRecordSize());
      corvalin::InitRecordBuffer(buffer.data(), *layout, static_cast<uint32_t>(buffer.size()));
      const std::vector<uint8_t> before = buffer;
      const int stored = corvalin::SetFieldFromText(*layout, at, c.text, nullptr, buffer.data());
      const uint8_t* slot = buffer.data() + corvalin::FieldSlotOffset(at, layout->GetInfo());
      if (c.hour < 0) {
        EXPECT_EQ(stored, 0) << "setting " << setting;
        EXPECT_EQ(buffer, before) << "setting " << setting;
      } else {
        EXPECT_EQ(stored, 1) << "setting " << setting;
        EXPECT_EQ(Hex(slot, 4), Hex(expected, 4)) << "setting " << setting;
      }
    }
  }
  corvalin::Engine().settings.timeFormat = kept;
}

// One value, one answer: for every column of a record the driver wrote with its name alone, the fetch,
// IS NULL, `= ''` and SQLColumns' NULLABLE agree. An empty text is the text '' (never NULL); a Float,
// Date, Time, Image or Calculated field without a value is no data, selected by IS NULL, and its column
// is nullable; every other column never holds NULL. ODBC escapes stand for their literals in SET and
// VALUES as they do in WHERE.
TEST_F(WriteTest, EveryValueHasOneAnswer) {
  ASSERT_EQ(Exec("INSERT INTO Records (Name) VALUES ('new')"), "rows 1");
  const std::vector<std::string> columns = {"Name",   "Count", "Price", "Status", "Done",  "Id",   "Picture", "Born",
                                            "At",     "Link",  "Linked", "Notes", "Pick",  "Calc", "Cond"};
  std::map<std::string, std::string> nullable;
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, Text("Records"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  for (const auto& row : FetchAllAsText(stmt_)) nullable[row[3]] = row[10];
  SQLFreeStmt(stmt_, SQL_CLOSE);
  for (const std::string& column : columns) {
    SCOPED_TRACE(column);
    ASSERT_EQ(SQLExecDirect(stmt_, Text(("SELECT " + column + " FROM Records WHERE Name = 'new'").c_str()), SQL_NTS),
              SQL_SUCCESS);
    const Table fetched = FetchAllAsText(stmt_);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_EQ(fetched.size(), 1u);
    const bool isNull = fetched[0][0] == kNullText;
    auto selects = [&](const std::string& condition) {
      SQLFreeStmt(stmt_, SQL_CLOSE);
      EXPECT_EQ(SQLExecDirect(stmt_, Text(("SELECT Name FROM Records WHERE Name = 'new' AND " + condition).c_str()),
                              SQL_NTS),
                SQL_SUCCESS);
      const size_t rows = FetchAllAsText(stmt_).size();
      SQLFreeStmt(stmt_, SQL_CLOSE);
      return rows == 1;
    };
    EXPECT_EQ(selects(column + " IS NULL"), isNull);
    EXPECT_EQ(selects("NOT " + column + " IS NULL"), !isNull);
    if (isNull) EXPECT_EQ(nullable[column], "1") << "a column that hands out no data is nullable";
    if (!isNull && fetched[0][0].empty()) EXPECT_TRUE(selects(column + " = ''"));
    const bool noValueType = column == "Price" || column == "Picture" || column == "Born" || column == "At" ||
                             column == "Calc";
    EXPECT_EQ(isNull, noValueType);
    if (column != "Cond") EXPECT_EQ(nullable[column], noValueType ? "1" : "0");
  }

  // Escapes in SET and VALUES, read as the same literal is read in WHERE.
  EXPECT_EQ(Exec("UPDATE Records SET Born = {d '2024-02-29'}, At = {t '10:11:12'} WHERE Name = 'new'"), "rows 1");
  EXPECT_EQ(Exec("INSERT INTO Records (Name, Born) VALUES ('esc', {ts '2001-02-03 00:00:00'})"), "rows 1");
  EXPECT_EQ(Exec("UPDATE Records SET Count = 1 WHERE Born = {d '2024-02-29'} AND At = {t '10:11:12'}"), "rows 1");
  EXPECT_EQ(Exec("UPDATE Records SET Count = 2 WHERE Born = {ts '2001-02-03 00:00:00'} AND Name = 'esc'"), "rows 1");
  EXPECT_EQ(Exec("INSERT INTO Records (Name) VALUES ({d '2024-02-29'"), "42000 Identifier or constant expected at position 50")
      << "an escape without its closing brace";
}

TEST_F(WriteTest, PopupTextsStoreTheirItemKeysAndNewTextsBecomeItems) {
  ASSERT_EQ(Exec("INSERT INTO Records (Status) VALUES ('Closed')"), "rows 1");
  ASSERT_EQ(Exec("INSERT INTO Records (Status) VALUES ('Brand new')"), "rows 1");
  auto db = Read();
  EXPECT_EQ(db->Popups().PopupItemCount(3), 4);
  for (int item : {1, 3}) {
    corvalin::RecordKey key;
    db->Popups().GetPopupItemKey(&key, 3, item);
    uint8_t bytes[corvalin::kRecordKeySize];
    corvalin::EncodeRecordKey(key, bytes);
    EXPECT_EQ(StoredField(item == 1 ? 6 : 7, 3), Hex(bytes, sizeof bytes));
  }
  // And the driver reads them back as their texts.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Status FROM Records WHERE Status = 'Brand new'"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(ColumnOf(FetchAllAsText(stmt_), 0), std::vector<std::string>{"Brand new"});
}

TEST_F(WriteTest, UpdateChangesOnlyTheNamedFieldsAndKeepsTheRecordsIdentity) {
  auto before = Read();
  ASSERT_EQ(Exec("UPDATE Records SET Count = 99, Name = 'new' WHERE Count = 5"), "rows 2");
  auto after = Read();
  ASSERT_EQ(after->GetRecordCount(), before->GetRecordCount());
  for (uint32_t r = 0; r < before->GetRecordCount(); ++r) {
    const corvalin::RecordEntry* a = before->GetRecordEntry(r);
    const corvalin::RecordEntry* b = after->GetRecordEntry(r);
    const bool changed = r == 0 || r == 3;
    // The header stays (id, creation, flags, serial, alarm); a changed record's modification stamp
    // (bytes 15-17) becomes now.
    EXPECT_EQ(Hex(a->image.get(), 15), Hex(b->image.get(), 15)) << r;
    EXPECT_EQ(Hex(a->image.get() + 18, 5), Hex(b->image.get() + 18, 5)) << r;
    if (!changed) {
      EXPECT_EQ(Hex(a->image.get() + 15, 3), Hex(b->image.get() + 15, 3)) << r;
    }
    for (int f = 0; f < corvalin::kFieldCount; ++f) {
      int la = 0, lb = 0;
      const int oa = corvalin::FieldOffsetAndLength(f, a->image.get(), a->size, &la);
      const int ob = corvalin::FieldOffsetAndLength(f, b->image.get(), b->size, &lb);
      const std::string va = oa < 0 ? "" : Hex(a->image.get() + oa, static_cast<size_t>(la));
      const std::string vb = ob < 0 ? "" : Hex(b->image.get() + ob, static_cast<size_t>(lb));
      if (changed && f == 0) EXPECT_EQ(vb, HexOf(std::string("new", 4))) << r;
      else if (changed && f == 1) EXPECT_EQ(vb, "63000000") << r;
      else EXPECT_EQ(va, vb) << "record " << r << " field " << f;
    }
  }
  EXPECT_EQ(Exec("UPDATE Records SET Count = 1 WHERE Name = 'nobody'"), "rows 0");
}

TEST_F(WriteTest, DeleteRemovesExactlyTheMatchingRecordsAndLogsThem) {
  const uint32_t logged = Read()->DeletedLog().Count();
  EXPECT_EQ(Exec("DELETE FROM Records WHERE Count < 3"), "rows 3");  // ABC, "", abcd
  auto db = Read();
  EXPECT_EQ(db->GetRecordCount(), 3u);
  EXPECT_EQ(db->DeletedLog().Count(), logged + 3);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Name FROM Records"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(ColumnOf(FetchAllAsText(stmt_), 0), (std::vector<std::string>{"abc", "b'q", "Zed"}));
  EXPECT_EQ(Exec("DELETE FROM Records"), "rows 3");
  EXPECT_EQ(Read()->GetRecordCount(), 0u);
}

TEST_F(WriteTest, UniqueAndLinkNumbersFollowTheCounter) {
  const uint32_t counter = Read()->GetInfo().nextUniqueValue;
  // INSERT: the engine numbers the new record's Unique field from the counter.
  ASSERT_EQ(Exec("INSERT INTO Records (Name) VALUES ('n')"), "rows 1");
  auto db = Read();
  const std::string id = StoredField(6, 5);
  uint8_t four[4];
  corvalin::EncodeLE32(four, 100000000 + db->GetInfo().nextUniqueValue - 1);
  EXPECT_EQ(id, Hex(four, 4));
  EXPECT_GT(db->GetInfo().nextUniqueValue, counter);
  // UPDATE with a given number keeps it and moves the counter past it.
  const uint32_t c = db->GetInfo().nextUniqueValue;
  ASSERT_EQ(Exec("UPDATE Records SET Id = " + std::to_string(c + 10) + " WHERE Name = 'Zed'"), "rows 1");
  corvalin::EncodeLE32(four, c + 10);
  EXPECT_EQ(StoredField(4, 5), Hex(four, 4));
  EXPECT_EQ(Read()->GetInfo().nextUniqueValue, c + 11);
  // 0 takes the next number.
  ASSERT_EQ(Exec("UPDATE Records SET Id = 0 WHERE Name = 'Zed'"), "rows 1");
  corvalin::EncodeLE32(four, 100000000 + c + 11);
  EXPECT_EQ(StoredField(4, 5), Hex(four, 4));
  EXPECT_EQ(Read()->GetInfo().nextUniqueValue, c + 12);
}

// The numbers the counter hands out (a new record's Unique and Link numbers) end at 2,147,483,647, the
// largest a field reads back as itself: the next is refused naming the field, nothing written, never a
// number that reads as a negative one.
TEST_F(WriteTest, UniqueNumbersEndWhereTheFieldsNumbersEnd) {
  {
    auto db = Read();
    db->Layout().SetNextUniqueValue(2147483647u - 100000000u - 2u);  // the numbers one INSERT takes
    ASSERT_TRUE(db->Save().ok);
  }
  ASSERT_EQ(Exec("INSERT INTO Records (Name) VALUES ('last')"), "rows 1");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Id, Link FROM Records WHERE Name = 'last'"), SQL_NTS), SQL_SUCCESS);
  const Table numbers = FetchAllAsText(stmt_);
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0][0], "2147483647");
  EXPECT_EQ(numbers[0][1].substr(0, 12), "2147483646, ");
  const std::string before = FileBytes(path_);
  for (const char* statement : {"INSERT INTO Records (Name) VALUES ('past')", "UPDATE Records SET Id = 0 WHERE Name = 'last'"}) {
    SCOPED_TRACE(statement);
    const std::string refused = Exec(statement);
    EXPECT_EQ(refused.substr(0, 17), "22003 The field '") << refused;
    EXPECT_NE(refused.find("' has no Unique number left: its numbers end at 2147483647. Nothing was written."),
              std::string::npos)
        << refused;
    EXPECT_TRUE(FileBytes(path_) == before);
  }
  EXPECT_EQ(Exec("UPDATE Records SET Id = 0 WHERE Name = 'last'").find("'Id'"), 16u);
  // A number given is kept as it is.
  EXPECT_EQ(Exec("UPDATE Records SET Id = 7 WHERE Name = 'last'"), "rows 1");
}

TEST_F(WriteTest, RefusalsLeaveTheFileByteForByte) {
  struct Case {
    const char* name;
    std::function<void(CorvalinPDB*)> prepare;  // changes the database before the statement
    std::string readOnly;
    std::string statement;
    std::string diagnostic;  // its start
  } cases[] = {
      {"read-only connection", nullptr, "Y", "DELETE FROM Records", "42000 The connection is read-only"},
      {"check-box text", nullptr, "", "INSERT INTO Records (Done) VALUES ('yes')",
       "22018 The value for field 'Done' is no number: 'yes'"},
      {"date text", nullptr, "", "UPDATE Records SET Born = 'abc'",
       "22007 The value for field 'Born', 'abc', is not written as a date or a time the driver reads"},
      {"a date that does not exist", nullptr, "", "UPDATE Records SET Born = '2024-02-30'",
       "22007 The value for field 'Born', '2024-02-30', is no date or time that exists"},
      {"long number", nullptr, "", "INSERT INTO Records (Price) VALUES (123456789012345.5)",
       "22003 The number for field 'Price'"},
      {"view only", [](CorvalinPDB* db) { EditLayout(db, [](auto& layout) { corvalin::SetAccessLevel(&layout, corvalin::kOpEditRecords, corvalin::kAccessViewOnly); }); },
       "", "UPDATE Records SET Count = 1", "42000 The database's access level does not allow editing"},
      {"no adding", [](CorvalinPDB* db) { EditLayout(db, [](auto& layout) { corvalin::SetAccessLevel(&layout, corvalin::kOpAddRecords, corvalin::kAccessNone); }); },
       "", "INSERT INTO Records (Count) VALUES (1)", "42000 The database's access level does not allow adding"},
      {"no deleting", [](CorvalinPDB* db) { EditLayout(db, [](auto& layout) { corvalin::SetAccessLevel(&layout, corvalin::kOpDeleteRecords, corvalin::kAccessNone); }); },
       "", "DELETE FROM Records WHERE Count = 5", "42000 The database's access level does not allow deleting"},
      {"delete needs a password", [](CorvalinPDB* db) {
         EditLayout(db, [&](auto& layout) {
           corvalin::SetAccessLevel(&layout, corvalin::kOpDeleteRecords, corvalin::kAccessPasswordRequired);
           std::snprintf(layout.accessPassword, sizeof layout.accessPassword, "%s", "secret");
         });
       },
       "", "DELETE FROM Records", "28000 Incorrect password for Corvalin database"},
      {"opening refused", [](CorvalinPDB* db) { EditLayout(db, [](auto& layout) { corvalin::SetAccessLevel(&layout, corvalin::kOpOpenDatabase, corvalin::kAccessNone); }); },
       "", "DELETE FROM Records", "28000 The database's access level does not allow opening it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(corvalin::odbc::testing::WriteRecordsDatabase(path_));
    if (c.prepare) {
      auto db = Read();
      c.prepare(db.get());
      ASSERT_TRUE(db->Save().ok);
    }
    Dbc()->Attributes().Set("ReadOnly", c.readOnly.empty() ? "N" : c.readOnly);
    const std::string before = FileBytes(path_);
    const std::string result = Exec(c.statement);
    if (!c.diagnostic.empty()) EXPECT_EQ(result.substr(0, c.diagnostic.size()), c.diagnostic) << result;
    else EXPECT_NE(result.substr(0, 4), "rows") << result;
    EXPECT_TRUE(FileBytes(path_) == before);
  }
  // A save that fails (a write-protected file) is an error, never a success, naming the file and the
  // cause as the system words it.
  Dbc()->Attributes().Set("ReadOnly", "N");
  ASSERT_TRUE(corvalin::odbc::testing::WriteRecordsDatabase(path_));
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const std::string before = FileBytes(path_);
  EXPECT_EQ(Exec("DELETE FROM Records"), "HY000 The file '" + path_.string() + "' could not be saved (" +
                                             std::strerror(EACCES) + "): it stays as it was.");
  EXPECT_TRUE(FileBytes(path_) == before);
  EXPECT_EQ(Read()->GetRecordCount(), 6u);
}

// A database whose opening asks for "open", or whose Name values are enciphered with "pw".
void ProtectWithOpenPassword(CorvalinPDB* db) {
  EditLayout(db, [&](auto& layout) {
    corvalin::SetAccessLevel(&layout, corvalin::kOpOpenDatabase, corvalin::kAccessPasswordRequired);
    std::snprintf(layout.accessPassword, sizeof layout.accessPassword, "%s", "open");
  });
}
void EncryptNames(CorvalinPDB* db) {
  EditLayout(db, [&](auto& layout) {
    layout.fields[0].encrypted = 1;
    layout.encryptionMode = corvalin::kEncryptOnRecordClose;
  });
  // The file's password check is a sum of a few deciphered bytes, so now and then a wrong password
  // passes it: the check bytes are drawn again until the wrong passwords of the cases ("" and "nope")
  // fail it, as they nearly always do.
  do {
    ASSERT_EQ(StorePasswordCheck(*db, "pw"), 1);
  } while (VerifyPassword(*db, "") == 1 || VerifyPassword(*db, "nope") == 1);
  corvalin::CipherKey key("pw");
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) ASSERT_EQ(EncryptRecordAt(*db, i, key), 1);
}

TEST_F(WriteTest, PasswordsComeFromTheConnectionOrThePrompt) {
  struct Case {
    const char* name;
    void (*protect)(CorvalinPDB*);
    std::string dsnPassword;
    std::vector<std::string> answers;
    std::string first;  // the first statement's result: names or a diagnostic
    int asked;
  } cases[] = {
      {"open: DSN password", ProtectWithOpenPassword, "open", {}, "abc b'q", 0},
      {"open: wrong DSN password, prompt right", ProtectWithOpenPassword, "nope", {"open"}, "abc b'q", 1},
      {"open: prompt wrong", ProtectWithOpenPassword, "", {"nope"}, "28000 Incorrect password for Corvalin database", 1},
      {"open: prompt cancelled", ProtectWithOpenPassword, "", {}, "28000 Incorrect password for Corvalin database", 1},
      {"encrypted: DSN password", EncryptNames, "pw", {}, "abc b'q", 0},
      {"encrypted: prompt right", EncryptNames, "", {"pw"}, "abc b'q", 1},
      {"encrypted: prompt wrong", EncryptNames, "", {"nope", "pw"}, "28000 Incorrect password for Corvalin database", 1},
      {"encrypted: prompt cancelled", EncryptNames, "", {}, "28000 Incorrect password for Corvalin database", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(corvalin::odbc::testing::WriteRecordsDatabase(path_));
    {
      auto db = Read();
      c.protect(db.get());
      ASSERT_TRUE(db->Save().ok);
    }
    // A fresh connection state: the DSN's password, no remembered one.
    Dbc()->RememberPassword("");
    Dbc()->Attributes().Set("Password", c.dsnPassword);
    ScriptedPrompt prompt(c.answers);
    Dbc()->SetPasswordPrompt(&prompt);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    std::string first;
    if (SQLExecDirect(stmt_, Text("SELECT Name FROM Records WHERE Count = 5"), SQL_NTS) != SQL_SUCCESS) {
      first = Diagnostic();
    } else {
      for (const std::string& n : ColumnOf(FetchAllAsText(stmt_), 0)) first += (first.empty() ? "" : " ") + n;
    }
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(prompt.asked, c.asked);
    if (first == c.first && c.first[0] == 'a') {
      // The answer is kept: the next statements do not ask again, and a change keeps the encryption.
      EXPECT_EQ(Exec("UPDATE Records SET Count = 6 WHERE Name = 'abc'"), "rows 1");
      EXPECT_EQ(Exec("SELECT Name FROM Records WHERE Count = 6"), "rows 1");
      EXPECT_EQ(prompt.asked, c.asked);
      auto db = Read();
      if (c.protect == EncryptNames) {
        for (uint32_t i = 0; i < db->GetRecordCount(); ++i) EXPECT_EQ(IsRecordEncryptedAt(*db, i), 1) << i;
        ASSERT_EQ(corvalin::DecryptAllRecordsWithPassword(db.get(), "pw"), 1);
        char name[64] = {};
        GetFieldText(*db, 0, 0, name, sizeof name, 0);
        EXPECT_STREQ(name, "abc");
      }
      EXPECT_EQ(FieldIntegerValue(*db, db->GetRecordEntry(0)->image.get(), 1, db->GetRecordEntry(0)->size),
                6);
    }
    Dbc()->SetPasswordPrompt(nullptr);
  }
}

// Palm::PDB (libpalm-perl) reads the written container: its record count and the bytes of the record
// that INSERT appended are those the engine reads.
TEST_F(WriteTest, PalmPdbReadsTheWrittenFile) {
  ASSERT_EQ(Exec("INSERT INTO Records (Name, Count) VALUES ('perl', 12)"), "rows 1");
  ASSERT_EQ(Exec("DELETE FROM Records WHERE Name = 'Zed'"), "rows 1");
  auto db = Read();
  const corvalin::RecordEntry* last = db->GetRecordEntry(db->GetRecordCount() - 1);
  ASSERT_NE(last, nullptr);
  const std::string command =
      "perl -MPalm::PDB -MPalm::Raw -e 'my $p = Palm::PDB->new; $p->Load($ARGV[0]); my @r = @{$p->{records}}; "
      "print scalar(@r), \" \", unpack(\"H*\", $r[-1]{data}), \"\\n\"' '" + path_.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  ASSERT_EQ(pclose(pipe), 0) << out;
  // Record 0, the 100 popup records and the deleted-record log come before the data records.
  EXPECT_EQ(out, std::to_string(102 + db->GetRecordCount()) + " " + Hex(last->image.get(), last->size) + "\n");
}

// The format holds at most 64,999 records: INSERT into a full database is refused, the file untouched.
TEST_F(WriteTest, InsertIntoAFullDatabaseIsRefused) {
  const std::filesystem::path cars = folder_ / "Cars.pdb";
  {
    auto db = std::make_unique<CorvalinPDB>(cars.c_str());
    const corvalin::DatabaseResult opening = db->Open(0);
    ASSERT_TRUE(opening.ok) << opening.message;
    std::vector<uint8_t> buffer(db->FullRecordSize());
    corvalin::InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
    corvalin::SetFieldValue(0, "car", buffer.data(), *db);
    uint32_t index = corvalin::kAppendIndex;
    ASSERT_EQ(PutRecordKeepingValues(*db, &index, buffer.data(), 0, 0), 1);
    const corvalin::RecordEntry* first = db->GetRecordEntry(index);
    const std::vector<uint8_t> image(first->image.get(), first->image.get() + first->size);
    while (db->GetRecordCount() < corvalin::kMaxRecords)
      ASSERT_GE(db->AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr), 0);
    ASSERT_TRUE(db->Save().ok);
  }
  const std::string before = FileBytes(cars);
  EXPECT_EQ(Exec("INSERT INTO Cars (Model) VALUES ('one more')"),
            "HY000 The database holds 64999 records, the most a database file can hold.");
  EXPECT_TRUE(FileBytes(cars) == before);
  EXPECT_EQ(Exec("DELETE FROM Cars WHERE Model = 'car'"), "rows 64999");
}

// Another program saves the file while a statement runs (here: while the statement asks for the
// password that deleting needs): the statement does not overwrite it.
TEST_F(WriteTest, AFileChangedDuringTheStatementIsNotOverwritten) {
  {
    auto db = Read();
    EditLayout(db, [&](auto& layout) {
      corvalin::SetAccessLevel(&layout, corvalin::kOpDeleteRecords, corvalin::kAccessPasswordRequired);
      std::snprintf(layout.accessPassword, sizeof layout.accessPassword, "%s", "del");
    });
    ASSERT_TRUE(db->Save().ok);
  }
  class OtherWriter : public corvalin::odbc::PasswordPrompt {
   public:
    explicit OtherWriter(std::function<void()> change) : change_(std::move(change)) {}
    bool AskDatabasePassword(const std::string&, std::string* answer) override {
      change_();
      *answer = "del";
      return true;
    }

   private:
    std::function<void()> change_;
  } other([this] {
    auto db = Read();
    db->DeleteRecord(0, 0);  // the other program's change
    EXPECT_TRUE(db->Save().ok);
  });
  Dbc()->SetPasswordPrompt(&other);
  const std::string result = Exec("DELETE FROM Records WHERE Name = 'Zed'");
  Dbc()->SetPasswordPrompt(nullptr);
  EXPECT_EQ(result, "HY000 The file '" + path_.string() +
                        "' was changed by another program since it was read: nothing was saved.");
  auto db = Read();
  EXPECT_EQ(db->GetRecordCount(), 5u);  // the other program's deletion, not this statement's
  char name[16] = {};
  GetFieldText(*db, 3, 0, name, sizeof name, 0);
  EXPECT_STREQ(name, "Zed");
}

TEST_F(WriteTest, InsertAndUpdateThroughParameters) {
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLPrepare(stmt_, Text("INSERT INTO Records (Name, Count, Born) VALUES (?, ?, ?)"), SQL_NTS), SQL_SUCCESS);
  char name[] = "x'); DELETE FROM Records; --";
  SQLLEN nameLength = SQL_NTS, countLength = 0, bornLength = 0;
  SQLINTEGER count = 17;
  SQL_TIMESTAMP_STRUCT born{2020, 2, 29, 0, 0, 0, 0};
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, name, 0, &nameLength), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &count, 0, &countLength), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 0, 0, &born, 0, &bornLength), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diagnostic();
  EXPECT_EQ(StoredField(6, 0), HexOf(std::string(name, sizeof name)));
  EXPECT_EQ(StoredField(6, 1), "11000000");
  EXPECT_EQ(Read()->GetRecordCount(), 7u);  // the text was data, never SQL
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(Exec("SELECT Born FROM Records WHERE Count = 17").substr(0, 4), "rows");
}

// A note bound as a parameter with CR LF line breaks keeps as much as a note holds once they are LF.
TEST_F(WriteTest, NoteParametersLoseTheirCarriageReturnsBeforeTheyAreCut) {
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLPrepare(stmt_, Text("INSERT INTO Records (Count, Notes) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
  for (const auto& [piece, times] : {std::pair<std::string, int>{"a\r\n", 900}, {"\r\n", 2100}}) {
    std::string note = Repeated(piece, times);
    SQLINTEGER count = times;
    SQLLEN countLength = 0, noteLength = static_cast<SQLLEN>(note.size());
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &count, 0, &countLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 2000, 0, note.data(),
                               static_cast<SQLLEN>(note.size()), &noteLength),
              SQL_SUCCESS);
    // 900 line breaks keep the whole note; 2,100 are cut to the 2,000 a note keeps, with a word.
    if (times == 900) {
      ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diagnostic();
    } else {
      ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(Diagnostic(), "01004 The text for field 'Notes' was cut to the 2000 characters the field holds.");
    }
  }
  EXPECT_EQ(StoredField(6, 11), HexOf(Repeated("a\n", 900) + '\0'));
  EXPECT_EQ(StoredField(7, 11), HexOf(std::string(2000, '\n') + '\0'));
  // Read back whole, each LF as CR LF again.
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Notes FROM Records WHERE Count = 2100"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  std::string back(10000, '\0');
  SQLLEN backLength = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, back.data(), static_cast<SQLLEN>(back.size()), &backLength), SQL_SUCCESS);
  EXPECT_EQ(backLength, 2 * 2000);
  EXPECT_EQ(back.substr(0, 4), "\r\n\r\n");
}

// Only 1 January 1904 is the empty date, which no date is stored as (it would read back as none); every
// other day of 1904 is a date like any other.
TEST_F(WriteTest, DatesOf1904OtherThanItsFirstDayReadBack) {
  const std::string before = FileBytes(path_);
  EXPECT_EQ(Exec("INSERT INTO Records (Count, Born) VALUES (41, '1904-01-01')"),
            "22008 The date for field 'Born', 1904-01-01, is the day a database file keeps for no date: it cannot "
            "be stored as a date; nothing was written.");
  EXPECT_TRUE(FileBytes(path_) == before);
  ASSERT_EQ(Exec("INSERT INTO Records (Count) VALUES (41)"), "rows 1");
  ASSERT_EQ(Exec("INSERT INTO Records (Count, Born) VALUES (42, '1904-01-02')"), "rows 1");
  ASSERT_EQ(Exec("INSERT INTO Records (Count, Born) VALUES (43, '1904-12-31')"), "rows 1");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Born FROM Records WHERE Count > 40"), SQL_NTS), SQL_SUCCESS);
  const std::vector<std::string> born = ColumnOf(FetchAllAsText(stmt_), 0);
  ASSERT_EQ(born.size(), 3u);
  EXPECT_EQ(born[0], kNullText);
  EXPECT_EQ(born[1].substr(0, 10), "1904-01-02");
  EXPECT_EQ(born[2].substr(0, 10), "1904-12-31");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Count FROM Records WHERE Born IS NULL AND Count > 40"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(ColumnOf(FetchAllAsText(stmt_), 0), std::vector<std::string>{"41"});
}

TEST_F(WriteTest, ChangingStatementsHaveNoResultColumnsOnlyARowCount) {
  // UPDATE with parameters, INSERT and DELETE: no result columns, no rows to fetch, and the row count
  // says how many records changed. Each runs once: an INSERT is stored once.
  struct Case {
    const char* text;
    SQLLEN rows;
  } cases[] = {
      {"UPDATE Records SET Name = ?, Count = ? WHERE Count = 5", 2},
      {"INSERT INTO Records (Name, Count) VALUES (?, ?)", 1},
      {"DELETE FROM Records WHERE Name = ? OR Count = ?", 3},
  };
  char name[] = "new";
  SQLINTEGER count = 5;
  SQLLEN nameLength = SQL_NTS, countLength = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(stmt_, Text(c.text), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, name, 0, &nameLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &count, 0, &countLength),
              SQL_SUCCESS);
    SQLSMALLINT columns = -1;
    EXPECT_EQ(SQLNumResultCols(stmt_, &columns), SQL_SUCCESS);  // prepared, not yet run
    EXPECT_EQ(columns, 0);
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diagnostic();
    EXPECT_EQ(SQLNumResultCols(stmt_, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 0);
    SQLLEN rows = -1;
    EXPECT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, c.rows);
    char text[16];
    SQLSMALLINT textLength = 0;
    EXPECT_EQ(SQLDescribeCol(stmt_, 1, reinterpret_cast<SQLCHAR*>(text), sizeof text, &textLength, nullptr, nullptr,
                             nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(StatementError().state, "07009");
    SQLLEN number = -1;
    EXPECT_EQ(SQLColAttributes(stmt_, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
    EXPECT_EQ(StatementError().state, "24000");
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &nameLength), SQL_ERROR);
    nameLength = SQL_NTS;
  }
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  // Records: "abc" and "b'q" became "new" (Count 5), one "new" was added, and all three were deleted.
  EXPECT_EQ(Read()->GetRecordCount(), 4u);
  EXPECT_EQ(Exec("SELECT Name FROM Records WHERE Name = 'new'"), "rows 0");
}

TEST_F(WriteTest, LineBreaksAreStoredAsLineFeedsAndReadAsCarriageReturnLineFeeds) {
  // Texts and Notes, written with CR LF (as applications send them) or LF alone, and as constants or
  // parameters: stored with LF alone, read back with CR LF once, however often they are written again.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(Exec("UPDATE Records SET Notes = 'one\r\ntwo\nthree' WHERE Name = 'abc'"), "rows 1");
  char text[] = "first\r\nsecond\r\n";
  SQLLEN textLength = SQL_NTS;
  ASSERT_EQ(SQLPrepare(stmt_, Text("UPDATE Records SET Name = ?, Notes = ? WHERE Count = 3"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, text, 0, &textLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 60, 0, text, 0, &textLength),
            SQL_SUCCESS);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diagnostic();
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  auto stored = [this](int record, int field) {
    auto db = Read();
    char value[64] = {};
    GetFieldText(*db, static_cast<uint32_t>(record), field, value, sizeof value, 0);
    return std::string(value);
  };
  // Records 0 ("abc") and 4 ("Zed", Count 3); field 0 is the Text "Name", field 11 the Note "Notes".
  EXPECT_EQ(stored(0, 11), "one\ntwo\nthree");
  EXPECT_EQ(stored(4, 0), "first\nsecond\n");
  EXPECT_EQ(stored(4, 11), "first\nsecond\n");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Name, Notes FROM Records WHERE Count = 3"), SQL_NTS), SQL_SUCCESS);
  const auto rows = FetchAllAsText(stmt_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "first\r\nsecond\r\n");
  EXPECT_EQ(rows[0][1], "first\r\nsecond\r\n");
}

TEST_F(WriteTest, ARecordEncipheredWithAnotherPasswordIsLeftOutAndReported) {
  {
    // Names enciphered with "pw", the database's password, but record 3's ("b'q") with another one.
    auto db = Read();
    EditLayout(db, [&](auto& layout) {
      layout.fields[0].encrypted = 1;
      layout.encryptionMode = corvalin::kEncryptOnRecordClose;
    });
    ASSERT_EQ(StorePasswordCheck(*db, "pw"), 1);
    corvalin::CipherKey pw("pw"), other("another");
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i) ASSERT_EQ(EncryptRecordAt(*db, i, i == 3 ? other : pw), 1);
    ASSERT_TRUE(db->Save().ok);
  }
  const std::string before = StoredField(3, 0);
  Dbc()->Attributes().Set("Password", "pw");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Name FROM Records ORDER BY Name"), SQL_NTS), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(Diagnostic(),
            "01000 These records are enciphered with a password other than the database's and were left out: 3.");
  std::string names;
  for (const std::string& n : ColumnOf(FetchAllAsText(stmt_), 0)) names += n + ";";
  EXPECT_EQ(names, ";ABC;Zed;abc;abcd;");
  // A change of every record passes over it: it stays as it was stored.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(SQLExecDirect(stmt_, Text("UPDATE Records SET Count = 7"), SQL_NTS), SQL_SUCCESS_WITH_INFO)
      << Diagnostic();
  SQLLEN rows = -1;
  SQLRowCount(stmt_, &rows);
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(StoredField(3, 0), before);
  auto db = Read();
  EXPECT_EQ(IsRecordEncryptedAt(*db, 3), 1);
  corvalin::CipherKey other("another");
  auto copy = db->GetRecordCopy(3);
  ASSERT_TRUE(copy);
  EXPECT_EQ(DecryptRecord(*db, copy.get(), other), 1);
}

// A text becomes a number only when the whole text is one, however it arrives: as a literal, as a
// parameter bound as text (narrow, or wide as pyodbc binds a str), or bound as a number type. Anything
// else is refused naming the parameter or the field and the text (22018), a number outside the
// field's range likewise (22003), and the file stays byte for byte as it was.
TEST_F(WriteTest, ATextBecomesANumberOnlyWhenTheWholeTextIsOne) {
  enum Binding { kLiteral, kVarchar, kWide, kInteger, kDouble, kNumeric };
  const char* const bindingNames[] = {"literal", "VARCHAR", "WVARCHAR", "INTEGER", "DOUBLE", "NUMERIC"};
  auto insert = [&](Binding binding, const std::string& column, const std::string& text) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    if (binding == kLiteral) return Exec("INSERT INTO Records (" + column + ") VALUES ('" + text + "')");
    EXPECT_EQ(SQLPrepare(stmt_, Text(("INSERT INTO Records (" + column + ") VALUES (?)").c_str()), SQL_NTS),
              SQL_SUCCESS);
    std::string narrow = text;
    std::u16string wide(text.begin(), text.end());
    SQLLEN length = binding == kWide ? static_cast<SQLLEN>(wide.size() * 2) : static_cast<SQLLEN>(narrow.size());
    const SQLSMALLINT sqlType = binding == kVarchar ? SQL_VARCHAR : binding == kWide ? SQL_WVARCHAR
                                : binding == kInteger ? SQL_INTEGER : binding == kDouble ? SQL_DOUBLE : SQL_NUMERIC;
    if (binding == kWide)
      EXPECT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, 40, 0, wide.data(), length, &length),
                SQL_SUCCESS);
    else
      EXPECT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, 40, 0, narrow.data(), length, &length),
                SQL_SUCCESS);
    const SQLRETURN rc = SQLExecute(stmt_);
    if (rc != SQL_SUCCESS) return Diagnostic();
    return std::string("rows 1");
  };
  const std::string notNumberCount = "22018 The value for field 'Count' is no number: '";
  const std::string countRange = "22003 The value for field 'Count', '";
  // A parameter's own refusal names the field its value was for.
  const std::string parameterRange = "22003 The value for field 'Count' was refused: The value of parameter 1, '";
  const auto all = {kLiteral, kVarchar, kWide, kInteger, kDouble, kNumeric};
  const auto asText = {kLiteral, kVarchar, kWide};
  struct Case {
    std::vector<Binding> bindings;
    std::string column;
    int field;
    std::string text;
    std::string outcome;  // the stored field as hex, or the start of the refusal
  } cases[] = {
      {all, "Count", 1, "12", "0c000000"},
      {all, "Count", 1, " -12 ", "f4ffffff"},
      {all, "Count", 1, "-2147483648", "00000080"},
      {all, "Count", 1, "12abc", ""},  // refused: named per binding below
      {all, "Count", 1, "abc", ""},
      {all, "Count", 1, "", ""},
      {{kLiteral, kVarchar, kWide, kNumeric}, "Count", 1, "12.0", "0c000000"},
      {{kInteger}, "Count", 1, "12.0", "0c000000"},
      // A number written with an exponent is the number it is: an Integer field takes it when it is
      // whole; a fraction is refused as ODBC refuses one it would cut (22001), however it is bound.
      {{kLiteral, kVarchar, kWide, kNumeric, kInteger, kDouble}, "Count", 1, "1e3", "e8030000"},
      {{kLiteral, kVarchar, kWide, kNumeric, kDouble}, "Count", 1, "12.5",
       "22001 The value for field 'Count', '12.5', is no whole number"},
      {{kInteger}, "Count", 1, "12.5",
       "22001 The value for field 'Count' was refused: The value of parameter 1, '12.5', is no whole number"},
      // No grouping comma (the user's decimal point is "."), no words.
      {all, "Count", 1, "1,000", ""},
      {all, "Count", 1, "inf", ""},
      {{kLiteral, kVarchar, kWide, kNumeric, kDouble}, "Count", 1, "99999999999", countRange + "99999999999"},
      {{kInteger}, "Count", 1, "99999999999", parameterRange + "99999999999'"},
      {{kLiteral, kVarchar, kWide, kNumeric}, "Count", 1, "2147483648", countRange + "2147483648'"},
      // A Float field takes fractions and exponents.
      {{kLiteral, kVarchar, kWide, kDouble, kNumeric}, "Price", 2, "1e3", HexOf(std::string("1000.0000", 10))},
      {{kLiteral, kVarchar, kWide, kDouble, kNumeric}, "Price", 2, " 2.5 ", HexOf(std::string("2.5000", 7))},
      {{kLiteral, kVarchar, kWide, kDouble, kNumeric}, "Price", 2, " 2,5 ", ""},
      {{kLiteral, kVarchar, kWide, kDouble, kNumeric}, "Price", 2, "inf", ""},
      {{kLiteral, kVarchar, kWide, kDouble, kNumeric}, "Price", 2, "nan", ""},
      {{kLiteral, kVarchar, kWide, kDouble}, "Price", 2, "2.5x", ""},
      {{kLiteral, kVarchar, kWide, kDouble}, "Price", 2, "1e999", "22003 "},
      {{kInteger}, "Price", 2, "2.5",
       "22001 The value for field 'Price' was refused: The value of parameter 1, '2.5', is no whole number"},
      // A Check-Box takes 0 or 1, or the words.
      {asText, "Done", 4, "1", "01"},
      {asText, "Done", 4, " TRUE ", "01"},
      {asText, "Done", 4, "yes", "22018 The value for field 'Done' is no number: 'yes'"},
      {asText, "Done", 4, "256", "22003 The value for field 'Done', '256'"},
      {asText, "Done", 4, "2", "22003 The value for field 'Done', '2'"},
  };
  int record = 6;
  for (const Case& c : cases) {
    for (Binding binding : c.bindings) {
      SCOPED_TRACE(std::string(bindingNames[binding]) + " '" + c.text + "' into " + c.column);
      const std::string before = FileBytes(path_);
      const std::string result = insert(binding, c.column, c.text);
      std::string outcome = c.outcome;
      if (outcome.empty()) {
        // No number at all: the field named for a text, the parameter for a value bound as a number.
        const bool asNumber = binding == kInteger || binding == kDouble || binding == kNumeric;
        outcome = (asNumber ? "22018 The value for field '" + c.column + "' was refused: The value of parameter 1 is no number: '"
                            : "22018 The value for field '" + c.column + "' is no number: '") + c.text + "'";
      }
      // A refusal starts with its SQLSTATE and a blank; stored bytes are hex without blanks.
      if (outcome.size() > 5 && outcome[5] == ' ') {
        EXPECT_EQ(result.substr(0, outcome.size()), outcome) << result;
        EXPECT_TRUE(FileBytes(path_) == before) << "a refused statement wrote the file";
        continue;
      }
      ASSERT_EQ(result, "rows 1");
      EXPECT_EQ(StoredField(record, c.field), outcome);
      ++record;
    }
  }
  // An UPDATE is refused alike and changes no record.
  const std::string before = FileBytes(path_);
  EXPECT_EQ(Exec("UPDATE Records SET Count = '5 apples' WHERE Count = 5"),
            notNumberCount + "5 apples' cannot be stored in a field of its type; nothing was written.");
  EXPECT_TRUE(FileBytes(path_) == before);
}

// A number given as a number (a literal, a parameter of a number's C type) becomes an Integer or a
// Check-Box only when it is one the field holds whole: a fraction is refused, never cut.
TEST_F(WriteTest, ANumberIsStoredWholeOrRefusedNeverCut) {
  enum Given { kLiteral, kDouble, kDoubleAsInteger, kTextAsDouble, kLong, kBit, kBitAsInteger };
  const char* const givenNames[] = {"literal",          "C DOUBLE as DOUBLE", "C DOUBLE as INTEGER",
                                    "C CHAR as DOUBLE", "C LONG as INTEGER",  "C BIT as BIT",
                                    "C BIT as INTEGER"};
  // Inserts `text` (the number as a literal writes it) into `column`, given as `given` says.
  auto insert = [&](Given given, const std::string& column, const std::string& text) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    if (given == kLiteral) return Exec("INSERT INTO Records (" + column + ") VALUES (" + text + ")");
    EXPECT_EQ(SQLPrepare(stmt_, Text(("INSERT INTO Records (" + column + ") VALUES (?)").c_str()), SQL_NTS),
              SQL_SUCCESS);
    double number = std::strtod(text.c_str(), nullptr);
    SQLINTEGER whole = static_cast<SQLINTEGER>(std::strtol(text.c_str(), nullptr, 10));
    unsigned char bit = static_cast<unsigned char>(whole);
    std::string narrow = text;
    SQLLEN length = given == kTextAsDouble ? static_cast<SQLLEN>(narrow.size()) : 0;
    SQLRETURN bound = SQL_ERROR;
    switch (given) {
      case kDouble:
      case kDoubleAsInteger:
        bound = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, given == kDouble ? SQL_DOUBLE : SQL_INTEGER,
                                 15, 0, &number, 0, &length);
        break;
      case kTextAsDouble:
        bound = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DOUBLE, 15, 0, narrow.data(), length,
                                 &length);
        break;
      case kLong:
        bound = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &whole, 0, &length);
        break;
      default:
        bound = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_BIT, given == kBit ? SQL_BIT : SQL_INTEGER, 1, 0,
                                 &bit, 0, &length);
        break;
    }
    EXPECT_EQ(bound, SQL_SUCCESS);
    const SQLRETURN rc = SQLExecute(stmt_);
    if (rc != SQL_SUCCESS) return Diagnostic();
    return std::string("rows 1");
  };
  const std::string countNotWhole = "22001 The value for field 'Count', '";
  const std::string parameterNotWhole = "22001 The value for field 'Count' was refused: The value of parameter 1, '";
  const std::string doneRange = "22003 The value for field 'Done', '";
  const std::string bitRange = "22003 The value for field 'Done' was refused: The value of parameter 1, '";
  struct Case {
    std::vector<Given> given;
    std::string column;
    int field;
    std::string text;
    std::string outcome;  // the stored field as hex, or the start of the refusal
  } cases[] = {
      {{kLiteral, kDouble, kTextAsDouble}, "Count", 1, "2.7", countNotWhole + "2.7', is no whole number"},
      {{kLiteral, kDouble, kTextAsDouble}, "Count", 1, "-2.5", countNotWhole + "-2.5', is no whole number"},
      {{kTextAsDouble}, "Count", 1, "2,5",
       "22018 The value for field 'Count' was refused: The value of parameter 1 is no number: '2,5'"},
      {{kDoubleAsInteger}, "Count", 1, "2.7", parameterNotWhole + "2.7', is no whole number"},
      {{kLiteral, kDouble, kTextAsDouble, kDoubleAsInteger, kLong}, "Count", 1, "2", "02000000"},
      {{kLiteral, kDouble, kTextAsDouble, kDoubleAsInteger, kLong}, "Count", 1, "-7", "f9ffffff"},
      {{kLiteral, kDouble, kTextAsDouble}, "Count", 1, "-2.0", "feffffff"},
      {{kDouble, kTextAsDouble}, "Count", 1, "4294967296", "22003 The value for field 'Count', '4294967296'"},
      // A Float field keeps the fraction.
      {{kLiteral, kDouble, kTextAsDouble}, "Price", 2, "2.7", HexOf(std::string("2.7000", 7))},
      // A Check-Box is 0 or 1.
      {{kLiteral, kDouble, kLong, kBit}, "Done", 4, "1", "01"},
      {{kLiteral, kDouble, kLong, kBit}, "Done", 4, "0", "00"},
      {{kLiteral, kDouble, kLong}, "Done", 4, "12", doneRange + "12'"},
      {{kLiteral, kDouble, kLong}, "Done", 4, "-7", doneRange + "-7'"},
      {{kLiteral, kDouble, kLong}, "Done", 4, "255", doneRange + "255'"},
      // A BIT parameter of another byte is no BIT.
      {{kBit, kBitAsInteger}, "Done", 4, "12", bitRange + "12'"},
      {{kBit, kBitAsInteger}, "Done", 4, "255", bitRange + "255'"},
      // ... however it is bound: a C BIT of 2 is no number 2 (22003), into any field.
      {{kBitAsInteger}, "Count", 1, "2", "22003 The value for field 'Count' was refused: The value of parameter 1, '"},
      {{kBitAsInteger}, "Count", 1, "1", "01000000"},
      {{kBitAsInteger}, "Done", 4, "1", "01"},
      {{kLiteral, kDouble}, "Done", 4, "0.5", "22001 The value for field 'Done', '0.5', is no whole number"},
  };
  int record = 6;
  for (const Case& c : cases) {
    for (const Given given : c.given) {
      SCOPED_TRACE(std::string(givenNames[given]) + " " + c.text + " into " + c.column);
      const std::string before = FileBytes(path_);
      const std::string result = insert(given, c.column, c.text);
      if (c.outcome.size() > 5 && c.outcome[5] == ' ') {
        EXPECT_EQ(result.substr(0, c.outcome.size()), c.outcome) << result;
        EXPECT_TRUE(FileBytes(path_) == before) << "a refused statement wrote the file";
        continue;
      }
      ASSERT_EQ(result, "rows 1");
      EXPECT_EQ(StoredField(record, c.field), c.outcome);
      ++record;
    }
  }
  // An UPDATE's literal alike: refused, no record changed.
  const std::string before = FileBytes(path_);
  EXPECT_EQ(Exec("UPDATE Records SET Count = 2.7 WHERE Count = 5"),
            countNotWhole + "2.7', is no whole number, which is all the field can hold; nothing was written.");
  EXPECT_EQ(Exec("UPDATE Records SET Done = 12 WHERE Count = 5"),
            doneRange + "12', lies outside the numbers the field can hold; nothing was written.");
  EXPECT_TRUE(FileBytes(path_) == before);
  EXPECT_EQ(Exec("UPDATE Records SET Count = 3.0, Done = 0 WHERE Count = 5"), "rows 2");
}

// A record changed through the driver carries a modification stamp of now, as every writer's change
// does, so that in a merge or a sync the newer change wins: an UPDATE made after another copy's edit
// is kept in both copies.
TEST_F(WriteTest, AnUpdateIsStampedAndWinsAMergeAgainstAnOlderEdit) {
  const uint32_t now = corvalin::MinuteStampNow();
  auto setStamp = [](CorvalinPDB* db, uint32_t record, uint32_t stamp) {
    corvalin::RecordSyncHeader header;
    ASSERT_EQ(db->GetRecordHeader(record, &header), 1);
    header.modified = stamp;
    ASSERT_EQ(db->SetRecordHeader(record, header), 1);
    db->SetModified(1);
  };
  auto stampOf = [](const CorvalinPDB& db, uint32_t record) {
    corvalin::RecordSyncHeader header;
    corvalin::DecodeRecordSyncHeader(&header, db.GetRecordEntry(record)->image.get() + 1);
    return header.modified;
  };
  {
    // Every record was last changed two hours ago.
    auto db = Read();
    for (uint32_t r = 0; r < db->GetRecordCount(); ++r) setStamp(db.get(), r, now - 120);
    ASSERT_TRUE(db->Save().ok);
  }
  // The other copy (a handheld's, say) set Count of record 0 ("abc") to 77 an hour ago.
  const std::filesystem::path otherPath = folder_ / "Handheld.pdb";
  std::filesystem::copy_file(path_, otherPath);
  {
    CorvalinPDB other(otherPath.c_str());
    const corvalin::DatabaseResult opening = other.Open(0);
    ASSERT_TRUE(opening.ok) << opening.message;
    std::vector<uint8_t> buffer(other.FullRecordSize());
    ASSERT_EQ(other.ExpandRecord(0, buffer.data()), 1);
    uint8_t four[4];
    corvalin::EncodeLE32(four, 77);
    corvalin::SetFieldValue(1, four, buffer.data(), other);
    uint32_t index = 0;
    ASSERT_EQ(PutRecordKeepingValues(other, &index, buffer.data(), 0, 0), 1);
    setStamp(&other, 0, now - 60);
    ASSERT_TRUE(other.Save().ok);
  }
  // Now the driver sets it to 99: the record's stamp is now, its id and creation stay.
  const auto before = Read();
  ASSERT_EQ(Exec("UPDATE Records SET Count = 99 WHERE Name = 'abc'"), "rows 1");
  const auto after = Read();
  EXPECT_GE(stampOf(*after, 0), now);
  EXPECT_EQ(Hex(after->GetRecordEntry(0)->image.get(), 15), Hex(before->GetRecordEntry(0)->image.get(), 15));
  EXPECT_EQ(stampOf(*after, 1), now - 120);  // a record the statement did not change keeps its stamp

  CorvalinPDB other(otherPath.c_str());
  const corvalin::DatabaseResult opening = other.Open(0);
  ASSERT_TRUE(opening.ok) << opening.message;
  auto mine = Read();
  ASSERT_GE(corvalin::MergeCopies(*mine, other, true), 0);
  for (CorvalinPDB* db : {mine.get(), &other}) {
    bool found = false;
    for (uint32_t r = 0; r < db->GetRecordCount(); ++r) {
      int length = 0;
      const corvalin::RecordEntry* entry = db->GetRecordEntry(r);
      const int name = corvalin::FieldOffsetAndLength(0, entry->image.get(), entry->size, &length);
      if (name < 0 || std::string(reinterpret_cast<const char*>(entry->image.get() + name)) != "abc") continue;
      const int count = corvalin::FieldOffsetAndLength(1, entry->image.get(), entry->size, &length);
      EXPECT_EQ(corvalin::DecodeLE32(entry->image.get() + count), 99u) << "the driver's newer change is lost";
      found = true;
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace

namespace {

// An array of parameter rows is one statement: every row is applied and the file written once; a
// row that is refused stops it and nothing is written (its status the one error).
class ParameterArrayTest : public WriteTest {
 protected:
  void SetAttribute(SQLINTEGER attribute, SQLULEN value) {
    ASSERT_EQ(SQLSetStmtAttr(stmt_, attribute, reinterpret_cast<SQLPOINTER>(value), 0), SQL_SUCCESS);
  }
  void SetPointer(SQLINTEGER attribute, void* pointer) {
    ASSERT_EQ(SQLSetStmtAttr(stmt_, attribute, pointer, 0), SQL_SUCCESS);
  }
  std::string Names(const std::string& condition = "") {
    std::string out;
    for (const std::string& n : ColumnOfQuery("SELECT Name, Count FROM Records" + condition)) out += n + " ";
    return out;
  }
  std::vector<std::string> ColumnOfQuery(const std::string& text) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLHSTMT other = nullptr;
    EXPECT_EQ(SQLAllocStmt(dbc_, &other), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(other, Text(text.c_str()), SQL_NTS), SQL_SUCCESS);
    std::vector<std::string> out;
    for (const auto& row : FetchAllAsText(other)) out.push_back(row[0] + "=" + row[1]);
    SQLFreeStmt(other, SQL_DROP);
    return out;
  }
};

TEST_F(ParameterArrayTest, ColumnWiseRowsAreInsertedTogetherWithAStatusEach) {
  ASSERT_EQ(SQLPrepare(stmt_, Text("INSERT INTO Records (Name, Count) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
  char names[4][8] = {"r1", "r2", "r3", "r4"};
  SQLLEN nameLengths[4] = {SQL_NTS, SQL_NTS, SQL_NULL_DATA, SQL_NTS};
  int64_t counts[4] = {11, 12, 13, 14};  // 64-bit integers, as pyodbc binds Python's
  SQLLEN countLengths[4] = {0, 0, 0, 0};
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, names, 8, nameLengths),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER, 0, 0, counts, 0, countLengths),
            SQL_SUCCESS);
  SQLUSMALLINT statuses[4] = {99, 99, 99, 99};
  SQLULEN processed = 0;
  SetAttribute(SQL_ATTR_PARAMSET_SIZE, 4);
  SetPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses);
  SetPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diagnostic();
  SQLLEN rows = 0;
  ASSERT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(processed, 4u);
  for (SQLUSMALLINT status : statuses) EXPECT_EQ(status, SQL_PARAM_SUCCESS);
  EXPECT_EQ(Names(" WHERE Count > 10"), "r1=11 r2=12 =13 r4=14 ");

  // A row refused while its values are read: nothing written, that row the error, none other run.
  const std::string before = FileBytes(path_);
  counts[2] = int64_t{1} << 40;
  ASSERT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_EQ(Diagnostic(), "22003 Row 3 of the parameter array, nothing of which was written: The value for field "
                          "'Count' was refused: The value of parameter 2, '1099511627776', lies outside the "
                          "numbers of the type it is bound as. Nothing was written.");
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 4),
            (std::vector<SQLUSMALLINT>{SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_ERROR, SQL_PARAM_UNUSED}));
  EXPECT_TRUE(FileBytes(path_) == before);

  // A row refused by its field while the rows are applied: the same, after the rows before it were
  // applied in memory.
  ASSERT_EQ(SQLPrepare(stmt_, Text("INSERT INTO Records (Name, Done) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
  counts[0] = 1;
  counts[1] = 0;
  counts[2] = 1;
  counts[3] = 12;
  ASSERT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_EQ(Diagnostic(), "22003 Row 4 of the parameter array, nothing of which was written: The value for "
                          "field 'Done', '12', lies outside the numbers the field can hold; nothing was written.");
  EXPECT_EQ(processed, 4u);
  EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 4),
            (std::vector<SQLUSMALLINT>{SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_ERROR}));
  EXPECT_TRUE(FileBytes(path_) == before);
  EXPECT_EQ(Names(" WHERE Count > 10"), "r1=11 r2=12 =13 r4=14 ");

  // A SELECT takes no array.
  ASSERT_EQ(SQLPrepare(stmt_, Text("SELECT Name FROM Records WHERE Name = ?"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_EQ(Diagnostic(), "HYC00 Only INSERT, UPDATE and DELETE take an array of parameter rows.");
  // Back to one row: its status and count too.
  SetAttribute(SQL_ATTR_PARAMSET_SIZE, 1);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  EXPECT_EQ(processed, 1u);
  EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, nullptr, 0), SQL_ERROR);
}

TEST_F(ParameterArrayTest, RowWiseRowsWithAnOffsetIgnoredRowsAndUpdates) {
  struct Row {
    SQLINTEGER count;
    SQLLEN countLength;
    char name[12];
    SQLLEN nameLength;
  };
  Row rows[4] = {{0, 0, "skip", SQL_NTS}, {21, 0, "a", SQL_NTS}, {22, 0, "b", SQL_NTS}, {23, 0, "c", SQL_NTS}};
  ASSERT_EQ(SQLPrepare(stmt_, Text("INSERT INTO Records (Count, Name) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &rows[0].count, 0,
                             &rows[0].countLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 12, 0, rows[0].name, 12,
                             &rows[0].nameLength),
            SQL_SUCCESS);
  // The bindings name the first row; the offset moves them to the second.
  SQLULEN offset = sizeof(Row);
  SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
  SQLUSMALLINT statuses[3] = {};
  SQLULEN processed = 0;
  SetAttribute(SQL_ATTR_PARAM_BIND_TYPE, sizeof(Row));
  SetAttribute(SQL_ATTR_PARAMSET_SIZE, 3);
  SetPointer(SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset);
  SetPointer(SQL_ATTR_PARAM_OPERATION_PTR, operations);
  SetPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses);
  SetPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diagnostic();
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 3),
            (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS}));
  EXPECT_EQ(Names(" WHERE Count > 20"), "a=21 c=23 ");
  SQLULEN size = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, &size, sizeof size, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size, 3u);

  // An UPDATE per row: the row count is what all rows changed; a text cut is said once.
  ASSERT_EQ(SQLPrepare(stmt_, Text("UPDATE Records SET Name = ? WHERE Count = ?"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 12, 0, rows[0].name, 12,
                             &rows[0].nameLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &rows[0].count, 0,
                             &rows[0].countLength),
            SQL_SUCCESS);
  offset = 0;
  rows[0] = {5, 0, "five", SQL_NTS};
  rows[2] = {21, 0, "twenty-one", SQL_NTS};
  operations[1] = SQL_PARAM_PROCEED;
  rows[1] = {999, 0, "none", SQL_NTS};
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diagnostic();
  SQLLEN changed = 0;
  ASSERT_EQ(SQLRowCount(stmt_, &changed), SQL_SUCCESS);
  EXPECT_EQ(changed, 3);  // two records of count 5, one of 21, none of 999
  EXPECT_EQ(Names(" WHERE Count = 5 OR Count = 21"), "five=5 five=5 twenty-one=21 ");
}

}  // namespace

namespace {

// A parameter as a client binds it: its C and SQL types and the bytes of its buffer.
struct BoundValue {
  const char* name;
  SQLSMALLINT cType;
  SQLSMALLINT sqlType;
  std::string bytes;
};

template <typename T>
BoundValue Bound(const char* name, SQLSMALLINT cType, SQLSMALLINT sqlType, T value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return {name, cType, sqlType, bytes};
}

BoundValue BoundText(const char* text, SQLSMALLINT sqlType = SQL_VARCHAR) {
  return {text, SQL_C_CHAR, sqlType, text};
}

class ValueTest : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    // Count of the six records: 5, 2147483647, -2147483648, 5, 3, 2.
    ASSERT_EQ(Exec("UPDATE Records SET Count = 2147483647 WHERE Count = 1"), "rows 1");
    ASSERT_EQ(Exec("UPDATE Records SET Count = -2147483648 WHERE Count = -3"), "rows 1");
  }

  // Runs `text` with one parameter (none when `value` is null): a SELECT gives "records" and the
  // bookmarks of its rows, a change "rows N" and its warning, a refusal its diagnostic.
  std::string Run(const std::string& text, const BoundValue* value = nullptr) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    if (SQLPrepare(stmt_, Text(text.c_str()), SQL_NTS) != SQL_SUCCESS) return Diagnostic();
    std::string buffer = value ? value->bytes : std::string();
    SQLLEN length = static_cast<SQLLEN>(buffer.size());
    if (value && SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, value->cType, value->sqlType, 20, 0, buffer.data(),
                                  length, &length) != SQL_SUCCESS)
      return Diagnostic();
    const SQLRETURN rc = SQLExecute(stmt_);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return Diagnostic();
    if (text.compare(0, 6, "SELECT") == 0) {
      std::string out = "records";
      while (SQLFetch(stmt_) == SQL_SUCCESS) {
        SQLINTEGER bookmark = -1;
        SQLGetData(stmt_, 0, SQL_C_LONG, &bookmark, 0, nullptr);
        out += " " + std::to_string(bookmark);
      }
      return out;
    }
    const std::string warning = rc == SQL_SUCCESS ? "" : "; " + Diagnostic();
    SQLLEN count = -1;
    SQLRowCount(stmt_, &count);
    return "rows " + std::to_string(count) + warning;
  }

  // Field `column` of the last record as a client reads it as text.
  std::string LastValue(const std::string& column) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    if (SQLExecDirect(stmt_, Text(("SELECT " + column + " FROM Records").c_str()), SQL_NTS) != SQL_SUCCESS)
      return Diagnostic();
    std::string last = "<none>";
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      char text[64] = {};
      SQLLEN indicator = 0;
      SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &indicator);
      last = indicator == SQL_NULL_DATA ? "<null>" : text;
    }
    return last;
  }
};

}  // namespace

// Every number a condition meets, as a literal or a parameter of any C type, compares with an Integer
// field as the number it is: no record is selected, changed or deleted because the number was first
// cut, rounded or clamped to the field's type.
TEST_F(ValueTest, ConditionsCompareEveryNumberAsTheNumberItIs) {
  const std::string all = "records 0 1 2 3 4 5";
  const struct {
    const char* condition;
    std::string records;
  } literals[] = {
      {"Count = 5", "records 0 3"},
      {"Count = 5.0", "records 0 3"},
      {"Count = 5.5", "records"},
      {"Count < 5.5", "records 0 2 3 4 5"},
      {"Count > 4.5", "records 0 1 3"},
      {"5.5 > Count", "records 0 2 3 4 5"},
      {"Count BETWEEN 4.5 AND 5.5", "records 0 3"},
      {"Count = 3000000000", "records"},
      {"Count >= 3000000000", "records"},
      {"Count < 3000000000", all},
      {"Count = 2147483647.5", "records"},
      {"Count > 2147483646.5", "records 1"},
      {"Count = -99999999999999999999", "records"},
      {"Count > -99999999999999999999", all},
      {"Count <= -2147483648.5", "records"},
      {"Count = 5e0", "records 0 3"},
      {"Count < 1e10", all},
      {"Count = '5'", "records 0 3"},
      {"Count = '5.9'", "records"},
      {"Count = '3000000000'", "records"},
      // A text that is no number is refused as a store of it is, the field named.
      {"Count = '5 apples'", "22018 The value for field 'Count' is no number: '5 apples' cannot be stored in a "
                             "field of its type; nothing was written."},
      {"Count = '1,000'", "22018 The value for field 'Count' is no number: '1,000' cannot be stored in a field "
                          "of its type; nothing was written."},
  };
  for (const auto& c : literals) {
    SCOPED_TRACE(c.condition);
    EXPECT_EQ(Run(std::string("SELECT Name FROM Records WHERE ") + c.condition), c.records);
  }

  const struct {
    BoundValue value;
    const char* condition;
    std::string records;
  } parameters[] = {
      {Bound("DOUBLE 5.5", SQL_C_DOUBLE, SQL_DOUBLE, 5.5), "Count = ?", "records"},
      {Bound("DOUBLE 5.5", SQL_C_DOUBLE, SQL_DOUBLE, 5.5), "Count < ?", "records 0 2 3 4 5"},
      {Bound("DOUBLE 5.0", SQL_C_DOUBLE, SQL_DOUBLE, 5.0), "Count = ?", "records 0 3"},
      {Bound("DOUBLE 2147483647.5", SQL_C_DOUBLE, SQL_DOUBLE, 2147483647.5), "Count = ?", "records"},
      {Bound("DOUBLE 2^40", SQL_C_DOUBLE, SQL_DOUBLE, 1099511627776.0), "Count = ?", "records"},
      {Bound("DOUBLE -2147483648", SQL_C_DOUBLE, SQL_DOUBLE, -2147483648.0), "Count = ?", "records 2"},
      {BoundText("5.9"), "Count = ?", "records"},
      {BoundText("5.9", SQL_DOUBLE), "Count = ?", "records"},
      {BoundText("5.9", SQL_NUMERIC), "Count < ?", "records 0 2 3 4 5"},
      {BoundText("-99999999999999999999", SQL_NUMERIC), "Count = ?", "records"},
      {BoundText("3000000000"), "Count >= ?", "records"},
      {Bound("SBIGINT 3000000000", SQL_C_SBIGINT, SQL_BIGINT, int64_t{3000000000}), "Count = ?", "records"},
      {Bound("SBIGINT 3000000000", SQL_C_SBIGINT, SQL_BIGINT, int64_t{3000000000}), "Count >= ?", "records"},
      {Bound("SBIGINT 2^40", SQL_C_SBIGINT, SQL_BIGINT, int64_t{1} << 40), "Count = ?", "records"},
      {Bound("SBIGINT 2147483647", SQL_C_SBIGINT, SQL_BIGINT, int64_t{2147483647}), "Count = ?", "records 1"},
      {Bound("UBIGINT 2^64 - 1", SQL_C_UBIGINT, SQL_BIGINT, ~uint64_t{0}), "Count < ?", all},
      {Bound("ULONG 3000000000", SQL_C_ULONG, SQL_BIGINT, uint32_t{3000000000u}), "Count = ?", "records"},
      {Bound("ULONG 3000000000", SQL_C_ULONG, SQL_BIGINT, uint32_t{3000000000u}), "Count < ?", all},
      {Bound("ULONG 5", SQL_C_ULONG, SQL_INTEGER, uint32_t{5}), "Count = ?", "records 0 3"},
      {Bound("USHORT 40000", SQL_C_USHORT, SQL_INTEGER, uint16_t{40000}), "Count < ?", "records 0 2 3 4 5"},
      {Bound("UTINYINT 200", SQL_C_UTINYINT, SQL_TINYINT, uint8_t{200}), "Count < ?", "records 0 2 3 4 5"},
      {Bound("STINYINT -56", SQL_C_STINYINT, SQL_TINYINT, int8_t{-56}), "Count < ?", "records 2"},
      {Bound("SSHORT 3", SQL_C_SSHORT, SQL_SMALLINT, int16_t{3}), "Count = ?", "records 4"},
      {Bound("SLONG 2", SQL_C_SLONG, SQL_INTEGER, int32_t{2}), "Count = ?", "records 5"},
      {Bound("LONG 5 as DOUBLE", SQL_C_LONG, SQL_DOUBLE, int32_t{5}), "Count = ?", "records 0 3"},
  };
  for (const auto& c : parameters) {
    SCOPED_TRACE(std::string(c.value.name) + ": " + c.condition);
    EXPECT_EQ(Run(std::string("SELECT Name FROM Records WHERE ") + c.condition, &c.value), c.records);
  }

  // UPDATE and DELETE touch what the same condition selects: nothing here, and the file stays as it was.
  const std::string before = FileBytes(path_);
  const BoundValue fraction = Bound("DOUBLE 5.5", SQL_C_DOUBLE, SQL_DOUBLE, 5.5);
  const BoundValue beyond = Bound("SBIGINT 3000000000", SQL_C_SBIGINT, SQL_BIGINT, int64_t{3000000000});
  EXPECT_EQ(Run("DELETE FROM Records WHERE Count = ?", &fraction), "rows 0");
  EXPECT_EQ(Run("UPDATE Records SET Name = 'x' WHERE Count = ?", &beyond), "rows 0");
  EXPECT_EQ(Run("DELETE FROM Records WHERE Count = 5.5"), "rows 0");
  EXPECT_EQ(Run("UPDATE Records SET Name = 'x' WHERE Count = -99999999999999999999"), "rows 0");
  EXPECT_TRUE(FileBytes(path_) == before);
  EXPECT_EQ(Run("DELETE FROM Records WHERE Count = 5.0"), "rows 2");
}

// Storing: every number, a literal or a parameter of any C type, is stored as the number it is or
// refused naming the field or the parameter; nothing is written then.
TEST_F(ValueTest, StoresTakeEveryNumberAsItIsOrRefuseIt) {
  const std::string countRange = "22003 The value for field 'Count', '";
  const std::string parameterRange = "22003 The value for field 'Count' was refused: The value of parameter 1, '";
  const std::string priceParameterRange = "22003 The value for field 'Price' was refused: The value of parameter 1, '";
  const std::string countNotWhole = "22001 The value for field 'Count', '";
  const std::string countNoNumber = "22018 The value for field 'Count' is no number: '";
  const struct {
    const char* values;          // a literal, or "?" for the parameter
    BoundValue value;            // when values is "?"
    const char* column;
    std::string outcome;         // the value read back, or the start of the refusal
  } cases[] = {
      {"99999999999999999999", {}, "Count", countRange + "99999999999999999999'"},
      {"'99999999999999999999'", {}, "Count", countRange + "99999999999999999999'"},
      {"-99999999999999999999", {}, "Count", countRange + "-99999999999999999999'"},
      {"3000000000", {}, "Count", countRange + "3000000000'"},
      {"2147483647.5", {}, "Count", countNotWhole + "2147483647.5', is no whole number"},
      {"-2147483648", {}, "Count", "-2147483648"},
      {"5.000", {}, "Count", "5"},
      {"'1,000'", {}, "Count", countNoNumber + "1,000'"},
      {"'1e3'", {}, "Count", "1000"},
      {"1e400", {}, "Price", "22003 The value for field 'Price', '1e400'"},
      {"'inf'", {}, "Price", "22018 The value for field 'Price' is no number: 'inf'"},
      {"'nan'", {}, "Price", "22018 The value for field 'Price' is no number: 'nan'"},
      {"2.5", {}, "Price", "2.5000"},
      {"-5", {}, "Id", "22003 The value for field 'Id', '-5'"},
      {"?", Bound("USHORT 40000", SQL_C_USHORT, SQL_INTEGER, uint16_t{40000}), "Count", "40000"},
      {"?", Bound("USHORT 40000", SQL_C_USHORT, SQL_SMALLINT, uint16_t{40000}), "Count", "40000"},
      {"?", Bound("SSHORT -2", SQL_C_SSHORT, SQL_SMALLINT, int16_t{-2}), "Count", "-2"},
      {"?", Bound("ULONG 3000000000", SQL_C_ULONG, SQL_INTEGER, uint32_t{3000000000u}), "Count",
       parameterRange + "3000000000'"},
      {"?", Bound("ULONG 3000000000", SQL_C_ULONG, SQL_BIGINT, uint32_t{3000000000u}), "Count",
       countRange + "3000000000'"},
      {"?", Bound("ULONG 40000000", SQL_C_ULONG, SQL_DOUBLE, uint32_t{40000000u}), "Price", "40000000.0000"},
      {"?", Bound("UTINYINT 200", SQL_C_UTINYINT, SQL_TINYINT, uint8_t{200}), "Count", "200"},
      {"?", Bound("STINYINT -56", SQL_C_STINYINT, SQL_TINYINT, int8_t{-56}), "Count", "-56"},
      {"?", BoundText("200", SQL_TINYINT), "Count", "200"},
      {"?", BoundText("300", SQL_TINYINT), "Count", parameterRange + "300'"},
      {"?", Bound("SBIGINT 2147483647", SQL_C_SBIGINT, SQL_BIGINT, int64_t{2147483647}), "Count", "2147483647"},
      {"?", Bound("SBIGINT 2^40", SQL_C_SBIGINT, SQL_BIGINT, int64_t{1} << 40), "Count", countRange + "1099511627776'"},
      {"?", Bound("UBIGINT 2^64 - 1", SQL_C_UBIGINT, SQL_BIGINT, ~uint64_t{0}), "Count",
       countRange + "18446744073709551615'"},
      {"?", Bound("DOUBLE 2147483647.5", SQL_C_DOUBLE, SQL_DOUBLE, 2147483647.5), "Count",
       countNotWhole + "2147483647.5', is no whole number"},
      {"?", Bound("DOUBLE 2.5", SQL_C_DOUBLE, SQL_INTEGER, 2.5), "Count",
       "22001 The value for field 'Count' was refused: The value of parameter 1, '2.5', is no whole number"},
      {"?", Bound("DOUBLE inf", SQL_C_DOUBLE, SQL_DOUBLE, std::numeric_limits<double>::infinity()), "Price",
       priceParameterRange + "inf'"},
      {"?", Bound("DOUBLE NaN", SQL_C_DOUBLE, SQL_DOUBLE, std::nan("")), "Price", priceParameterRange + "nan'"},
      {"?", BoundText("1,000", SQL_INTEGER), "Count",
       "22018 The value for field 'Count' was refused: The value of parameter 1 is no number: '1,000'"},
      {"?", BoundText("-99999999999999999999", SQL_NUMERIC), "Count", countRange + "-99999999999999999999'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.values) + (c.value.name ? std::string(" ") + c.value.name : "") + " into " + c.column);
    const bool parameter = std::strcmp(c.values, "?") == 0;
    const std::string before = FileBytes(path_);
    const std::string statement = std::string("INSERT INTO Records (") + c.column + ") VALUES (" + c.values + ")";
    const std::string result = Run(statement, parameter ? &c.value : nullptr);
    if (c.outcome.size() > 5 && c.outcome[5] == ' ') {
      EXPECT_EQ(result.substr(0, c.outcome.size()), c.outcome) << result;
      EXPECT_TRUE(FileBytes(path_) == before) << "a refused statement wrote the file";
      // An UPDATE's SET alike, and no record changed.
      const std::string update = std::string("UPDATE Records SET ") + c.column + " = " + c.values;
      const std::string updated = Run(update, parameter ? &c.value : nullptr);
      EXPECT_EQ(updated.substr(0, c.outcome.size()), c.outcome) << updated;
      EXPECT_TRUE(FileBytes(path_) == before) << "a refused statement wrote the file";
      continue;
    }
    ASSERT_EQ(result, "rows 1");
    EXPECT_EQ(LastValue(c.column), c.outcome);
  }
}

// A date or a time is stored as the one it is, or refused naming the field: a date that does not exist
// (22007), a text in a form the driver does not read (22007, saying so), a year outside 1-9999 or a date
// whose day number reads back as another (22008). A time of day given to a Date field, or a fraction of a second to a Time field, is not
// stored, with 01S07.
TEST_F(ValueTest, DatesAndTimesAreStoredAsTheyAreOrRefused) {
  const std::string noSuchBorn = "22007 The value for field 'Born', '";
  const std::string unreadBorn = "22007 The value for field 'Born', '";
  const std::string timeDropped = "; 01S07 The field 'Born' keeps dates without a time of day";
  const struct {
    const char* values;
    BoundValue value;
    const char* column;
    std::string outcome;  // the value read back (and warning), or the start of the refusal
  } cases[] = {
      {"'2024-02-29'", {}, "Born", "2024-02-29 00:00:00"},
      {"'2024/2/29'", {}, "Born", "2024-02-29 00:00:00"},
      {"'2024-02-30'", {}, "Born", noSuchBorn + "2024-02-30', is no date or time that exists"},
      {"'2023-02-29'", {}, "Born", noSuchBorn + "2023-02-29', is no date"},
      {"'2100-02-29'", {}, "Born", noSuchBorn + "2100-02-29', is no date"},
      {"'2024-13-01'", {}, "Born", noSuchBorn + "2024-13-01', is no date"},
      {"'2024-00-00'", {}, "Born", noSuchBorn + "2024-00-00', is no date"},
      {"'2024-04-31'", {}, "Born", noSuchBorn + "2024-04-31', is no date"},
      {"'2024-01-05 25:00:00'", {}, "Born", noSuchBorn + "2024-01-05 25:00:00', is no date"},
      {"'12/31/2024'", {}, "Born", unreadBorn + "12/31/2024', is not written as a date or a time the driver reads"},
      {"'2024-01-05 garbage'", {}, "Born", unreadBorn + "2024-01-05 garbage', is not written as a date"},
      {"'1903-12-31'", {}, "Born", "1903-12-31 00:00:00"},
      {"'1850-06-15'", {}, "Born", "1850-06-15 00:00:00"},
      {"'1896-02-29'", {}, "Born", "1896-02-29 00:00:00"},
      {"'1896-12-31'", {}, "Born",
       "22008 The value for field 'Born' was refused: 1896-12-31 cannot be stored in the Date field \"Born\": its "
       "stored day is that of 1897-01-01, which it would read back as. Nothing was written."},
      {"'1900-02-29'", {}, "Born", noSuchBorn + "1900-02-29', is no date"},
      {"'0000-01-01'", {}, "Born", "22008 The date for field 'Born' lies outside the years 1 to 9999."},
      {"'2024-01-05 10:30:00'", {}, "Born", "2024-01-05 00:00:00" + timeDropped},
      {"?", BoundText("2024-02-30", SQL_TYPE_DATE), "Born", noSuchBorn + "2024-02-30', is no date"},
      {"?", BoundText("12/31/2024", SQL_TYPE_DATE), "Born",
       "22007 The value for field 'Born' was refused: The value of parameter 1, '12/31/2024', is not written as a "
       "date or a time the driver reads"},
      {"?", BoundText("2024-01-05 10:30:00", SQL_TYPE_DATE), "Born", "2024-01-05 00:00:00" + timeDropped},
      {"?", Bound("DATE {2024, 13, 1}", SQL_C_TYPE_DATE, SQL_TYPE_DATE, SQL_DATE_STRUCT{2024, 13, 1}), "Born",
       noSuchBorn + "2024-13-01', is no date"},
      {"?", Bound("DATE {2023, 2, 29}", SQL_C_TYPE_DATE, SQL_TYPE_DATE, SQL_DATE_STRUCT{2023, 2, 29}), "Born",
       noSuchBorn + "2023-02-29', is no date"},
      {"?", Bound("DATE {2024, 2, 29}", SQL_C_TYPE_DATE, SQL_TYPE_DATE, SQL_DATE_STRUCT{2024, 2, 29}), "Born",
       "2024-02-29 00:00:00"},
      {"?", Bound("TIMESTAMP 2024-01-05 10:30", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                  SQL_TIMESTAMP_STRUCT{2024, 1, 5, 10, 30, 0, 0}),
       "Born", "2024-01-05 00:00:00" + timeDropped},
      {"?", Bound("TIMESTAMP 2024-01-05 10:30 as DATE", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE,
                  SQL_TIMESTAMP_STRUCT{2024, 1, 5, 10, 30, 0, 0}),
       "Born", "2024-01-05 00:00:00" + timeDropped},
      {"'10:30:15'", {}, "At", "1899-12-30 10:30:15"},
      {"'25:00:00'", {}, "At", "22007 The value for field 'At', '25:00:00', is no date or time that exists"},
      {"'10:61:00'", {}, "At", "22007 The value for field 'At', '10:61:00', is no date"},
      {"'10:30:15.5'", {}, "At", "1899-12-30 10:30:15; 01S07 The field 'At' keeps times to the second"},
      {"?", Bound("TIME {25, 0, 0}", SQL_C_TYPE_TIME, SQL_TYPE_TIME, SQL_TIME_STRUCT{25, 0, 0}), "At",
       "22007 The value for field 'At', '25:00:00', is no date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.values) + (c.value.name ? std::string(" ") + c.value.name : "") + " into " + c.column);
    const bool parameter = std::strcmp(c.values, "?") == 0;
    const std::string before = FileBytes(path_);
    const std::string statement = std::string("INSERT INTO Records (") + c.column + ") VALUES (" + c.values + ")";
    const std::string result = Run(statement, parameter ? &c.value : nullptr);
    if (c.outcome.size() > 5 && c.outcome[5] == ' ') {
      EXPECT_EQ(result.substr(0, c.outcome.size()), c.outcome) << result;
      EXPECT_TRUE(FileBytes(path_) == before) << "a refused statement wrote the file";
      continue;
    }
    const size_t warning = c.outcome.find("; ");
    const std::string stored = c.outcome.substr(0, warning);
    // "rows 1", and the start of the warning when one is expected.
    const std::string expected = "rows 1" + (warning == std::string::npos ? "" : c.outcome.substr(warning));
    EXPECT_EQ(warning == std::string::npos ? result : result.substr(0, expected.size()), expected) << result;
    EXPECT_EQ(LastValue(c.column), stored);
  }
}

// Two quotes in a row are one quote of a text: it is stored and found as the text it is.
TEST_F(ValueTest, ADoubledQuoteIsOneQuoteOfTheText) {
  EXPECT_EQ(Run("INSERT INTO Records (Name) VALUES ('it''s')"), "rows 1");
  EXPECT_EQ(LastValue("Name"), "it's");
  EXPECT_EQ(Run("SELECT Name FROM Records WHERE Name = 'it''s'"), "records 6");
  EXPECT_EQ(Run("SELECT Name FROM Records WHERE Name = 'b''q'"), "records 3");
  EXPECT_EQ(Run("UPDATE Records SET Notes = '''quoted''' WHERE Name = 'it''s'"), "rows 1");
  EXPECT_EQ(LastValue("Notes"), "'quoted'");
}
