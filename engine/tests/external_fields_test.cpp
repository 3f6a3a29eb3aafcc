// External field plug-ins: the sample plug-in built beside this test receives the event block with the
// record's field texts and the layout, and what it changes comes back into the record buffer only when
// it both returns non-zero and sets the changed flag. Also the configure call and the lookup rules.
#include "external_fields.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "display_text.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "record_image.h"

using namespace corvalin;

#ifndef CORVALIN_TEST_PLUGIN
#error "CORVALIN_TEST_PLUGIN must name the sample plug-in"
#endif

namespace {

// Indices of the seven fields the fixture defines; kExt is the External field whose plug-in writes
// into the field chosen by SetPlugIn, usually kResult.
constexpr int kName = 0, kCount = 1, kExt = 2, kResult = 3, kTime = 4, kChoice = 5, kSecret = 6;

// Copies field j's current definition, changes only its type, length and name, then writes it back
// through the layout. snprintf cuts a name that is too long for the name array.
void DefineField(CorvalinPDB& db, int j, int type, const char* name, int length = 40) {
  FieldDefinition f = db.GetInfo().fields[j];
  f.type = type;
  f.length = length;
  std::snprintf(f.name, sizeof f.name, "%s", name);
  db.Layout().SetFieldDefinition(j, f);
}

// Each test starts from a fresh seven-field database named "Plugins" and a full-size record buffer
// holding "alice", 42 and "No Time". The External field is aimed at the sample plug-in in "stamp"
// mode, writing to the result field.
class ExternalFieldTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db = std::make_unique<CorvalinPDB>();
    db->SetName("Plugins");
    DefineField(*db, kName, kFieldText, "name", 20);
    DefineField(*db, kCount, kFieldInteger, "count");
    DefineField(*db, kExt, kFieldExternal, "ext", 8);
    DefineField(*db, kResult, kFieldText, "result", 60);
    DefineField(*db, kTime, kFieldTime, "when");
    DefineField(*db, kChoice, kFieldPopup, "choice");
    DefineField(*db, kSecret, kFieldText, "secret", 20);
    // Marks the secret field encrypted so the enciphered-field test has a field the plug-in must
    // not overwrite.
    EditLayout(db, [&](auto& layout) { layout.fields[kSecret].encrypted = 1; });
    SetPlugIn("cvtestext", "stamp", kResult);

    // The buffer is the full unpacked record size, so FieldSlotOffset positions can be used on it
    // directly.
    size = db->FullRecordSize();
    buffer.assign(size, 0);
    InitRecordBuffer(buffer.data(), *db, size);
    SetFieldFromText(*db, kName, "alice", nullptr, buffer.data());
    SetFieldFromText(*db, kCount, "42", nullptr, buffer.data());
    SetFieldFromText(*db, kTime, "No Time", nullptr, buffer.data());
  }
  // Plug-ins are unloaded before the base teardown, so one test's loaded library does not carry
  // into the next.
  void TearDown() override {
    UnloadExternalPlugIns();
    EngineTest::TearDown();
  }

  // The External field keeps the plug-in name in numberTexts, the mode text in defaultValue and
  // the target field index in its plug-in byte. Both arrays are zeroed first so no bytes from a
  // longer earlier name or mode remain after the new terminator.
  void SetPlugIn(const char* name, const char* mode, int target) {
    FieldDefinition f = db->GetInfo().fields[kExt];
    std::memset(f.numberTexts, 0, sizeof f.numberTexts);
    std::snprintf(f.numberTexts, sizeof f.numberTexts, "%s", name);
    std::memset(f.defaultValue, 0, sizeof f.defaultValue);
    std::snprintf(f.defaultValue, sizeof f.defaultValue, "%s", mode);
    f.setPlugInByte(static_cast<uint8_t>(target));
    db->Layout().SetFieldDefinition(kExt, f);
  }

  // Formats field `field` of the fixture's buffer as display text, for comparing values after a
  // plug-in call.
  std::string Text(int field) {
    char text[300] = {};
    FormatFieldValue(*db, buffer.data(), field, text, sizeof text, 0, 1, size);
    return text;
  }

  std::unique_ptr<CorvalinPDB> db;
  uint32_t size = 0;
  std::vector<uint8_t> buffer;
};

// The build places cvtestext.so in the test program's own folder, and it loads by its bare name.
TEST_F(ExternalFieldTest, TheSamplePlugInLivesInTheTestProgramsFolder) {
  std::filesystem::path plugin(CORVALIN_TEST_PLUGIN);
  ASSERT_TRUE(std::filesystem::exists(plugin));
  EXPECT_EQ(plugin.filename(), "cvtestext.so");
  EXPECT_EQ(std::filesystem::canonical(plugin.parent_path()),
            std::filesystem::canonical("/proc/self/exe").parent_path());
  EXPECT_NE(LoadExternalPlugIn("cvtestext"), nullptr);
}

