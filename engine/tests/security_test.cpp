// Security levels: the 2-bit levels of record 0, the access check per program with scripted password
// answers, silent mode and the refusal messages; the category list in the registry; categories of files.
#include "security.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "encryption.h"
#include "engine_test_support.h"
#include "layout_fixtures.h"

using namespace corvalin;

namespace {

// Each expected message is written as caption, a bar, then text, the form that Messages() builds,
// so one string checks both parts; a missing right and a wrong password share the caption.
const char kDenied[] = "ACCESS DENIED|Sorry, You do Not have Security Access to Perform this Operation!";
const char kIncorrect[] = "ACCESS DENIED|Password Incorrect!";
const char kPending[] = "CheckPassword|This is a pending item.";

// Each test gets a new database whose access password is "letmein"; the recording host collects
// the messages shown, the mode of each password prompt and the scripted answers.
class SecurityTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db = std::make_unique<CorvalinPDB>();
    // snprintf is bounded by the field's size and always ends the text with a terminator, so the
    // password can never overrun accessPassword.
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.accessPassword, sizeof layout.accessPassword, "%s", "letmein"); });
  }
  // Flattens the recorded messages in the order they were shown, so comparing with a vector checks
  // their count, order, captions and texts at once.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& m : host.messages) out.push_back(m.caption + "|" + m.text);
    return out;
  }
  std::unique_ptr<CorvalinPDB> db;
};

// A word of 0 means full access everywhere; each operation owns two bits. Worked: view only (3)
// for beam sets the top two bits, 0xC000; password (1) for edit records adds 0x0010, giving
// 0xC010; then no access (2) for beam replaces 3 by 2, giving 0x8010.
TEST_F(SecurityTest, LevelsAreTwoBitsPerOperation) {
  DbInfoRecord info = db->GetInfo();
  info.securityLevels = 0;
  for (int op = 0; op < kSecurityOperationCount; ++op) EXPECT_EQ(AccessLevelOf(info, op), kAccessFull);
  EXPECT_EQ(SetAccessLevel(&info, kOpBeamDatabase, kAccessViewOnly), 1);
  EXPECT_EQ(info.securityLevels, 0xC000u);
  EXPECT_EQ(SetAccessLevel(&info, kOpEditRecords, kAccessPasswordRequired), 1);
  EXPECT_EQ(info.securityLevels, 0xC010u);
  EXPECT_EQ(SetAccessLevel(&info, kOpBeamDatabase, kAccessNone), 1);
  EXPECT_EQ(info.securityLevels, 0x8010u);
  EXPECT_EQ(AccessLevelOf(info, kOpEditRecords), kAccessPasswordRequired);
  EXPECT_EQ(AccessLevelOf(info, kOpBeamDatabase), kAccessNone);
  // Out of range: nothing stored, and an unknown operation counts as refused.
  EXPECT_EQ(SetAccessLevel(&info, 8, 1), 0);
  // Level 4 needs a third bit and operation 8 lies past the last slot, so these calls, like the
  // one for -1, return 0 and leave the word as it was.
  EXPECT_EQ(SetAccessLevel(&info, 0, 4), 0);
  EXPECT_EQ(SetAccessLevel(&info, -1, 1), 0);
  EXPECT_EQ(info.securityLevels, 0x8010u);
  EXPECT_EQ(AccessLevelOf(info, 8), kAccessNone);
  EXPECT_EQ(AccessLevelOf(info, -1), kAccessNone);

  // Opening has only three answers: full access gives 0, password required gives 1, and both no
  // access and view only give -1.
  const int open[] = {0, 1, -1, -1};
  for (int level = 0; level < 4; ++level) {
    SetAccessLevel(&info, kOpOpenDatabase, level);
    EXPECT_EQ(OpenAccessLevel(info), open[level]) << level;
  }
}

