// The forms designer's model over scratch handheld set-ups: the search for a database's forms file and
// the path of a new one, the user-folder and conduit questions, the Pocket PC path question, the
// engine host and the descriptions of form items.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db_info.h"
#include "designer_host.h"
#include "engine_context.h"
#include "engine_test_files.h"
#include "forms_file.h"
#include "forms_lookup.h"
#include "handheld_setup.h"
#include "handheld_users.h"
#include "item_description.h"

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

TEST_F(FormsModelTest, NamesThatAreNoFileNamesFindAndMakeNothing) {
  const std::string db = At("db/x.pdb");
  Touch(db);
  // "a/b" would name db/a/b_cvf.PDB, ".." the folder above.
  WriteHeaderFile(At("db/a/b_cvf.PDB"), "a/b_CVF");
  WriteHeaderFile(At("db/a/b_CVF.PDB"), "a/b_CVF");
  WriteHeaderFile(At("_cvf.PDB"), ".._CVF");
  for (const char* name : {"a/b", "..", "a\\b"}) {
    SCOPED_TRACE(name);
    std::string out = "unchanged";
    EXPECT_EQ(FindFormsFile(name, db, out), 0);
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(NewFormsFilePath(name, db, out), 0);
    FormPDB forms;
    std::string formsPath;
    EXPECT_EQ(CreateFormsFile(forms, name, formsPath, db), 0);
    EXPECT_EQ(forms.IsLoaded(), 0);
    EXPECT_EQ(formsPath, "");
  }
  // A forms file of such a name that lies in the database's own folder is still found by its header.
  WriteHeaderFile(At("db/forms.PDB"), "a/b_CVF");
  std::string out;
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
  EXPECT_EQ(host.LastMessage(), "ERROR: Reading header!\nMake sure you are read a Corvalin forms data file!\n");
  std::string formsPath;
  ASSERT_EQ(CreateFormsFile(forms, "My Data", formsPath, synced), 1);
  EXPECT_EQ(formsPath, At("Palm/AdaB/Backup/My_Data_CVF.PDB"));
  EXPECT_STREQ(forms.GetFilePath(), formsPath.c_str());
  EXPECT_EQ(forms.IsLoaded(), 1);
  EXPECT_EQ(forms.IsModified(), 0);
  EXPECT_FALSE(fs::exists(formsPath));
  ASSERT_EQ(forms.Save(), 1);
  PdbHeader header;
  ASSERT_EQ(ReadFormsPdbHeader(formsPath.c_str(), &header), 1);
  EXPECT_STREQ(header.name, "My Data_CVF");
  EXPECT_EQ(header.type, kCreatorCVFM);
  ASSERT_EQ(FindFormsFile("My Data", synced, out), 1);
  EXPECT_EQ(out, formsPath);

  // A long name: the header keeps 31 characters, and the file is found by them.
  const std::string longName = "A Name Of Thirty-One Characters";
  ASSERT_EQ(CreateFormsFile(forms, longName, formsPath, plain), 1);
  EXPECT_STREQ(forms.header.name, "A Name Of Thirty-One Characters");
  ASSERT_EQ(forms.Save(), 1);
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
  EXPECT_EQ(host.LastMessage(), "ERROR: Cannot Open File: " + At("missing_CVF.PDB") + " for reading");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "PDBLIB: " + host.LastMessage());
  host.ClearMessages();
  EXPECT_EQ(host.LastMessage(), "");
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
