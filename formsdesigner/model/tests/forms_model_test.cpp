// The forms designer's model over scratch handheld set-ups: the search for a database's forms file and
// the path of a new one, the user-folder and conduit questions, the Pocket PC path question, the
// engine host and the descriptions of form items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "db_info.h"
#include "designer_host.h"
#include "engine_context.h"
#include "engine_test_files.h"
#include "forms_file.h"
#include "designer_forms_file.h"
#include "forms_reading.h"
#include "handheld_setup.h"
#include "handheld_users.h"
#include "item_description.h"
#include "panel_rules.h"
#include "surface_rules.h"
#include "wizard_build.h"

using namespace corvalin;
using namespace corvalin::designer;
namespace fs = std::filesystem;

namespace {

// A file of 80 bytes: a header with the name and creator, no records.
void WriteHeaderFile(const std::string& path, const std::string& headerName, const char* creator = "CVFM") {
  std::vector<uint8_t> bytes(80, 0);
  std::memcpy(bytes.data(), headerName.data(), std::min<size_t>(headerName.size(), 31));
  bytes[33] = 8;
  bytes[35] = 1;
  std::memcpy(&bytes[60], "CVFM", 4);
  std::memcpy(&bytes[64], creator, 4);
  fs::create_directories(fs::path(path).parent_path());
  WriteFileBytes(path, bytes);
}

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  WriteFileBytes(path, {'x'});
}

class FormsModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = NewScratchFolder("forms_model_test").string();
    SetEngineProfile(FormsDesignerProfile());
    SetEngineHost(&host);
    HandheldSetup setup;
    setup.registryPath = root + "/registry";
    setup.documentsFolder = root + "/Documents";
    setup.designerBuild = true;
    SetHandheldSetup(setup);
    ResetSharedUserData();
  }
  void TearDown() override {
    SetHandheldSetup(HandheldSetup());
    ResetSharedUserData();
    SetEngineHost(nullptr);
    SetEngineProfile(DesktopProfile());
    RemoveScratchFolder(root);
  }
  // Applies a handheld set-up description (platform/handheld/tests/handheld_setup.h).
  void Users(const std::string& description) {
    std::string error;
    ASSERT_EQ(WriteHandheldSetUp(root + "/registry", root, description, &error), 1) << error;
  }
  std::string At(const std::string& relative) const { return root + "/" + relative; }

  std::string root;
  DesignerEngineHost host;
};

TEST_F(FormsModelTest, FindFormsFileTriesTheNamesThenTheUsersFolderThenTheHeaders) {
  Users("palm-desktop|Palm\npalm-conduit\npalm-user|7|Ada|AdaB\n");
  // Candidates that do not count, looked at first: a file of another kind under the first name, a
  // forms file of another database under the second, and scanned files with near names.
  const std::string db = At("Palm/AdaB/Corvalin/My Data.pdb");
  Touch(db);
  WriteHeaderFile(At("Palm/AdaB/Corvalin/My Data_cvf.PDB"), "My Data_CVF", "Crvl");
  WriteHeaderFile(At("Palm/AdaB/Corvalin/My_Data_CVF.PDB"), "Other_CVF");
  WriteHeaderFile(At("Palm/AdaB/Corvalin/a1.PDB"), "My_Data_CVF");
  WriteHeaderFile(At("Palm/AdaB/Corvalin/a2.PDB"), "my data_CVF");
  WriteHeaderFile(At("Palm/AdaB/Corvalin/a3.txt"), "My Data_CVF");
  std::string out = "unchanged";
  EXPECT_EQ(FindFormsFile("My Data", db, out), 0);
  EXPECT_EQ(out, "unchanged");

  // The scan: by the header name, the names in order without regard to case.
  WriteHeaderFile(At("Palm/AdaB/Corvalin/c.pdb"), "My Data_CVF");
  WriteHeaderFile(At("Palm/AdaB/Corvalin/B.PDB"), "My Data_CVF");
  ASSERT_EQ(FindFormsFile("My Data", db, out), 1);
  EXPECT_EQ(out, At("Palm/AdaB/Corvalin/B.PDB"));

  // The user's own folder comes before the scan.
  WriteHeaderFile(At("Palm/AdaB/Backup/my_data_cvf.pdb"), "My Data_CVF");
  ASSERT_EQ(FindFormsFile("My Data", db, out), 1);
  EXPECT_EQ(out, At("Palm/AdaB/Backup/my_data_cvf.pdb"));

  // The second name beside the database before that, and the first name before everything.
  WriteHeaderFile(At("Palm/AdaB/Corvalin/My_Data_CVF.PDB"), "My Data_CVF");
  ASSERT_EQ(FindFormsFile("My Data", db, out), 1);
  EXPECT_EQ(out, At("Palm/AdaB/Corvalin/My_Data_CVF.PDB"));
  WriteHeaderFile(At("Palm/AdaB/Corvalin/My Data_cvf.PDB"), "My Data_CVF");
  ASSERT_EQ(FindFormsFile("My Data", db, out), 1);
  EXPECT_EQ(out, At("Palm/AdaB/Corvalin/My Data_cvf.PDB"));

  // Without the conduit the folder is no user's (the Palm user's database folder is then Backup): the
  // user's folder is not searched.
  fs::remove(At("Palm/AdaB/Corvalin/My Data_cvf.PDB"));
  fs::remove(At("Palm/AdaB/Corvalin/My_Data_CVF.PDB"));
  fs::remove(At("Palm/AdaB/Corvalin/B.PDB"));
  fs::remove(At("Palm/AdaB/Corvalin/c.pdb"));
  ASSERT_EQ(FindFormsFile("My Data", db, out), 1);
  RegistryStore(root + "/registry").DeleteKey("Software\\Brevik Software\\Corvalin4\\Conduit");
  out = "unchanged";
  EXPECT_EQ(FindFormsFile("My Data", db, out), 0);
}

// A name with a folder separator never leads out of the database's folder: its forms file is found only
// in the folder, and a new one is named with the separators as '_', as its blanks. A name that gives no
// file name at all ("..") finds and makes nothing, and says why.
TEST_F(FormsModelTest, NamesWithSeparatorsStayInTheDatabasesFolder) {
  const std::string db = At("db/x.pdb");
  Touch(db);
  // "a/b" would name db/a/b_cvf.PDB, ".." the folder above.
  WriteHeaderFile(At("db/a/b_cvf.PDB"), "a/b_CVF");
  WriteHeaderFile(At("db/a/b_CVF.PDB"), "a/b_CVF");
  WriteHeaderFile(At("_cvf.PDB"), ".._CVF");
  for (const char* name : {"a/b", "a\\b"}) {
    SCOPED_TRACE(name);
    std::string out = "unchanged";
    EXPECT_EQ(FindFormsFile(name, db, out), 0);
    EXPECT_EQ(out, "unchanged");
    ASSERT_EQ(NewFormsFilePath(name, db, out), 1);
    EXPECT_EQ(out, At("db/a_b_CVF.PDB"));
    FormPDB forms;
    std::string formsPath;
    ASSERT_EQ(CreateFormsFile(forms, name, formsPath, db), 1);
    EXPECT_EQ(formsPath, At("db/a_b_CVF.PDB"));
    ASSERT_TRUE(forms.Save().ok);
    ASSERT_EQ(FindFormsFile(name, db, out), 1);  // found again by its name and header
    EXPECT_EQ(out, At("db/a_b_CVF.PDB"));
    std::string why;
    EXPECT_EQ(NewFormsFilePath(name, db, out, &why), 0);  // there already
    EXPECT_EQ(why, "A file " + At("db/a_b_CVF.PDB") + " that is no forms data file of the database is there already.");
    fs::remove(At("db/a_b_CVF.PDB"));
  }
  std::string out = "unchanged", why;
  EXPECT_EQ(FindFormsFile("..", db, out), 0);
  EXPECT_EQ(out, "unchanged");
  FormPDB forms;
  std::string formsPath;
  EXPECT_EQ(CreateFormsFile(forms, "..", formsPath, db, &why), 0);
  EXPECT_EQ(forms.IsLoaded(), 0);
  EXPECT_EQ(formsPath, "");
  EXPECT_EQ(why, "The database's name \"..\" gives no file name for its forms data file (\".._CVF.PDB\" cannot stand "
                 "as one).");
  // A forms file of such a name that lies in the database's own folder is still found by its header.
  WriteHeaderFile(At("db/forms.PDB"), "a/b_CVF");
  ASSERT_EQ(FindFormsFile("a/b", db, out), 1);
  EXPECT_EQ(out, At("db/forms.PDB"));
}