// One row of the table: level is the 2-bit value set for the operation alone, silent is the
// program setting, quiet is the database's flag, show is passed to CheckAccessLevel, result is 1
// granted, 2 view only or 0 refused, prompts counts password prompts and icon is that of the last
// message.
struct AccessCase {
  const char* name;
  const EngineProfile* profile;
  int operation;
  int level;
  bool silent;
  bool quiet;
  int show;
  std::vector<std::string> passwords;  // scripted answers; then cancel
  int result;
  std::vector<std::string> messages;
  int prompts;
  MessageIcon icon;
};

TEST_F(SecurityTest, AccessCheckTable) {
  const AccessCase cases[] = {
      {"full access",
       &DesktopProfile(),
       kOpDeleteRecords,
       0,
       false,
       false,
       1,
       {},
       1,
       {},
       0,
       MessageIcon::None},
      {"view only", &DesktopProfile(), kOpEditRecords, 3, false, false, 1, {}, 2, {}, 0, MessageIcon::None},
      {"no access",
       &DesktopProfile(),
       kOpDeleteDatabase,
       2,
       false,
       false,
       1,
       {},
       0,
       {kDenied},
       0,
       MessageIcon::Warning},
      {"no access, no message",
       &DesktopProfile(),
       kOpAddRecords,
       2,
       false,
       false,
       0,
       {},
       0,
       {},
       0,
       MessageIcon::None},
      {"no access, silent",
       &DesktopProfile(),
       kOpAddRecords,
       2,
       true,
       false,
       1,
       {},
       0,
       {},
       0,
       MessageIcon::None},
      {"password, silent",
       &DesktopProfile(),
       kOpDeleteRecords,
       1,
       true,
       false,
       1,
       {"letmein"},
       0,
       {},
       0,
       MessageIcon::None},
      {"password right at once",
       &DesktopProfile(),
       kOpDbProperties,
       1,
       false,
       false,
       1,
       {"letmein"},
       1,
       {},
       1,
       MessageIcon::None},
      {"two wrong, then right",
       &DesktopProfile(),
       kOpEditPopups,
       1,
       false,
       false,
       1,
       {"letme", "LETMEIN", "letmein"},
       1,
       {kIncorrect, kIncorrect},
       3,
       MessageIcon::Warning},
      {"wrong, then cancel",
       &DesktopProfile(),
       kOpBeamDatabase,
       1,
       false,
       false,
       1,
       {"x"},
       0,
       {kIncorrect, kDenied},
       2,
       MessageIcon::Warning},
      {"cancel, no message",
       &DesktopProfile(),
       kOpBeamDatabase,
       1,
       false,
       false,
       0,
       {},
       0,
       {},
       1,
       MessageIcon::None},
      {"exchange grants password",
       &DataExchangeProfile(),
       kOpEditRecords,
       1,
       false,
       false,
       1,
       {},
       1,
       {},
       0,
       MessageIcon::None},
      {"exchange refusal has no icon",
       &DataExchangeProfile(),
       kOpEditRecords,
       2,
       false,
       false,
       1,
       {},
       0,
       {kDenied},
       0,
       MessageIcon::None},
      {"exchange quiet database",
       &DataExchangeProfile(),
       kOpEditRecords,
       2,
       false,
       true,
       1,
       {},
       0,
       {},
       0,
       MessageIcon::None},
      {"driver makes no check",
       &OdbcDriverProfile(),
       kOpEditRecords,
       2,
       false,
       false,
       1,
       {},
       1,
       {},
       0,
       MessageIcon::None},
      {"sync makes no check",
       &DeviceSyncProfile(),
       kOpDeleteRecords,
       2,
       false,
       false,
       1,
       {},
       1,
       {},
       0,
       MessageIcon::None},
      {"handheld pending item",
       &HandheldProfile(),
       kOpAddRecords,
       1,
       false,
       false,
       1,
       {},
       1,
       {kPending},
       0,
       MessageIcon::Information},
      {"handheld no access",
       &HandheldProfile(),
       kOpAddRecords,
       2,
       false,
       false,
       1,
       {},
       0,
       {kDenied},
       0,
       MessageIcon::Warning},
      {"handheld view only",
       &HandheldProfile(),
       kOpEditRecords,
       3,
       false,
       false,
       1,
       {},
       2,
       {},
       0,
       MessageIcon::None},
  };
  // Every case starts from the same state, so nothing shown, prompted or answered in one case can
  // leak into the next.
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The profile decides how the check behaves: on the desktop a password level prompts, the
    // exchange profile grants it without a prompt, the driver and sync profiles grant even no
    // access, and the handheld grants a password level after an information message.
    SetEngineProfile(*c.profile);
    Engine().settings.silent = c.silent;
    host.messages.clear();
    host.passwordModes.clear();
    // The answers are consumed in order; a prompt after the last one is answered by cancelling.
    host.passwords.assign(c.passwords.begin(), c.passwords.end());
    db->SetQuiet(c.quiet ? 1 : 0);
    // The whole word is cleared before the one level is set, so no level left by an earlier case
    // can change the result.
    EditLayout(db, [&](auto& layout) {
      layout.securityLevels = 0;
      SetAccessLevel(&layout, c.operation, c.level);
    });
    EXPECT_EQ(CheckAccessLevel(db.get(), c.operation, c.show), c.result);
    EXPECT_EQ(Messages(), c.messages);
    // The icon is checked only when something was shown, and only for the last message, which is
    // the refusal when a wrong password came first.
    if (!host.messages.empty()) {
      EXPECT_EQ(host.messages.back().icon, c.icon);
    }
    EXPECT_EQ(static_cast<int>(host.passwordModes.size()), c.prompts);
    // Every prompt must be for the access password, never another kind of password.
    for (int mode : host.passwordModes) EXPECT_EQ(mode, kPromptAccess);
    // Levels of other operations do not matter.
    EXPECT_EQ(AccessLevelOf(db->GetInfo(), (c.operation + 1) % kSecurityOperationCount), kAccessFull);
  }
}