// Plug-ins load from the program's folder and the project's plug-in folder, by full path only: a library
// that the loader's own search would find (here through the test program's run path) is not loaded.
TEST_F(ExternalFieldTest, PlugInsLoadOnlyFromTheProgramsAndTheProjectsFolder) {
  const std::vector<std::string> folders = ExternalPlugInFolders();
  ASSERT_EQ(folders.size(), 2u);
  for (const std::string& folder : folders) {
    EXPECT_EQ(folder.front(), '/') << folder;
    EXPECT_EQ(folder.back(), '/') << folder;
  }
  EXPECT_EQ(std::filesystem::canonical(folders[0]),
            std::filesystem::canonical("/proc/self/exe").parent_path());
  EXPECT_NE(folders[1].find("/corvalin/plugins/"), std::string::npos) << folders[1];

  // The loader refuses this name even though dlopen's own search may find the library.
  EXPECT_EQ(LoadExternalPlugIn("cvsearchpath"), nullptr);
  // Under a sanitizer dlopen runs inside the sanitizer's library, which does not search the test
  // program's run path; there the fixture cannot show the difference.
  void* bySearch = dlopen("cvsearchpath.so", RTLD_NOW | RTLD_LOCAL);
  if (!bySearch) GTEST_SKIP() << "cvsearchpath.so is not on the loader's search path here";
  dlclose(bySearch);
  SetPlugIn("cvsearchpath", "stamp", kResult);
  const std::vector<uint8_t> before = buffer;
  // With the plug-in unreachable, the event returns 0 and leaves every byte of the record as it
  // was.
  EXPECT_EQ(InitExternalField(kExt, nullptr, db.get(), 0, buffer.data()), 0);
  EXPECT_EQ(buffer, before);
  int32_t length = 8;
  uint8_t token = 0;
  char defaults[30] = "cfg";
  // Configuring through an unreachable plug-in fails with 0 and posts exactly one message box.
  EXPECT_EQ(ConfigureExternalFieldPlugIn(kExt, "cvsearchpath", db.get(), nullptr, &length, &token, defaults),
            0);
  EXPECT_EQ(host.messages.size(), 1u);
}

// Init, Save and Select each reach the plug-in. The stamped text carries the event name, the
// record number 7 passed in, the target field's name and the database name.
TEST_F(ExternalFieldTest, EachEventReachesItsExportWithTheBlockAndChangesTheRecord) {
  struct Case {
    int (*call)(int, CorvalinPDB*, CorvalinPDB*, uint32_t, uint8_t*);
    const char* expected;
  } cases[] = {
      {InitExternalField, "INIT:7:result:Plugins"},
      // The underscored export is preferred when both exist.
      {SaveExternalField, "SAVE:7:result:Plugins"},
      // Only the plain name is exported.
      {SelectExternalValue, "SELECT:7:result:Plugins"},
  };
  for (const Case& c : cases) {
    // SetUp is rerun for each case, so every event starts from the original record.
    SetUp();
    EXPECT_EQ(c.call(kExt, nullptr, db.get(), 7, buffer.data()), 1) << c.expected;
    EXPECT_EQ(Text(kResult), c.expected);
    // The plug-in also upper-cases the name field; the change is stored back as well.
    EXPECT_EQ(Text(kName), "ALICE");  // another field the plug-in changed
    EXPECT_EQ(Text(kCount), "42");
  }
}

// Mode "noflag" returns non-zero without setting the changed flag, and "ret0" returns 0. In both
// cases the call reports 0 and the buffer stays byte-for-byte the same.
TEST_F(ExternalFieldTest, NothingChangesUnlessThePlugInReturnsNonZeroAndSetsTheFlag) {
  const std::vector<uint8_t> before = buffer;
  SetPlugIn("cvtestext", "noflag", kResult);
  EXPECT_EQ(InitExternalField(kExt, db.get(), db.get(), 0, buffer.data()), 0);
  EXPECT_EQ(buffer, before);
  SetPlugIn("cvtestext", "ret0", kResult);
  EXPECT_EQ(InitExternalField(kExt, db.get(), db.get(), 0, buffer.data()), 0);
  EXPECT_EQ(buffer, before);
}

TEST_F(ExternalFieldTest, MissingLibrariesExportsAndPathNamesDoNothingSilently) {
  const std::vector<uint8_t> before = buffer;
  // The sample plug-in by its full path (without ".so"): it exists, but a path is no plug-in name.
  std::string fullPath = CORVALIN_TEST_PLUGIN;
  // Drops the three characters of ".so", leaving an absolute path to a real plug-in.
  fullPath.resize(fullPath.size() - 3);
  const std::string programFolder = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  // Climbs to the parent folder and back into the program folder, so the path leads to the real
  // library yet is still not a plain name.
  const std::string upAndBack =
      "../" + std::filesystem::path(programFolder).filename().string() + "/cvtestext";
  // Missing, relative, absolute, empty, dot-dot and backslash names. Each must fail for both the
  // event and a direct load.
  for (const std::string& name :
       {std::string("nosuchplugin"), std::string("../cvtestext"), std::string("/tmp/cvtestext"),
        std::string(""), fullPath, upAndBack, std::string(".."), std::string("cv..testext"),
        std::string("x\\cvtestext")}) {
    SetPlugIn(name.c_str(), "stamp", kResult);
    EXPECT_EQ(SelectExternalValue(kExt, nullptr, db.get(), 0, buffer.data()), 0) << name;
    EXPECT_EQ(LoadExternalPlugIn(name.c_str()), nullptr) << name;
  }
  SetPlugIn("cvtestext", "stamp", kResult);
  // Event code 31999 has no export in the plug-in, so the call does nothing.
  EXPECT_EQ(CallExternalFieldPlugIn(kExt, 31999, nullptr, db.get(), 0, buffer.data()), 0);
  // kName is a Text field, so there is no plug-in to call.
  EXPECT_EQ(InitExternalField(kName, nullptr, db.get(), 0, buffer.data()), 0);  // no External field
  EXPECT_EQ(buffer, before);
  // None of these failures shows a message, unlike the configure call below.
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(FindExternalExport(LoadExternalPlugIn("cvtestext"), "NOSUCHEXTERNAL"), nullptr);
}