TEST_F(FormsModelTest, ANewFormsFileGoesBesideTheDatabaseOrIntoTheUsersFolder) {
  Users("palm-desktop|Palm\npalm-conduit\npalm-user|7|Ada|AdaB\n");
  const std::string plain = At("db/My Data.pdb");
  Touch(plain);
  std::string out;
  ASSERT_EQ(NewFormsFilePath("My Data", plain, out), 1);
  EXPECT_EQ(out, At("db/My_Data_CVF.PDB"));
  // Taken, in any letter case, by any file.
  Touch(At("db/my_data_cvf.pdb"));
  EXPECT_EQ(NewFormsFilePath("My Data", plain, out), 0);

  const std::string synced = At("Palm/AdaB/Corvalin/My Data.pdb");
  Touch(synced);
  ASSERT_EQ(NewFormsFilePath("My Data", synced, out), 1);
  EXPECT_EQ(out, At("Palm/AdaB/Backup/My_Data_CVF.PDB"));

  // The object is made a new, open, empty forms file, whatever it held (here a failed load of a file of
  // another kind, whose header it read).
  FormPDB forms;
  WriteHeaderFile(At("db/other.PDB"), "Other", "Crvl");
  EXPECT_EQ(LoadFormsFile(forms, At("db/other.PDB")), 0);
  EXPECT_EQ(forms.IsLoaded(), 0);
  EXPECT_EQ(forms.GetFormCount(), 0);
  EXPECT_EQ(host.LastMessage(), "The forms data file " + At("db/other.PDB") + " is not a Corvalin forms data file.");
  std::string formsPath;
  ASSERT_EQ(CreateFormsFile(forms, "My Data", formsPath, synced), 1);
  EXPECT_EQ(formsPath, At("Palm/AdaB/Backup/My_Data_CVF.PDB"));
  EXPECT_STREQ(forms.GetFilePath(), formsPath.c_str());
  EXPECT_EQ(forms.IsLoaded(), 1);
  EXPECT_EQ(forms.IsModified(), 0);
  EXPECT_FALSE(fs::exists(formsPath));
  ASSERT_TRUE(forms.Save().ok);
  PdbHeader header;
  ASSERT_EQ(ReadFormsPdbHeader(formsPath.c_str(), &header), 1);
  EXPECT_STREQ(header.name, "My Data_CVF");
  EXPECT_EQ(header.type, kCreatorCVFM);
  ASSERT_EQ(FindFormsFile("My Data", synced, out), 1);
  EXPECT_EQ(out, formsPath);

  // A long name: the header keeps 31 characters, and the file is found by them.
  const std::string longName = "A Name Of Thirty-One Characters";
  ASSERT_EQ(CreateFormsFile(forms, longName, formsPath, plain), 1);
  EXPECT_STREQ(forms.Header().name, "A Name Of Thirty-One Characters");
  ASSERT_TRUE(forms.Save().ok);
  ASSERT_EQ(FindFormsFile(longName, plain, out), 1);
  EXPECT_EQ(out, At("db/A_Name_Of_Thirty-One_Characters_CVF.PDB"));
}

TEST_F(FormsModelTest, UserFoldersAndConduits) {
  Users(
      "palm-desktop|Palm\n"
      "palm-user|7|Ada|AdaB\n"
      "custom|1|Card|card|UIQ\n"
      "partner|P1|PocketPC|Ipaq||0\n");
  struct Case {
    const char* path;
    bool exists;
    int expected;
  };
  const Case withoutConduits[] = {
      {"Palm/AdaB/Backup/a.pdb", true, 0},  // a Palm user's folder counts only with the Palm conduit
      {"card/a.pdb", true, 1},
      {"card/Work/a.pdb", true, 1},  // another user's folder anywhere in the path
      {"card/b.pdb", false, 0},
      {"elsewhere/a.pdb", true, 0},
  };
  for (const Case& c : withoutConduits) {
    SCOPED_TRACE(c.path);
    if (c.exists) Touch(At(c.path));
    EXPECT_EQ(IsDatabaseInUserFolder(At(c.path)), c.expected);
  }
  {
    AllUserData users;
    ASSERT_EQ(users.GetNumUsers(), 3);
    EXPECT_EQ(IsConduitInstalledForUser(users, 0), 0);
    EXPECT_EQ(IsConduitInstalledForUser(users, 1), 0);
    EXPECT_EQ(IsConduitInstalledForUser(users, 2), 0);
    EXPECT_EQ(IsConduitInstalledForUser(users, 3), 0);
    EXPECT_EQ(IsConduitInstalledForUser(users, -1), 0);
  }

  Users("palm-conduit\nsmartphone-conduit\n");  // the Smartphone conduit's key lies below the Pocket PC one
  EXPECT_EQ(IsPalmConduitInstalled(), 1);
  EXPECT_EQ(IsPocketPCConduitInstalled(), 1);
  EXPECT_EQ(IsSmartphoneConduitInstalled(), 1);
  const Case withConduits[] = {
      {"Palm/AdaB/Corvalin/a.pdb", true, 1},
      {"Palm/AdaB/Corvalin/Work/a.pdb", true, 0},  // no sub-folders in the designer
      {"Palm/AdaB/Backup/a.pdb", true, 0},
  };
  for (const Case& c : withConduits) {
    SCOPED_TRACE(c.path);
    if (c.exists) Touch(At(c.path));
    EXPECT_EQ(IsDatabaseInUserFolder(At(c.path)), c.expected);
  }
  AllUserData users;
  EXPECT_EQ(IsConduitInstalledForUser(users, 0), 1);
  EXPECT_EQ(IsConduitInstalledForUser(users, 2), 1);
}