// The unattended check is given with the call: with the program's silent mode off it neither prompts
// nor shows a refusal, and the next check of the same database asks as before.
TEST_F(SecurityTest, AnUnattendedCheckAsksNobody) {
  SetEngineProfile(DesktopProfile());
  ASSERT_FALSE(Engine().settings.silent);
  struct Case {
    int level;
    int result;
  } const cases[] = {{kAccessFull, 1}, {kAccessPasswordRequired, 0}, {kAccessNone, 0}, {kAccessViewOnly, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EditLayout(db, [&](auto& layout) {
      layout.securityLevels = 0;
      SetAccessLevel(&layout, kOpEditRecords, c.level);
    });
    host.messages.clear();
    host.passwordModes.clear();
    host.passwords = {"letmein"};
    // The fourth argument marks the check unattended: a password level returns 0 although the
    // right answer is scripted, and view only still returns 2.
    EXPECT_EQ(CheckAccessLevel(db.get(), kOpEditRecords, 1, true), c.result);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.passwordModes.empty());
  }
  // Attended again: the password is asked for and granted.
  EditLayout(db, [&](auto& layout) { SetAccessLevel(&layout, kOpEditRecords, kAccessPasswordRequired); });
  EXPECT_EQ(CheckAccessLevel(db.get(), kOpEditRecords, 1), 1);
  // One prompt proves the unattended calls left no state behind; they consumed no scripted answer,
  // so "letmein" is still there to grant access.
  EXPECT_EQ(host.passwordModes.size(), 1u);
}

TEST_F(SecurityTest, ASecurityWordOfZeroAllowsEverything) {
  EditLayout(db, [&](auto& layout) { layout.securityLevels = 0; });
  for (int op = 0; op < kSecurityOperationCount; ++op) EXPECT_EQ(CheckAccessLevel(db.get(), op, 1), 1);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.passwordModes.empty());
  // A null database is refused with 0 before any level is read.
  EXPECT_EQ(CheckAccessLevel(nullptr, kOpOpenDatabase, 1), 0);
}