TEST_F(ExternalFieldTest, OnlyChangedTextsAreStoredBack) {
  // Untouched fields keep their exact bytes: "No Time" stays no time, an empty Pop-Up gets no item.
  int timeAt = FieldSlotOffset(kTime, db->GetInfo()), choiceAt = FieldSlotOffset(kChoice, db->GetInfo());
  // Saves the raw four bytes of the time slot and fourteen of the Pop-Up slot to compare after the
  // call.
  const std::vector<uint8_t> time(buffer.begin() + timeAt, buffer.begin() + timeAt + 4);
  const std::vector<uint8_t> choice(buffer.begin() + choiceAt, buffer.begin() + choiceAt + 14);
  EXPECT_EQ(InitExternalField(kExt, nullptr, db.get(), 1, buffer.data()), 1);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + timeAt, buffer.begin() + timeAt + 4), time);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + choiceAt, buffer.begin() + choiceAt + 14), choice);
  // Storing back an unchanged empty Pop-Up text would otherwise have added an item to the list.
  EXPECT_EQ(db->Popups().PopupItemCount(kChoice), 0);
}

TEST_F(ExternalFieldTest, AnEncipheredFieldIsNeverOverwrittenWithPlainText) {
  RecordSyncHeader header;
  // Flag 0x20 is encoded into the record's sync header, which EncodeRecordSyncHeader writes from
  // the buffer's second byte.
  header.flags = 0x20;
  EncodeRecordSyncHeader(header, buffer.data() + 1);
  int at = FieldSlotOffset(kSecret, db->GetInfo());
  const uint8_t cipher[] = {5, 0x91, 0x22, 0xF3, 0x04, 0x55};
  std::memcpy(buffer.data() + at, cipher, sizeof cipher);
  SetPlugIn("cvtestext", "stamp", kSecret);
  // The call still succeeds and the name change is stored, but the secret slot keeps its original
  // six bytes.
  EXPECT_EQ(InitExternalField(kExt, nullptr, db.get(), 0, buffer.data()), 1);
  EXPECT_EQ(std::memcmp(buffer.data() + at, cipher, sizeof cipher), 0);
  EXPECT_EQ(Text(kName), "ALICE");
}

TEST_F(ExternalFieldTest, ATextLongerThanItsBufferIsCutAtTheBuffer) {
  // In "grow" mode the plug-in returns a text longer than the result field's text buffer. It is
  // stored as buffer size minus one 'g' characters, leaving room for the terminator.
  SetPlugIn("cvtestext", "grow", kResult);
  EXPECT_EQ(InitExternalField(kExt, nullptr, db.get(), 0, buffer.data()), 1);
  EXPECT_EQ(Text(kResult), std::string(FieldTextBufferSize(kResult, *db) - 1, 'g'));
}

TEST_F(ExternalFieldTest, ConfigureCopiesBackOnlyWhenThePlugInAccepts) {
  int32_t length = 8;
  uint8_t token = 3;
  char defaults[30] = "cfg";
  // With defaults "cfg" the plug-in accepts and writes length 18, token 7 and a new defaults text
  // back through the pointers.
  EXPECT_EQ(ConfigureExternalFieldPlugIn(kExt, "cvtestext", db.get(), nullptr, &length, &token, defaults), 1);
  EXPECT_EQ(length, 18);
  EXPECT_EQ(token, 7);
  EXPECT_STREQ(defaults, "set 2 Plugins ext");

  length = 8;
  token = 3;
  char other[30] = "keep";
  // With "keep" the call still returns 1, but the plug-in declines, so length, token and defaults
  // keep their values and no message appears.
  EXPECT_EQ(ConfigureExternalFieldPlugIn(kExt, "cvtestext", db.get(), nullptr, &length, &token, other), 1);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(token, 3);
  EXPECT_STREQ(other, "keep");
  EXPECT_TRUE(host.messages.empty());

  // An unknown plug-in makes configure return 0 and post an "Error" message naming the plug-in.
  EXPECT_EQ(ConfigureExternalFieldPlugIn(kExt, "nosuchplugin", db.get(), nullptr, &length, &token, other), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "Error");
  EXPECT_EQ(host.messages[0].text,
            "Could not locate or open Plug-in: nosuchplugin to configure External field type");
}

}  // namespace