TEST_F(FormsModelTest, PocketPcPathQuestion) {
  Users("pocketpc-conduit|Sync\npartner|P1|PocketPC|Ipaq||0\ncustom|1|Card|card|UIQ\n");
  const std::string installed = At("Sync/Ipaq/Install/Orders.pdb");
  const std::string copy = At("Sync/Ipaq/Orders.pdb");
  Touch(installed);
  std::vector<std::string> asked;
  auto answer = [&](Answer a) {
    return [&asked, a](const std::string& text, const std::string& caption) {
      asked.push_back(caption + "|" + text);
      return a;
    };
  };
  // No synchronised copy: nothing is asked.
  std::string path = installed;
  EXPECT_EQ(CheckPocketPCDatabasePath(path, answer(Answer::Yes)), 0);
  EXPECT_TRUE(asked.empty());

  Touch(copy);
  struct Case {
    Answer answer;
    int result;
    std::string path;
  };
  for (const Case& c : {Case{Answer::Yes, 1, copy}, Case{Answer::No, 0, installed}, Case{Answer::Cancel, -1, installed}}) {
    path = installed;
    asked.clear();
    EXPECT_EQ(CheckPocketPCDatabasePath(path, answer(c.answer)), c.result);
    EXPECT_EQ(path, c.path);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "QUESTION|Since you are using the Corvalin Pocket PC Conduit, you should be pointing to the "
                        "equivalent file from the folder: " +
                            copy +
                            ", which will allow for the changes to synchronize back to the handheld properly.  "
                            "Would you like to change to the correct path instead?");
  }

  // Not in a Pocket PC user's install folder, or a file that is not there: nothing asked.
  asked.clear();
  for (std::string other : {copy, At("card/Orders.pdb"), At("Sync/Ipaq/Install/Gone.pdb")}) {
    Touch(At("card/Orders.pdb"));
    EXPECT_EQ(CheckPocketPCDatabasePath(other, answer(Answer::Yes)), 0);
  }
  EXPECT_TRUE(asked.empty());

  // Without the conduit (its key gone) nothing is asked either.
  RegistryStore(root + "/registry").DeleteKey("Software\\Brevik Software\\Corvalin4\\ActiveSync");
  path = installed;
  EXPECT_EQ(CheckPocketPCDatabasePath(path, answer(Answer::Yes)), 0);
  EXPECT_TRUE(asked.empty());
}

TEST_F(FormsModelTest, EngineMessagesAreKeptNotShown) {
  std::vector<std::string> log;
  host.SetLogSink([&](const std::string& line) { log.push_back(line); });
  FormPDB forms;
  EXPECT_EQ(LoadFormsFile(forms, At("missing_CVF.PDB")), 0);
  EXPECT_EQ(host.LastMessage(), "The forms data file " + At("missing_CVF.PDB") + " does not exist.");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "PDBLIB: " + host.LastMessage());
  host.ClearMessages();
  EXPECT_EQ(host.LastMessage(), "");
}

// A forms file of three forms: "First" (no item) at byte 104, "Second" (a Button and a Label) at 526,
// "Third" (no item) at 1,608; 2,030 bytes.
std::vector<uint8_t> ThreeForms(const std::string& path) {
  FormPDB forms;
  forms.SetFilePath(path.c_str());
  forms.SetDatabaseName("Contacts_CVF");
  const char* names[] = {"First", "Second", "Third"};
  for (int n = 0; n < 3; ++n) {
    FormRecord form;
    std::strcpy(form.formName, names[n]);
    form.formId = static_cast<uint16_t>(1000 + 100 * n);
    form.formInUse = 1;
    if (n == 1) {
      form.itemCount = 2;
      form.items[0].itemType = 1;
      form.items[1].itemType = 5;
    }
    EXPECT_EQ(forms.AddForm(form), 1);
  }
  EXPECT_TRUE(forms.Save().ok);
  return ReadFileBytes(path);
}

TEST_F(FormsModelTest, ADamagedFormsFileKeepsTheFormsThatReadWellAndSaysWhatIsWrong) {
  const std::string path = At("Contacts_CVF.PDB");
  const std::vector<uint8_t> whole = ThreeForms(path);
  ASSERT_EQ(whole.size(), 2030u);
  auto put16 = [](std::vector<uint8_t>& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::vector<std::string> formsRead;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"whole", [](std::vector<uint8_t>&) {}, {"First", "Second", "Third"}, {}},
      {"cut in the last form", [](std::vector<uint8_t>& b) { b.resize(1800); }, {"First", "Second"},
       {"form record 3 (\"Third\") is 192 bytes long (the file ends there); a form needs at least 198"}},
      {"cut in the items", [](std::vector<uint8_t>& b) { b.resize(1300); }, {"First"},
       {"form record 2 (\"Second\") holds 2 items, which need 858 bytes, but it is 774 bytes long (the file ends "
        "there)",
        "form record 3 starts at byte 1,608, past the end of the file (1,300 bytes)"}},
      {"60,000 items", [&](std::vector<uint8_t>& b) { put16(b, 526 + 196, 60000); }, {"First", "Third"},
       {"form record 2 (\"Second\") claims 60,000 items; a form holds at most 100"}},
      {"an offset past the end", [&](std::vector<uint8_t>& b) { put16(b, 78 + 16 + 2, 0xFFFF); },
       {"First", "Second"}, {"form record 3 starts at byte 65,535, past the end of the file (2,030 bytes)"}},
      {"an offset inside the list", [&](std::vector<uint8_t>& b) { put16(b, 78 + 8 + 2, 90); }, {"First", "Third"},
       {"form record 2 starts at byte 90, inside the header and record list (which end at byte 102)"}},
      {"60,000 forms claimed", [&](std::vector<uint8_t>& b) { put16(b, 76, 60000); }, {"First", "Second", "Third"},
       {"the header claims 60,000 forms, but the file of 2,030 bytes holds a record list of only 3"}},
      {"garbled items", [&](std::vector<uint8_t>& b) { put16(b, 526 + 422 + 330 + 4, 0x4142); }, {"First", "Third"},
       {"form record 2 (\"Second\"): item 2 is of the unknown type 16706 (the record's bytes are garbled)"}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = whole;
    c.damage(bytes);
    WriteFileBytes(path, bytes);
    FormPDB forms;
    FormsFileReading reading;
    EXPECT_EQ(ReadFormsFileChecked(forms, path, reading), c.problems.empty() ? 1 : 0) << c.name;
    EXPECT_EQ(reading.problems, c.problems) << c.name;
    EXPECT_EQ(reading.Damaged(), !c.problems.empty()) << c.name;
    EXPECT_EQ(reading.formsRead, static_cast<int>(c.formsRead.size())) << c.name;
    EXPECT_EQ(reading.held, 3) << c.name;  // what the record list holds, whatever the header claims
    std::vector<std::string> names;
    for (int n = 0; n < forms.GetFormCount(); ++n) names.push_back(forms.GetForm(n)->formName);
    EXPECT_EQ(names, c.formsRead) << c.name;
    EXPECT_EQ(forms.IsLoaded(), 1) << c.name;
    EXPECT_EQ(forms.IsModified(), 0) << c.name;
    EXPECT_STREQ(forms.GetFilePath(), path.c_str()) << c.name;
    // Reading never writes: the file is as it was.
    EXPECT_EQ(ReadFileBytes(path), bytes) << c.name;
    // What reads well reads as the engine reads the whole file.
    if (c.problems.empty()) {
      FormPDB engine;
      ASSERT_TRUE(engine.Load(path.c_str()).ok);
      for (int n = 0; n < 3; ++n)
        EXPECT_EQ(std::memcmp(engine.GetForm(n), forms.GetForm(n), sizeof(FormRecord)), 0) << n;
    }
  }
  // A file that cannot be read at all is no damage: the reason, and nothing held.
  FormPDB forms;
  FormsFileReading reading;
  EXPECT_EQ(ReadFormsFileChecked(forms, At("missing.PDB"), reading), 0);
  EXPECT_EQ(reading.error, ENOENT);
  EXPECT_FALSE(reading.Damaged());
  EXPECT_EQ(forms.IsLoaded(), 0);
}