TEST_F(SecurityTest, AccessPasswordIsComparedExactlyAndNeverShown) {
  // A trailing space and a change of case each fail, so the comparison is exact; only the third
  // answer matches, after two refusals.
  host.passwords = {"letmein ", "Letmein", "letmein"};
  EXPECT_EQ(PromptAccessPassword(db->GetInfo()), 1);
  EXPECT_EQ(host.messages.size(), 2u);
  // No message holds even the prefix "letme", so neither the typed nor the stored password is
  // echoed back.
  for (const auto& m : host.messages) EXPECT_EQ(m.text.find("letme"), std::string::npos);
  // An access password that fills all 20 bytes without a terminator is read within them.
  EditLayout(db, [&](auto& layout) { std::memset(layout.accessPassword, 'p', sizeof layout.accessPassword); });
  // Matching all twenty 'p' characters shows the stored password is read only within its 20 bytes,
  // since no terminator follows it.
  host.passwords = {std::string(20, 'p')};
  EXPECT_EQ(PromptAccessPassword(db->GetInfo()), 1);
  // The scripted answers are used up, so this prompt is cancelled.
  EXPECT_EQ(PromptAccessPassword(db->GetInfo()), 0);  // cancelled
}

TEST_F(SecurityTest, LiveUpdateOfViews) {
  EditLayout(db, [&](auto& layout) {
    layout.views[2].liveUpdate = 1;
    layout.views[3].liveUpdate = 0;
  });
  EXPECT_EQ(IsViewLiveUpdate(db->GetInfo(), 2), 1);
  EXPECT_EQ(IsViewLiveUpdate(db->GetInfo(), 3), 0);
  // Indexes outside the views, negative or too large, answer 0 instead of reading past the array.
  EXPECT_EQ(IsViewLiveUpdate(db->GetInfo(), -1), 0);
  EXPECT_EQ(IsViewLiveUpdate(db->GetInfo(), 20), 0);
}

// The category list belongs to the engine, not to a database, so it is emptied before and after
// each test to keep tests apart.
class CategoryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ClearCategories();
  }
  void TearDown() override {
    ClearCategories();
    EngineTest::TearDown();
  }
  // Registry value name for slot n; slots are numbered from 0.
  static std::string Value(int n) {
    return std::string("SOFTWARE\\Brevik Software\\Corvalin4\\Categories\\Category") + std::to_string(n);
  }
  // Name n of the list, or "<none>" when CategoryName refuses n.
  static std::string NameAt(int n) {
    char name[kCategoryNameSize] = "x";
    if (!CategoryName(n, name)) return name[0] ? "<text left>" : "<none>";
    return name;
  }
};

// AddCategory returns the new name's place counted from 1, and 0 when it refuses; CategoryName
// counts from 0, so the name added as 3 is read back as NameAt(2).
TEST_F(CategoryTest, AddCategoryRules) {
  EXPECT_EQ(AddCategory("Unfiled"), 0);
  EXPECT_EQ(AddCategory(""), 0);
  EXPECT_EQ(AddCategory(nullptr), 0);
  EXPECT_EQ(AddCategory("Home"), 1);
  EXPECT_EQ(AddCategory("Home"), 0);
  EXPECT_EQ(AddCategory("home"), 2);  // exact comparison
  // The name is cut to its first 19 characters, "A name that is long".
  EXPECT_EQ(AddCategory("A name that is longer than nineteen"), 3);
  EXPECT_EQ(NameAt(2), "A name that is long");
  // Cut to 19 characters this equals the name already held, so it is refused as a duplicate.
  EXPECT_EQ(AddCategory("A name that is longer still"), 0);  // the same once cut
  EXPECT_EQ(NameAt(3), "<none>");
  EXPECT_EQ(NameAt(-1), "<none>");
  // Fills the list up to 79 names, each getting the next place.
  for (int i = CategoryCount(); i < 79; ++i) EXPECT_EQ(AddCategory(("C" + std::to_string(i)).c_str()), i + 1);
  EXPECT_EQ(CategoryCount(), 79);
  // With 79 names, AddCategory refuses any more and the count stays 79.
  EXPECT_EQ(AddCategory("One more"), 0);
  EXPECT_EQ(CategoryCount(), 79);
}