// Items that no form can show (bound to a field number no database has, placed past the largest form) are
// damage: the forms that hold them are not kept and each such item is said. The forms kept are shown as
// the form views show them, and that is said once: an item bound to a deleted field (type Not Used) keeps
// its place without a field, an action to a form or item the file does not hold (form 999, a form taken
// out, item 200) is left out; the records are named as the file holds them.
TEST_F(FormsModelTest, FormsWhoseItemsPointOutsideAreSaidAndNotKept) {
  const std::string path = At("Contacts_CVF.PDB");
  DbInfoRecord layout;
  for (int j = 0; j < kFieldCount; ++j) layout.fields[j].type = j < 3 ? kFieldText : kFieldNotUsed;
  struct Case {
    const char* name;
    std::function<void(FormPDB&)> change;
    std::vector<std::string> formsRead;
    std::vector<std::string> problems;
    std::string settled;
    int unboundField;  // the field of item 2 of "Second" as read, when that form is kept
  };
  const Case cases[] = {
      {"inside", [](FormPDB& f) { f.GetForm(1)->items[0].dataField = 2; }, {"First", "Second", "Third"}, {}, "", -1},
      {"field 150", [](FormPDB& f) { f.GetForm(1)->items[0].dataField = 149; }, {"First", "Third"},
       {"form record 2 (\"Second\"): item 1 is bound to field 150; a database has fields 1-100"}, "", -1},
      {"at 65,000 and a jump to form 999", [](FormPDB& f) {
         f.GetForm(2)->itemCount = 1;
         f.GetForm(2)->items[0] = f.GetForm(1)->items[0];
         f.GetForm(2)->items[0].top = 65000;
         f.GetForm(1)->items[1].action1 = {1, 999, 0};
       },
       {"First", "Second"},
       {"form record 3 (\"Third\"): item 1 lies at 0, 65000 and reaches 0, 65000; a form reaches at most 9,999"},
       "has actions that point outside, left out: form record 2 (\"Second\"): item 2 jumps to form 999, which the file "
       "does not hold", -1},
      {"a jump to a form taken out", [](FormPDB& f) {
         f.GetForm(2)->itemCount = 1;
         f.GetForm(2)->items[0].itemType = 1;
         f.GetForm(2)->items[0].action1 = {1, 1100, 0};
         f.GetForm(1)->items[1].dataField = 150;
       },
       {"First", "Third"},
       {"form record 2 (\"Second\"): item 2 is bound to field 151; a database has fields 1-100"},
       "has actions that point outside, left out: form record 3 (\"Third\"): item 1 jumps to form 1100, which the file "
       "does not hold", -1},
      {"a deleted field", [](FormPDB& f) { f.GetForm(1)->items[1].dataField = 50; }, {"First", "Second", "Third"}, {},
       "has items kept without a field: form record 2 (\"Second\"): item 2 is bound to field 51, which the database "
       "does not have", -1},
      {"a deleted field beside a form taken out, the focus to item 200", [](FormPDB& f) {
         f.GetForm(0)->itemCount = 1;
         f.GetForm(0)->items[0].itemType = 1;
         f.GetForm(0)->items[0].top = 10000;
         f.GetForm(1)->items[1].dataField = 50;
         f.GetForm(1)->items[0].action2 = {35, 199, 0};
       },
       {"Second", "Third"},
       {"form record 1 (\"First\"): item 1 lies at 0, 10000 and reaches 0, 10000; a form reaches at most 9,999"},
       "has items kept without a field: form record 2 (\"Second\"): item 2 is bound to field 51, which the database "
       "does not have; and actions that point outside, left out: form record 2 (\"Second\"): item 1 sets the focus "
       "to item 200 of a form of 2 items", -1},
      {"a field in use", [](FormPDB& f) { f.GetForm(1)->items[1].dataField = 1; }, {"First", "Second", "Third"}, {}, "",
       1},
  };
  for (const Case& c : cases) {
    ThreeForms(path);
    {
      FormPDB forms;
      ASSERT_TRUE(forms.Load(path.c_str()).ok);
      c.change(forms);
      ASSERT_TRUE(forms.Save().ok);
    }
    FormPDB forms;
    FormsFileReading reading;
    EXPECT_EQ(ReadFormsFileChecked(forms, path, reading, &layout), c.problems.empty() ? 1 : 0) << c.name;
    EXPECT_EQ(reading.problems, c.problems) << c.name;
    EXPECT_EQ(reading.settled, c.settled) << c.name;
    std::vector<std::string> names;
    for (int n = 0; n < forms.GetFormCount(); ++n) {
      names.push_back(forms.GetForm(n)->formName);
      if (names.back() == "Second") EXPECT_EQ(forms.GetForm(n)->items[1].dataField, c.unboundField) << c.name;
      for (int k = 0; k < forms.GetForm(n)->itemCount; ++k) {
        const FormItem& item = forms.GetForm(n)->items[k];
        for (const FormItemAction* action : {&item.action1, &item.action2})
          EXPECT_TRUE(action->actionCode != 0 || action->actionTarget == 0 || action->actionTarget == kNoActionTarget)
              << c.name;
      }
    }
    EXPECT_EQ(names, c.formsRead) << c.name;
    EXPECT_EQ(reading.formsRead, static_cast<int>(c.formsRead.size())) << c.name;
    EXPECT_EQ(forms.IsModified(), 0) << c.name;
    // Without the database only the decoding judges: every form reads.
    EXPECT_EQ(ReadFormsFileChecked(forms, path, reading), 1) << c.name;
    EXPECT_EQ(reading.settled, "") << c.name;
  }
}

TEST_F(FormsModelTest, AnyDamageReadsWithoutHarm) {
  // Cut at every length, and garbled bytes anywhere (a fixed sequence): every read ends with the forms
  // that read whole, and a file that reads whole has no problem.
  const std::string path = At("Contacts_CVF.PDB");
  const std::vector<uint8_t> whole = ThreeForms(path);
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
  for (int run = 0; run < 400; ++run) {
    std::vector<uint8_t> bytes = whole;
    if (run < 100) {
      bytes.resize(whole.size() * static_cast<size_t>(run) / 100);
    } else {
      for (int k = 0; k < 1 + run % 7; ++k) bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
    }
    WriteFileBytes(path, bytes);
    FormPDB forms;
    FormsFileReading reading;
    const int result = ReadFormsFileChecked(forms, path, reading);
    EXPECT_EQ(result == 1, reading.problems.empty()) << run;
    EXPECT_EQ(reading.formsRead, forms.GetFormCount()) << run;
    EXPECT_LE(forms.GetFormCount(), 3) << run;
    for (int n = 0; n < forms.GetFormCount(); ++n) EXPECT_LE(forms.GetForm(n)->itemCount, kMaxFormItems) << run;
  }
}

TEST_F(FormsModelTest, ADamagedFileIsKeptBesideUnderAFreeName) {
  const std::string path = At("Contacts_CVF.PDB");
  WriteFileBytes(path, {1, 2, 3});
  EXPECT_EQ(DamagedCopyPath(path), path + ".damaged");
  ASSERT_EQ(KeepCopyOf(path, DamagedCopyPath(path)), 0);
  EXPECT_EQ(ReadFileBytes(path + ".damaged"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(DamagedCopyPath(path), path + ".damaged-2");
  // A name that is taken is never written over.
  EXPECT_EQ(KeepCopyOf(path, path + ".damaged"), EEXIST);
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(1000), "1,000");
  EXPECT_EQ(GroupedNumber(60000), "60,000");
  EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
}

TEST(DescribeFormItemTest, EveryTypeAndCaptionSource) {
  DbInfoRecord layout;
  std::snprintf(layout.fields[3].name, sizeof layout.fields[3].name, "%s", "Amount");
  std::memcpy(layout.fields[4].name, "TwentyCharactersLong", 20);  // a name that fills its field
  struct Case {
    int type;
    int source;
    int field;
    const char* withType;
    const char* without;
  };
  const Case cases[] = {
      {1, 2, 3, "Button, Caption:Go", "Caption:Go"},
      {1, 0, 3, "Button, Caption:Amount", "Caption:Amount"},
      {1, 1, 3, "Button, Caption:Amount Value", "Caption:Amount Value"},
      {2, 0, 3, "Popup, Field:Amount", "Field:Amount"},
      {2, 0, -1, "Popup, Field:", "Field:"},
      {3, 2, 4, "Checkbox, Field:TwentyCharactersLong", "Field:TwentyCharactersLong"},
      {4, 0, 3, "Text Entry, Field:Amount", "Field:Amount"},
      {4, 0, 100, "Text Entry, Field:", "Field:"},
      {5, 2, 3, "Label, Caption:Go", "Go"},
      {5, 0, 3, "Label, Caption:Amount", "Amount"},
      {5, 3, -1, "Label, Caption: Value", " Value"},
      {6, 0, 3, "List, Field:Amount", "Field:Amount"},
      {8, 0, 3, "Shape, Line", "Line"},
      {8, 1, 3, "Shape, Rectangle", "Rectangle"},
      {9, 0, 3, "Tab, Caption:Amount Name", "Caption:Amount Name"},
      {9, 1, 3, "Tab, Caption:Amount Value", "Caption:Amount Value"},
      {9, 2, 3, "Tab, Caption:Go", "Caption:Go"},
      {10, 0, 3, "Image, Field:Amount", "Field:Amount"},
      {11, 2, 3, "Picture Button, Field:Amount", "Field:Amount"},
      {7, 0, 3, "", ""},
      {0, 0, 3, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.source) + "/" + std::to_string(c.field));
    FormRecord form;
    form.itemCount = 2;
    FormItem& item = form.items[1];
    item.itemType = static_cast<int16_t>(c.type);
    item.captionSource = static_cast<int16_t>(c.source);
    item.dataField = static_cast<int16_t>(c.field);
    std::snprintf(item.captionText, sizeof item.captionText, "%s", "Go");
    EXPECT_EQ(DescribeFormItem(1, form, layout, true), c.withType);
    EXPECT_EQ(DescribeFormItem(1, form, layout, false), c.without);
    EXPECT_EQ(DescribeFormItem(2, form, layout, true), "");
    EXPECT_EQ(DescribeFormItem(-1, form, layout, true), "");
  }
}

}  // namespace

// ---- The design surface's rules ----

namespace {

FormRecord EmptyForm() {
  FormRecord form;
  form.itemCount = 0;
  return form;
}

}  // namespace