TEST_F(CategoryTest, SaveAndLoadThroughTheRegistry) {
  // A value in slot 5, beyond the two names that will be saved, shows that saving writes only the
  // slots it has and leaves others in place.
  host.registry[Value(5)] = "Old";
  AddCategory("Home");
  AddCategory("Work");
  EXPECT_EQ(SaveCategories(), 1);
  EXPECT_EQ(host.registry[Value(0)], "Home");
  EXPECT_EQ(host.registry[Value(1)], "Work");
  EXPECT_EQ(host.registry[Value(5)], "Old");  // beyond the count: stays

  ClearCategories();
  EXPECT_EQ(LoadCategories(), 2);  // stops at the missing Category2
  EXPECT_EQ(NameAt(0), "Home");
  EXPECT_EQ(NameAt(1), "Work");

  // A gap at 1 ends the list; an empty value ends it too.
  host.registry.clear();
  host.registry[Value(0)] = "A";
  host.registry[Value(2)] = "C";
  EXPECT_EQ(LoadCategories(), 1);
  host.registry[Value(1)] = "";
  EXPECT_EQ(LoadCategories(), 1);

  // Loading fills up to 80 names, cut to 19 characters.
  host.registry.clear();
  // 85 values, of which loading takes 80; "Category number 79 long" cut to 19 characters is
  // "Category number 79 " with its space.
  for (int n = 0; n < 85; ++n) host.registry[Value(n)] = "Category number " + std::to_string(n) + " long";
  EXPECT_EQ(LoadCategories(), 80);
  EXPECT_EQ(NameAt(79), "Category number 79 ");
  // A list loaded to 80 names is already past the limit of 79 that AddCategory keeps, so adding is
  // refused.
  EXPECT_EQ(AddCategory("New"), 0);
}

// A host whose every registry write fails, to check that SaveCategories reports the failure with
// 0.
class RefusingRegistryHost : public RecordingHost {
 public:
  bool WriteRegistryString(const char*, const char*, const std::string&) override { return false; }
};

TEST_F(CategoryTest, SaveReportsARegistryThatCannotBeWritten) {
  RefusingRegistryHost refusing;
  SetEngineHost(&refusing);
  AddCategory("Home");
  EXPECT_EQ(SaveCategories(), 0);
  // The fixture's host is put back so TearDown and later tests do not use the local host after it
  // is destroyed.
  SetEngineHost(&host);
}

TEST_F(CategoryTest, CategoryOfADatabaseFile) {
  // The directory name holds the process id, so test runs at the same time do not share files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("corvalin_security_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Business.pdb").string();
  {
    CorvalinPDB db;
    db.SetName("Business");
    db.SetCategory("Business Partners");
    db.SetFilePath(path.c_str());
    ASSERT_TRUE(db.Save().ok);
  }
  // The buffer starts with text so the failed read below shows that it empties the buffer.
  char out[20] = "junk";
  EXPECT_EQ(ReadCategoryFromFile(path.c_str(), out), 1);
  EXPECT_STREQ(out, "Business Partners");
  EXPECT_EQ(DatabaseInCategory(path.c_str(), "Business Partners"), 1);
  // The category comparison is exact: a change of case is another category.
  EXPECT_EQ(DatabaseInCategory(path.c_str(), "business partners"), 0);
  EXPECT_EQ(DatabaseInCategory(path.c_str(), "Unfiled"), 0);

  const std::string missing = (dir / "missing.pdb").string();
  EXPECT_EQ(ReadCategoryFromFile(missing.c_str(), out), 0);
  EXPECT_STREQ(out, "");
  // A file that cannot be read is in no category, not even one with an empty name.
  EXPECT_EQ(DatabaseInCategory(missing.c_str(), ""), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