TEST(SurfaceRulesTest, SnappingToTheGrid) {
  struct Case {
    int value, grid, snapped;
  } cases[] = {
      {13, 5, 11}, {14, 5, 16}, {11, 5, 11}, {16, 5, 16}, {7, 4, 9}, {6, 4, 5}, {1, 5, 1}, {0, 5, 1},
      // A grid size of 0 or less counts as 5.
      {13, 0, 11}, {14, -3, 16},
      // Grid 1: the candidates are v + 1 and v + 2.
      {2, 1, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(SnapValue(c.value, c.grid), c.snapped) << c.value << " on " << c.grid;
  EXPECT_EQ(EffectiveGridSize(0), 5);
  EXPECT_EQ(EffectiveGridSize(-3), 5);
  EXPECT_EQ(EffectiveGridSize(12), 12);
  // A shape keeps its size: the end point moves with the start point.
  FormItem shape;
  InitNewItem(shape, 8, 13, 14, 2000);
  SnapItem(shape, 5);
  EXPECT_EQ(shape.left, 11);
  EXPECT_EQ(shape.top, 16);
  EXPECT_EQ(shape.width, 41);
  EXPECT_EQ(shape.height, 16);
}

TEST(SurfaceRulesTest, ItemIdsNeverRepeatAfterAReorder) {
  FormRecord form = EmptyForm();
  EXPECT_EQ(NextItemId(form), 2000);
  EXPECT_EQ(AddNewItem(form, 1, 10, 10), 0);
  EXPECT_EQ(AddNewItem(form, 2, 10, 30), 1);
  EXPECT_EQ(form.items[0].itemId, 2000);
  EXPECT_EQ(form.items[1].itemId, 2010);
  std::swap(form.items[0], form.items[1]);  // the item list's reorder
  EXPECT_EQ(NextItemId(form), 2020);
  // Ids near the top of the range fall back to the lowest free one.
  form.items[0].itemId = 0xFFFA;
  EXPECT_EQ(NextItemId(form), 2010);
  // A full form takes no more items.
  for (int k = form.itemCount; k < kMaxFormItems; ++k) ASSERT_GE(AddNewItem(form, 5, 1, 1), 0);
  EXPECT_EQ(AddNewItem(form, 5, 1, 1), -1);
  EXPECT_EQ(PasteItemInto(form, form.items[0]), -1);
  EXPECT_EQ(form.itemCount, kMaxFormItems);
}

TEST(SurfaceRulesTest, DeletingAndPastingKeepFocusTargetsInStep) {
  FormRecord form = EmptyForm();
  for (int k = 0; k < 4; ++k) AddNewItem(form, 1, 10, 10 + 14 * k);
  form.items[0].action1 = {kActionSetFocus, 1, 0};  // names the item deleted below
  form.items[2].action2 = {kActionSetFocus, 3, 0};  // names a later item
  form.items[3].action1 = {kActionSetFocus, 0, 0};  // names an earlier item
  form.items[3].action2 = {1, 3, 0};                // "Jump to Form" 3: a form id, not an item
  ASSERT_TRUE(RemoveItem(form, 1));
  EXPECT_EQ(form.itemCount, 3);
  EXPECT_EQ(form.items[0].action1.actionTarget, kNoActionTarget);
  EXPECT_EQ(form.items[1].action2.actionTarget, 2);
  EXPECT_EQ(form.items[2].action1.actionTarget, 0);
  EXPECT_EQ(form.items[2].action2.actionTarget, 3);
  EXPECT_EQ(form.items[3].itemId, 0);  // the freed slot is cleared
  EXPECT_EQ(form.items[3].itemInUse, 0);
  EXPECT_FALSE(RemoveItem(form, 3));
  EXPECT_FALSE(RemoveItem(form, -1));
  // A pasted item keeps a target that names an item of its new form, and loses one that does not.
  FormItem clip = form.items[2];
  clip.action1 = {kActionSetFocus, 1, 0};
  clip.action2 = {kActionSetFocus, 9, 0};
  const int n = PasteItemInto(form, clip);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(form.items[n].itemId, NextItemId(form) - 10);
  EXPECT_EQ(form.items[n].action1.actionTarget, 1);
  EXPECT_EQ(form.items[n].action2.actionTarget, kNoActionTarget);
  EXPECT_EQ(form.items[n].left, clip.left);
}

TEST(SurfaceRulesTest, ProxyRectanglesAndHitTests) {
  FormItem item;
  InitNewItem(item, 1, 11, 21, 2000);  // 45 x 12
  struct Case {
    float scale;
    PixelRect rect;
  } cases[] = {{1.0f, {10, 20, 45, 12}}, {1.5f, {15, 30, 67, 18}}, {2.0f, {20, 40, 90, 24}}};
  for (const Case& c : cases) EXPECT_EQ(ProxyRect(item, c.scale), c.rect) << c.scale;
  // Other items: left..left + width and top..top + height in form units, bounds included.
  EXPECT_TRUE(HitItem(item, 22, 42, 2.0f));
  EXPECT_FALSE(HitItem(item, 21, 42, 2.0f));   // unit 10
  EXPECT_TRUE(HitItem(item, 113, 65, 2.0f));   // units 56, 32
  EXPECT_FALSE(HitItem(item, 114, 65, 2.0f));  // unit 57
  EXPECT_TRUE(HitItem(item, 60, 67, 2.0f));    // unit 33
  EXPECT_FALSE(HitItem(item, 60, 68, 2.0f));   // unit 34
  // Images: the paper with its line, the item's rectangle (160 x 100 units: 320 x 200 from 18, 18).
  FormItem image;
  InitNewItem(image, 10, 10, 10, 2010);
  EXPECT_TRUE(HitImage(image, 18, 18, 2.0f));
  EXPECT_TRUE(HitImage(image, 337, 217, 2.0f));
  EXPECT_FALSE(HitImage(image, 338, 60, 2.0f));
  EXPECT_FALSE(HitImage(image, 17, 60, 2.0f));
  EXPECT_FALSE(HitImage(image, 60, 218, 2.0f));
  // Stored without a size: the picture's 160 x 100 within its line.
  image.width = 0;
  EXPECT_TRUE(HitImage(image, 179, 119, 2.0f));
  EXPECT_FALSE(HitImage(image, 180, 60, 2.0f));
  // Shapes: between start and end point.
  FormItem shape;
  InitNewItem(shape, 8, 10, 10, 2020);  // (10,10)-(40,10)
  EXPECT_TRUE(HitShape(shape, 20, 20, 2.0f));
  EXPECT_TRUE(HitShape(shape, 81, 21, 2.0f));
  EXPECT_FALSE(HitShape(shape, 82, 20, 2.0f));
  EXPECT_FALSE(HitShape(shape, 40, 22, 2.0f));
  EXPECT_TRUE(HitAny(shape, 40, 21, 2.0f));
  EXPECT_FALSE(HitAny(image, 17, 60, 2.0f));
}

TEST(SurfaceRulesTest, SizingHandles) {
  const std::array<PixelPoint, 8> at = HandlePositions({20, 40, 90, 24});
  const std::array<PixelPoint, 8> expected = {{{18, 38}, {63, 38}, {108, 38}, {108, 50}, {108, 62}, {63, 62}, {18, 62}, {18, 50}}};
  EXPECT_EQ(at, expected);
  const PixelEdges e{20, 40, 110, 64};
  EXPECT_EQ(DragHandle(0, e, 10, 30), (PixelEdges{10, 30, 110, 64}));
  EXPECT_EQ(DragHandle(3, e, 130, 0), (PixelEdges{20, 40, 130, 64}));
  EXPECT_EQ(DragHandle(5, e, 0, 70), (PixelEdges{20, 40, 110, 70}));
  EXPECT_EQ(DragHandle(6, e, 4, 80), (PixelEdges{4, 40, 110, 80}));
  // A left edge moved: the stored position follows it, and the size is that of the new rectangle.
  FormItem item;
  InitNewItem(item, 1, 11, 21, 2000);
  StoreHandleDrag(item, 7, DragHandle(7, e, 10, 0), 2.0f);
  EXPECT_EQ(item.left, 6);
  EXPECT_EQ(item.top, 21);
  EXPECT_EQ(item.width, 50);
  EXPECT_EQ(item.height, 12);
  StoreHandleDrag(item, 4, DragHandle(4, e, 150, 100), 2.0f);
  EXPECT_EQ(item.left, 6);
  EXPECT_EQ(item.width, 65);
  EXPECT_EQ(item.height, 30);
  // A shape keeps its end point.
  FormItem shape;
  InitNewItem(shape, 8, 10, 10, 2010);
  EXPECT_EQ(ShapeHandleRect(shape, 2.0f), (PixelRect{20, 20, 60, 0}));
  StoreHandleDrag(shape, 4, PixelEdges{20, 20, 101, 61}, 2.0f);
  EXPECT_EQ(shape.width, 50);
  EXPECT_EQ(shape.height, 30);
  EXPECT_EQ(shape.left, 10);
  shape.captionSource = 1;
  EXPECT_EQ(ShapeHandleRect(shape, 1.5f), (PixelRect{15, 15, 60, 30}));
}

TEST(SurfaceRulesTest, StandardButtonsAndDeviceBars) {
  FormRecord form = EmptyForm();
  form.formWidth = 160;
  form.formHeight = 160;
  form.showOkButton = form.showCancelButton = form.showDetailsButton = form.showNewButton = 1;
  EXPECT_EQ(DeviceBottomBarCaption(form), " OK  Cancel  Details  New  ");
  form.showOkButton = 0;
  form.showDetailsButton = 0;
  EXPECT_EQ(DeviceBottomBarCaption(form), " Cancel  New  ");
  form.showCancelButton = form.showNewButton = 0;
  EXPECT_EQ(DeviceBottomBarCaption(form), " ");
  form.showOkButton = form.showCancelButton = form.showNewButton = 1;

  StandardButtonsLayout desktop = LayoutStandardButtons(form, kPreviewDesktop, 2.0f, 160, 160, 25);
  EXPECT_FALSE(desktop.topBar);
  EXPECT_FALSE(desktop.bottomBar);
  EXPECT_EQ(desktop.buttons[0], (PixelRect{8, 294, 49, 25}));
  EXPECT_EQ(desktop.buttons[1], (PixelRect{65, 294, 60, 25}));
  EXPECT_FALSE(desktop.shown[2]);
  EXPECT_EQ(desktop.buttons[3], (PixelRect{133, 294, 50, 25}));
  StandardButtonsLayout palm = LayoutStandardButtons(form, kPreviewPalm, 1.0f, 160, 160, 25);
  EXPECT_EQ(palm.buttons[0], (PixelRect{2, 147, 20, 12}));
  EXPECT_EQ(palm.buttons[1], (PixelRect{25, 147, 35, 12}));
  EXPECT_EQ(palm.buttons[3], (PixelRect{63, 147, 30, 12}));
  StandardButtonsLayout pocket = LayoutStandardButtons(form, kPreviewPocketPC, 1.5f, 240, 320, 25);
  EXPECT_TRUE(pocket.topBar && pocket.bottomBar);
  EXPECT_EQ(pocket.shown, (std::array<bool, 4>{}));
  EXPECT_EQ(pocket.topBarRect, (PixelRect{0, 0, 240, 26}));
  EXPECT_EQ(pocket.bottomBarRect, (PixelRect{0, 294, 240, 26}));
  EXPECT_EQ(pocket.bottomCaption, " OK  Cancel  New  ");
  StandardButtonsLayout phone = LayoutStandardButtons(form, kPreviewSmartphone, 1.5f, 176, 220, 25);
  EXPECT_EQ(phone.bottomBarRect, (PixelRect{0, 193, 176, 26}));
  EXPECT_FALSE(LayoutStandardButtons(form, 7, 1.0f, 1, 1, 25).changed);
  EXPECT_STREQ(kDeviceTopBarCaption, "       Corvalin");
}

TEST(SurfaceRulesTest, TitleByMode) {
  FormRecord form = EmptyForm();
  std::strcpy(form.formName, "Main");
  std::strcpy(form.titleText(), "My Title");
  const struct {
    int mode;
    const char* title;
  } cases[] = {{0, ""}, {1, "Main"}, {2, "Corvalin"}, {3, "Record X of Y"}, {4, "My Title"}};
  for (const auto& c : cases) {
    form.titleMode() = static_cast<int16_t>(c.mode);
    std::string title = "unchanged";
    EXPECT_TRUE(DesignTitle(form, &title));
    EXPECT_EQ(title, c.title);
  }
  form.titleMode() = 5;
  std::string title = "unchanged";
  EXPECT_FALSE(DesignTitle(form, &title));
  EXPECT_EQ(title, "unchanged");
}

TEST(PanelRulesTest, ActionsFontsAndLines) {
  EXPECT_STREQ(kActionNames[0], "Do Nothing");
  EXPECT_STREQ(kActionNames[25], "Jump to Form in other DB");
  EXPECT_STREQ(kActionNames[35], "Set Focus to Control");
  // Action 2 is offered exactly after these codes of action 1.
  const int offered[] = {0, 10, 11, 12, 15, 16, 17, 21, 22, 23, 24, 29, 30, 31, 32, 34, 35};
  for (int code = 0; code < kActionCount; ++code)
    EXPECT_EQ(SecondActionOffered(code), std::find(std::begin(offered), std::end(offered), code) != std::end(offered))
        << code;
  const int heights[] = {11, 11, 14, 10, 11, 7, 19, 15, 11};
  for (int font = 0; font < 9; ++font) EXPECT_EQ(FontLineHeight(font), heights[font]) << font;
  EXPECT_EQ(LinesOf(33, 0), 3);
  EXPECT_EQ(LinesOf(33, 2), 2);
  EXPECT_EQ(LinesOf(5, 0), 1);
  EXPECT_EQ(LinesOf(0, 6), 1);
  // Condition fields: every type but Not Used, Heading and External.
  for (int type = 0; type <= 18; ++type)
    EXPECT_EQ(ConditionFieldOffered(type), type != 0 && type != 13 && type != 18) << type;
  EXPECT_FALSE(DataSourceOffered(8, 1));
  EXPECT_TRUE(DataSourceOffered(10, 7));
  EXPECT_FALSE(DataSourceOffered(10, 1));
}

// ---- The wizard's build ----

namespace {

// A layout whose fields 0.. have the given types.
std::unique_ptr<DbInfoRecord> Layout(std::initializer_list<int> types) {
  auto info = std::make_unique<DbInfoRecord>();
  int f = 0;
  for (int type : types) info->fields[f++].type = type;
  return info;
}

WizardFields Selected(std::initializer_list<int> fieldsOn) {
  WizardFields fields = WizardFields::ByHand();
  for (int f : fieldsOn) fields.selected[static_cast<size_t>(f)] = 1;
  return fields;
}

WizardOptions Options(int style, int width, int height, bool buttons = true) {
  WizardOptions options;
  options.style = style;
  options.width = width;
  options.height = height;
  options.buttons = {buttons, buttons, buttons, buttons};
  return options;
}

struct Box {
  int type, left, top, width, height, field;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "{" << b.type << "," << b.left << "," << b.top << "," << b.width << "," << b.height << "," << b.field << "}";
}
std::vector<Box> Boxes(const FormRecord& form) {
  std::vector<Box> boxes;
  for (int k = 0; k < form.itemCount; ++k) {
    const FormItem& it = form.items[k];
    boxes.push_back({it.itemType, it.left, it.top, it.width, it.height, it.dataField});
  }
  return boxes;
}

}  // namespace

TEST(WizardBuildTest, RowHeights) {
  EXPECT_EQ(FieldItemHeight(0, 1000), 0);
  EXPECT_EQ(FieldItemHeight(1, 0), 14);
  EXPECT_EQ(FieldItemHeight(12, 0), 38);
  EXPECT_EQ(FieldItemHeight(7, 100), 0);
  EXPECT_EQ(FieldItemHeight(7, 101), 100);
  EXPECT_EQ(FieldItemHeight(7, 115), 100);
  EXPECT_EQ(FieldItemHeight(7, 116), 0);
  EXPECT_EQ(FieldItemHeight(7, 117), 116);
  EXPECT_EQ(FieldItemHeight(18, 0), 14);
  EXPECT_EQ(FieldItemHeight(19, 0), 0);
  EXPECT_EQ(LongestNameBase(9), 27);
  EXPECT_EQ(LongestNameBase(100), 25);
  EXPECT_EQ(LongestTitleBase(12), 124);
}

TEST(WizardBuildTest, NoFieldGivesOneEmptyForm) {
  for (int style : {kEditRecordScreen, kTabbedPages}) {
    auto info = Layout({1, 1});
    FormPDB forms;
    const WizardResult r = BuildWizardForms(forms, Selected({}), Options(style, 160, 160), *info);
    ASSERT_EQ(forms.GetFormCount(), 1) << style;
    EXPECT_STREQ(forms.GetForm(0)->formName, " 1");
    EXPECT_STREQ(forms.GetForm(0)->titleText(), " 1");
    EXPECT_EQ(forms.GetForm(0)->itemCount, 0);
    EXPECT_EQ(r.formToOpen, 0);
  }
}

TEST(WizardBuildTest, EditStyleRowsAndPages) {
  auto info = Layout({1, 1, 1, 1});
  FormPDB forms;
  WizardOptions options = Options(kEditRecordScreen, 160, 0);
  options.nameBase = "Main";
  options.titleBase = "Contacts";
  const WizardResult r = BuildWizardForms(forms, Selected({0, 1, 2, 3}), options, *info);
  ASSERT_EQ(forms.GetFormCount(), 2);
  const FormRecord& one = *forms.GetForm(0);
  EXPECT_STREQ(one.formName, "Main 1");
  EXPECT_STREQ(one.titleText(), "Contacts 1");
  EXPECT_EQ(one.titleMode(), 4);
  EXPECT_EQ(one.formHeight, 90);
  EXPECT_EQ(one.formWidth, 160);
  EXPECT_EQ(one.formId, 1000);
  EXPECT_EQ(one.startDesktopEdit, 1);
  EXPECT_EQ(one.extensionByte0, 4);
  // T = 53: Popup (2, T), Text Entry (2 + T + 2, 2T - 8), rows at 18, 32, 46.
  EXPECT_EQ(Boxes(one), (std::vector<Box>{{2, 2, 18, 53, 12, 0}, {4, 57, 18, 98, 12, 0}, {2, 2, 32, 53, 12, 1},
                                          {4, 57, 32, 98, 12, 1}, {2, 2, 46, 53, 12, 2}, {4, 57, 46, 98, 12, 2}}));
  const FormRecord& two = *forms.GetForm(1);
  EXPECT_STREQ(two.formName, "Main 2");
  EXPECT_EQ(two.formId, 1100);
  EXPECT_EQ(two.startDesktopEdit, 0);
  EXPECT_EQ(Boxes(two), (std::vector<Box>{{2, 2, 18, 53, 12, 3}, {4, 57, 18, 98, 12, 3}}));
  EXPECT_EQ(r.formToOpen, 1);  // the last page
  // Every item as the wizard makes it.
  for (int k = 0; k < one.itemCount; ++k) {
    const FormItem& it = one.items[k];
    EXPECT_EQ(it.itemInUse, 0);
    EXPECT_EQ(it.itemId, 2000 + 10 * k);
    EXPECT_EQ(it.dataSourceIndex, it.dataField);
    EXPECT_EQ(it.captionSource, 0);
  }
  const FormItem& entry = one.items[1];
  EXPECT_EQ(entry.editable, 1);
  EXPECT_EQ(entry.underline, 1);
  EXPECT_EQ(entry.autoShift, 1);
  EXPECT_EQ(entry.attrLong12, 32u);
  EXPECT_EQ(entry.backgroundColor[0], 255);
}

TEST(WizardBuildTest, TabbedPagesJoinedByTabs) {
  auto info = Layout({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  FormPDB forms;
  const WizardResult r =
      BuildWizardForms(forms, Selected({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), Options(kTabbedPages, 160, 160), *info);
  ASSERT_EQ(forms.GetFormCount(), 2);
  EXPECT_EQ(r.tabWidth, 78);
  EXPECT_EQ(r.formToOpen, 0);
  for (int p = 0; p < 2; ++p) {
    const FormRecord& form = *forms.GetForm(p);
    const int rows = p == 0 ? 7 : 5;
    ASSERT_EQ(form.itemCount, 2 * rows + 2 + 3);
    // Rows: Popup (3, T), Text Entry (3 + T + 2, 2T - 10).
    EXPECT_EQ(Boxes(form)[0], (Box{2, 3, 18, 53, 12, 7 * p}));
    EXPECT_EQ(Boxes(form)[1], (Box{4, 58, 18, 96, 12, 7 * p}));
    for (int j = 0; j < 2; ++j) {
      const FormItem& tab = form.items[2 * rows + j];
      EXPECT_EQ((Box{tab.itemType, tab.left, tab.top, tab.width, tab.height, tab.dataField}),
                (Box{9, 2 + 78 * j, 128, 78, 12, -1}));
      EXPECT_STREQ(tab.captionText, j == 0 ? "Tab 0" : "Tab 1");
      EXPECT_EQ(tab.captionSource, 2);
      EXPECT_EQ(tab.styleChoice, 1);
      EXPECT_EQ(tab.activeTab(), j == p ? 1 : 0);
      EXPECT_EQ(tab.action1.actionCode, 1);
      EXPECT_EQ(tab.action1.actionTarget, 1000 + 100 * j);
      EXPECT_EQ(tab.action2.actionTarget, kNoActionTarget);
    }
    const std::vector<Box> boxes = Boxes(form);
    EXPECT_EQ(std::vector<Box>(boxes.end() - 3, boxes.end()),
              (std::vector<Box>{{8, 2, 15, 2, 128, -1}, {8, 158, 15, 158, 128, -1}, {8, 2, 15, 158, 15, -1}}));
  }
  // Everything on one page: no tabs.
  FormPDB single;
  const WizardResult one = BuildWizardForms(single, Selected({0, 1}), Options(kTabbedPages, 160, 160), *info);
  EXPECT_EQ(single.GetFormCount(), 1);
  EXPECT_EQ(one.tabWidth, 0);
  EXPECT_EQ(single.GetForm(0)->itemCount, 4);
}

TEST(WizardBuildTest, RowsPerFieldType) {
  // Image on a 160-high edit form without buttons: room 142 gives a label row and the image 14 below.
  {
    auto info = Layout({7});
    FormPDB forms;
    BuildWizardForms(forms, Selected({0}), Options(kEditRecordScreen, 160, 160, false), *info);
    EXPECT_EQ(Boxes(*forms.GetForm(0)), (std::vector<Box>{{5, 2, 18, 156, 12, 0}, {10, 2, 32, 160, 100, 0}}));
  }
  // Link: a Button a quarter in, half wide; the next row 14 below. Check-Box, Pop-Up, Date, Note rows.
  {
    auto info = Layout({10, 1, 5, 4, 8, 12, 13, 11, 15});
    FormPDB forms;
    BuildWizardForms(forms, Selected({0, 1, 2, 3, 4, 5, 6, 7, 8}), Options(kEditRecordScreen, 160, 400), *info);
    const FormRecord& form = *forms.GetForm(0);
    EXPECT_EQ(Boxes(form), (std::vector<Box>{{1, 40, 18, 80, 12, 0},
                                             {2, 2, 32, 53, 12, 1}, {4, 57, 32, 98, 12, 1},
                                             {3, 3, 46, 155, 12, 2},
                                             {2, 3, 60, 53, 12, 3}, {5, 58, 60, 98, 12, 3},
                                             {2, 2, 74, 53, 12, 4}, {5, 57, 74, 100, 12, 4},
                                             {2, 2, 88, 53, 12, 5}, {4, 57, 88, 98, 36, 5},
                                             {5, 40, 126, 80, 12, 6},
                                             {1, 2, 140, 53, 12, 7}, {5, 57, 140, 100, 12, 7},
                                             {5, 2, 154, 53, 12, 8}, {5, 57, 154, 100, 12, 8}}));
    EXPECT_EQ(form.items[0].captionSource, 0);
    EXPECT_EQ(form.items[0].action1.actionTarget, kNoActionTarget);
    EXPECT_EQ(form.items[5].captionSource, 1);  // the Pop-Up's value
    EXPECT_EQ(form.items[5].font, 1);
    EXPECT_EQ(form.items[3].editable, 1);
  }
}

TEST(WizardBuildTest, OptionsWhoseRowsNeverFitAreRefused) {
  auto info = Layout({1, 12});
  int minimum = -1;
  // One Text field, buttons, no height: usable 28 for a row of 32.
  EXPECT_FALSE(WizardRowsFit(Selected({0}), Options(kEditRecordScreen, 160, 0), *info, &minimum));
  EXPECT_EQ(minimum, 52);
  EXPECT_TRUE(WizardRowsFit(Selected({0}), Options(kEditRecordScreen, 160, 52), *info, &minimum));
  FormPDB forms;
  EXPECT_EQ(BuildWizardForms(forms, Selected({0}), Options(kEditRecordScreen, 160, 0), *info).pages, 0);
  EXPECT_EQ(forms.GetFormCount(), 0);
  // Tabbed: a Note needs 18 + 38 on a page.
  EXPECT_FALSE(WizardRowsFit(Selected({0, 1}), Options(kTabbedPages, 160, 60), *info, &minimum));
  // Below 90 both rows do not fit one page (18 + 14 + 38 > H - 20), and with the tab row a page of
  // H - 34 is too low for the Note.
  EXPECT_EQ(minimum, 90);
  EXPECT_TRUE(WizardRowsFit(Selected({0, 1}), Options(kTabbedPages, 160, minimum), *info, nullptr));
}

namespace corvalin {
// The test's hand on the count, for a forms file with one free slot (without 64,999 forms in memory).
struct FormPDBInternals {
  static int32_t& Count(FormPDB& forms) { return forms.count; }
};
}  // namespace corvalin

TEST(WizardBuildTest, ItemsAndFormsPastTheLimitsAreCounted) {
  auto info = std::make_unique<DbInfoRecord>();
  for (int f = 0; f < 60; ++f) info->fields[f].type = 1;
  WizardFields fields = WizardFields::ByHand();
  for (int f = 0; f < 60; ++f) fields.selected[static_cast<size_t>(f)] = 1;
  FormPDB forms;
  WizardResult r = BuildWizardForms(forms, fields, Options(kTabbedPages, 160, 9999), *info);
  EXPECT_EQ(forms.GetFormCount(), 1);
  EXPECT_EQ(forms.GetForm(0)->itemCount, 100);
  EXPECT_EQ(r.itemsDropped, 20);
  // A forms file with one free slot takes the first page only.
  FormPDB full;
  FormPDBInternals::Count(full) = kMaxForms - 1;
  r = BuildWizardForms(full, Selected({0, 1, 2, 3}), Options(kEditRecordScreen, 160, 0), *info);
  EXPECT_EQ(r.formsMade, 1);
  EXPECT_EQ(r.formsDropped, 1);
}

TEST(WizardBuildTest, FieldsFromAView) {
  auto info = Layout({1, 1, 1});
  ViewDefinition& view = info->views[0];
  std::memset(view.fieldOrder, 255, sizeof view.fieldOrder);
  view.fieldOrder[0] = 2;
  view.fieldOrder[1] = 0;
  for (ViewColumn& c : view.columns) c.editorVisible = 0;
  view.columns[2].editorVisible = 1;
  view.columns[0].editorVisible = 1;
  const WizardFields fields = WizardFields::FromView(*info, 0);
  EXPECT_EQ(fields.order[0], 2);
  EXPECT_EQ(fields.order[1], 0);
  EXPECT_EQ(fields.order[2], -1);
  EXPECT_EQ(fields.selected[0], 1);
  EXPECT_EQ(fields.selected[1], 0);
  EXPECT_EQ(fields.selected[2], 1);
  FormPDB forms;
  BuildWizardForms(forms, fields, Options(kEditRecordScreen, 160, 0, false), *info);
  EXPECT_EQ(forms.GetForm(0)->items[0].dataField, 2);
  EXPECT_EQ(forms.GetForm(0)->items[2].dataField, 0);
}
