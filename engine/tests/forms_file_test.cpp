// The forms data file: a golden file built here byte by byte from the file layout, loaded, saved and
// loaded again; the refusals of damaged files; locating a forms file and renaming it with its database.
#include "forms_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dates.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "faulty_file_system.h"
#include "pipe_watchdog.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Where the second form record of a golden file starts.
constexpr size_t second = 78 + 16 + 2 + 422 + 2 * 330;

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}
void PutText(Bytes& b, size_t at, const char* text) { std::memcpy(&b[at], text, std::strlen(text)); }

// How a golden file is laid out: flag bytes as stored (any non-zero value reads as 1), and whether the
// second form carries the extension.
struct GoldenShape {
  uint8_t flag = 1;
  bool secondHasExtension = false;
  uint32_t modified = 0x3548E803;
  uint32_t appInfo = 416;
};

// One item of 330 bytes, every block given distinct values.
Bytes GoldenItem(int n, uint8_t flag) {
  Bytes b(330, 0);
  b[0] = flag;
  b[1] = flag;
  Put16(b, 2, static_cast<uint16_t>(10 + n));
  Put16(b, 4, static_cast<uint16_t>(n == 0 ? 4 : 9));  // Text Entry, Tab
  Put16(b, 6, 2);                                      // caption source "Other.."
  Put16(b, 8, 0x0102);
  b[10] = 0x33;
  PutText(b, 11, n == 0 ? "Caption one" : "Tab two");
  b[139] = 7;  // condition field
  b[140] = 0x10;
  b[141] = 0x20;
  b[142] = 0x30;
  b[143] = 2;  // visible conditionally
  Put16(b, 144, 0x0A0B);
  Put16(b, 146, 25);
  Put16(b, 148, 0xFFFF);  // no data field
  b[150] = 0x44;
  PutText(b, 151, "Other Db");
  for (int k = 0; k < 5; ++k) b[279 + k] = static_cast<uint8_t>(0xA0 + k);
  Put16(b, 284, 5);
  Put16(b, 286, 6);
  Put16(b, 288, 100);
  Put16(b, 290, 20);
  b[292] = 7;  // font Large Bold
  b[293] = 0x55;
  Put16(b, 294, 0x1234);
  b[296] = 0x66;
  b[297] = 0x77;
  Put16(b, 298, 3);  // style choice
  b[300] = flag;
  b[301] = 0x88;
  Put32(b, 302, 0xDEADBEEF);
  for (int k = 0; k < 7; ++k) b[306 + k] = (k % 2) ? flag : 0;
  b[313] = 1;
  b[314] = 2;
  b[315] = 3;
  b[316] = 0x99;
  b[317] = 0;
  Put16(b, 318, 25);
  Put16(b, 320, 1100);
  Put16(b, 322, 4);
  Put16(b, 324, 35);
  Put16(b, 326, 0xFFFF);
  Put16(b, 328, 0);
  return b;
}

// One form record: header, extension when asked, items.
Bytes GoldenForm(int n, int items, bool extension, uint8_t flag) {
  Bytes b(198, 0);
  b[0] = flag;
  b[1] = n == 0 ? flag : 0;
  b[2] = 0;
  b[3] = 1;  // graphic buttons
  b[4] = flag;
  b[5] = flag;
  b[6] = 0;
  b[7] = flag;
  PutText(b, 8, n == 0 ? "Main Form" : "Second");
  Put16(b, 38, 0xBEEF);
  Put16(b, 40, static_cast<uint16_t>(1000 + 100 * n));
  b[42] = 0x42;
  b[43] = flag;
  Put16(b, 44, 4);  // title mode "Other"
  Put16(b, 46, 0x0203);
  Put16(b, 48, 0xFFFE);
  b[50] = 0x11;
  PutText(b, 51, "The Title");
  for (int k = 0; k < 5; ++k) b[179 + k] = static_cast<uint8_t>(k + 1);
  Put16(b, 184, 0xFFFF);
  b[186] = 200;
  b[187] = 100;
  b[188] = 50;
  b[189] = 0;
  Put16(b, 190, 240);
  Put16(b, 192, 320);
  b[194] = flag;
  b[195] = 0;
  Put16(b, 196, static_cast<uint16_t>(items));
  if (extension) {
    Bytes e(224, 0);
    if (n == 0) {
      e[0] = 0;  // an extension that starts with a zero byte is still read whole
      e[1] = 9;
      e[2] = flag;
      e[3] = 0;
      PutText(e, 4, "1.25");
      PutText(e, 9, "3");
      PutText(e, 14, "1.75");
      PutText(e, 19, "2.5");
      for (int k = 0; k < 200; ++k) e[24 + k] = static_cast<uint8_t>(k);
    } else {  // the defaults of a record without extension, as they are written back
      e[0] = 1;
      PutText(e, 4, "1.5");
      PutText(e, 9, "1");
      PutText(e, 14, "1.5");
      PutText(e, 19, "2");
    }
    b.insert(b.end(), e.begin(), e.end());
  }
  for (int i = 0; i < items; ++i) {
    Bytes it = GoldenItem(i, flag);
    b.insert(b.end(), it.begin(), it.end());
  }
  return b;
}

Bytes GoldenFile(const GoldenShape& shape) {
  std::vector<Bytes> records{GoldenForm(0, 2, true, shape.flag),
                             GoldenForm(1, 1, shape.secondHasExtension, shape.flag)};
  const uint8_t attributes[2] = {0x40, 0x00};
  const uint32_t uids[2] = {0x000001, 0x0A0B0C};
  Bytes file(78, 0);
  PutText(file, 0, "Orders_CVF");
  Put16(file, 32, 8);
  Put16(file, 34, 1);
  Put32(file, 36, 0x3548E7FE);
  Put32(file, 40, shape.modified);
  Put32(file, 48, 86);
  Put32(file, 52, shape.appInfo);
  PutText(file, 60, "CVFM");
  PutText(file, 64, "CVFM");
  Put16(file, 76, 2);
  uint32_t offset = 78 + 8 * 2 + 2;
  for (int i = 0; i < 2; ++i) {
    Bytes e(8, 0);
    Put32(e, 0, offset);
    e[4] = attributes[i];
    e[5] = static_cast<uint8_t>(uids[i] >> 16);
    e[6] = static_cast<uint8_t>(uids[i] >> 8);
    e[7] = static_cast<uint8_t>(uids[i]);
    file.insert(file.end(), e.begin(), e.end());
    offset += static_cast<uint32_t>(records[i].size());
  }
  file.push_back(0);
  file.push_back(0);
  for (const Bytes& r : records) file.insert(file.end(), r.begin(), r.end());
  return file;
}

// A golden forms file under another header name, of another creator when one is given.
Bytes NamedFile(const std::string& headerName, const char* creator = "CVFM") {
  Bytes file = GoldenFile(GoldenShape());
  std::memset(file.data(), 0, 32);
  std::memcpy(file.data(), headerName.data(), std::min<size_t>(headerName.size(), 31));
  std::memcpy(&file[64], creator, 4);
  return file;
}

class FormsHost : public RecordingHost {
 public:
  std::string userFolder;
  bool UserFolderOfDatabase(const char*, std::string& folder) override {
    if (userFolder.empty()) return false;
    folder = userFolder;
    return true;
  }
};

}  // namespace

// The test's hand on what the object keeps to itself: the count (a full object without 65,000 forms in
// memory) and a slot's attributes.
namespace corvalin {
struct FormPDBInternals {
  static int32_t& Count(FormPDB& forms) { return forms.count; }
  static FormSlot& Slot(FormPDB& forms, int n) { return *forms.formSlots[static_cast<size_t>(n)]; }
};
}  // namespace corvalin

namespace {

class FormsFileTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetEngineHost(&formsHost);
    dir = NewScratchFolder("forms_file_test");
  }
  void TearDown() override {
    RemoveScratchFolder(dir);
    EngineTest::TearDown();
  }
  std::string PathOf(const std::string& name) const { return (dir / name).string(); }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : formsHost.messages) texts.push_back(m.text);
    return texts;
  }

  FormsHost formsHost;
  fs::path dir;
};

TEST_F(FormsFileTest, GoldenFileDecodesEveryBlock) {
  GoldenShape shape;
  shape.flag = 5;  // flags stored as any non-zero byte read as 1
  const std::string path = PathOf("Orders_CVF.PDB");
  WriteFileBytes(path, GoldenFile(shape));

  FormPDB forms;
  ASSERT_TRUE(forms.Load(path.c_str()).ok);
  EXPECT_TRUE(formsHost.messages.empty());
  EXPECT_EQ(forms.IsLoaded(), 1);
  EXPECT_EQ(forms.GetFormCount(), 2);
  EXPECT_STREQ(forms.Header().name, "Orders_CVF");
  EXPECT_EQ(forms.Header().creator, kCreatorCVFM);
  EXPECT_EQ(forms.UniqueIds().count, 2);

  const FormRecord* f = forms.GetForm(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->formInUse, 1);
  EXPECT_EQ(f->startPalmNew, 1);
  EXPECT_EQ(f->buttonStyle, 1);
  EXPECT_EQ(f->showDetailsButton, 0);
  EXPECT_EQ(f->showNewButton, 1);
  EXPECT_STREQ(f->formName, "Main Form");
  EXPECT_EQ(f->reservedWord38, 0xBEEF);
  EXPECT_EQ(f->formId, 1000);
  EXPECT_EQ(f->headerByte42, 0x42);
  EXPECT_EQ(f->startPocketPCNew, 1);
  EXPECT_EQ(f->title.blockKind, 4);
  EXPECT_EQ(f->title.blockWord4, -2);
  EXPECT_STREQ(f->title.blockText, "The Title");
  EXPECT_EQ(f->titleMode(), 4);
  EXPECT_STREQ(f->titleText(), "The Title");
  EXPECT_EQ(f->title.blockTail[4], 5);
  EXPECT_EQ(f->headerWord184, -1);
  EXPECT_EQ(f->formColor[0], 200);
  EXPECT_EQ(f->formWidth, 240);
  EXPECT_EQ(f->formHeight, 320);
  EXPECT_EQ(f->startDesktopNew, 1);
  EXPECT_EQ(f->itemCount, 2);
  EXPECT_EQ(f->extensionByte0, 0);
  EXPECT_EQ(f->extensionByte1, 9);
  EXPECT_EQ(f->startSmartphoneNew, 1);
  EXPECT_STREQ(f->scalePocketPC, "1.25");
  EXPECT_STREQ(f->scalePalm, "3");
  EXPECT_STREQ(f->scaleSmartphone, "1.75");
  EXPECT_STREQ(f->scaleDesktop, "2.5");
  EXPECT_EQ(f->extensionReserved[199], 199);

  const FormItem& a = f->items[0];
  EXPECT_EQ(a.itemFlag0, 1);
  EXPECT_EQ(a.itemId, 10);
  EXPECT_EQ(a.itemType, 4);
  EXPECT_EQ(a.captionSource, 2);
  EXPECT_EQ(a.captionWord8, 0x0102);
  EXPECT_EQ(a.captionByte10, 0x33);
  EXPECT_STREQ(a.captionText, "Caption one");
  EXPECT_EQ(a.conditionField, 7);
  EXPECT_EQ(a.textColor[2], 0x30);
  EXPECT_EQ(a.visibility, 2);
  EXPECT_EQ(a.sourceWord144, 0x0A0B);
  EXPECT_EQ(a.dataSourceIndex, 25);
  EXPECT_EQ(a.dataField, -1);
  EXPECT_STREQ(a.otherDatabase, "Other Db");
  EXPECT_EQ(a.sourceTail[4], 0xA4);
  EXPECT_EQ(a.left, 5);
  EXPECT_EQ(a.height, 20);
  EXPECT_EQ(a.font, 7);
  EXPECT_EQ(a.attrWord2, 0x1234);
  EXPECT_EQ(a.styleChoice, 3);
  EXPECT_EQ(a.attrFlag8, 1);
  EXPECT_EQ(a.attrByte9, 0x88);
  EXPECT_EQ(a.attrLong12, 0xDEADBEEFu);
  EXPECT_EQ(a.editable, 0);
  EXPECT_EQ(a.activeTab(), a.editable);
  EXPECT_EQ(a.underline, 1);
  EXPECT_EQ(a.attrFlag22, 0);
  EXPECT_EQ(a.backgroundColor[1], 2);
  EXPECT_EQ(a.attrByte26, 0x99);
  EXPECT_EQ(a.action1.actionCode, 25);
  EXPECT_EQ(a.action1.actionTarget, 1100);
  EXPECT_EQ(a.action1.recordMode, 4);
  EXPECT_EQ(a.action2.actionCode, 35);
  EXPECT_EQ(a.action2.actionTarget, kNoActionTarget);
  EXPECT_EQ(f->items[1].itemType, 9);
  EXPECT_STREQ(f->items[1].captionText, "Tab two");

  // The second record has exactly 198 + 330 bytes: no extension, the defaults apply.
  const FormRecord* g = forms.GetForm(1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->itemCount, 1);
  EXPECT_EQ(g->extensionByte0, 1);
  EXPECT_STREQ(g->scalePocketPC, "1.5");
  EXPECT_STREQ(g->scalePalm, "1");
  EXPECT_STREQ(g->scaleDesktop, "2");
  EXPECT_STREQ(g->items[0].captionText, "Caption one");
  EXPECT_EQ(forms.FormRecordSize(1), 422u + 330u);
  EXPECT_EQ(forms.GetSlot(1)->size, 198u + 330u);
  EXPECT_EQ(forms.GetSlot(1)->uniqueId[0], 0x0C);
  EXPECT_EQ(forms.GetSlot(0)->attributes, 0x40);
  EXPECT_EQ(forms.GetForm(2), nullptr);
  EXPECT_EQ(forms.FormRecordSize(2), 0u);
}

TEST_F(FormsFileTest, SaveWritesTheLayoutAndRoundTrips) {
  GoldenShape stored;
  stored.flag = 5;
  const std::string path = PathOf("Orders_CVF.PDB");
  WriteFileBytes(path, GoldenFile(stored));

  FormPDB forms;
  ASSERT_TRUE(forms.Load(path.c_str()).ok);
  const std::string out = PathOf("Saved.PDB");
  forms.SetFilePath(out.c_str());
  ASSERT_TRUE(forms.Save().ok);
  EXPECT_EQ(forms.IsModified(), 0);

  // Written back: flags as 1, the extension added to the second record, the save time, app-info id 0.
  GoldenShape written;
  written.flag = 1;
  written.secondHasExtension = true;
  written.modified = CurrentFileTime();
  written.appInfo = 0;
  const Bytes saved = ReadFileBytes(out);
  EXPECT_EQ(saved, GoldenFile(written));

  FormPDB again;
  ASSERT_TRUE(again.Load(out.c_str()).ok);
  const std::string out2 = PathOf("Saved2.PDB");
  again.SetFilePath(out2.c_str());
  ASSERT_TRUE(again.Save().ok);
  EXPECT_EQ(ReadFileBytes(out2), saved);
}

TEST_F(FormsFileTest, AnIndependentPdbReaderReadsTheSavedFile) {
  if (!HavePalmPdb()) GTEST_SKIP() << "no Palm::PDB";
  const std::string path = PathOf("Orders_CVF.PDB");
  WriteFileBytes(path, GoldenFile(GoldenShape()));
  FormPDB forms;
  ASSERT_TRUE(forms.Load(path.c_str()).ok);
  ASSERT_TRUE(forms.Save().ok);

  const std::string script =
      "use Palm::Raw; my $p = Palm::Raw->new; $p->Load($ARGV[0]); "
      "print join(q(|), $p->{name}, $p->{type}, $p->{creator}, $p->{version}, scalar(@{$p->{records}})), "
      "qq(\\n); for my $r (@{$p->{records}}) { print join(q(|), $r->{id}, length($r->{data}), "
      "substr($r->{data}, 8, 9)), qq(\\n); }";
  const std::string printed = RunPerlOnFile(script, path);
  EXPECT_EQ(printed, "Orders_CVF|CVFM|CVFM|1|2\n1|" + std::to_string(422 + 2 * 330) + "|Main Form\n" +
                         std::to_string(0x0A0B0C) + "|" + std::to_string(422 + 330) + std::string("|Second") +
                         std::string(3, '\0') + "\n");
}

TEST_F(FormsFileTest, ANewObjectSavesAnEmptyFileWithTheNewHeader) {
  FormPDB forms;
  forms.SetDatabaseName("Fresh_CVF");
  const std::string path = PathOf("Fresh_CVF.PDB");
  forms.SetFilePath(path.c_str());
  ASSERT_TRUE(forms.Save().ok);
  const Bytes b = ReadFileBytes(path);
  ASSERT_EQ(b.size(), 80u);
  PdbHeader h;
  ASSERT_EQ(ReadFormsPdbHeader(path.c_str(), &h), 1);
  EXPECT_STREQ(h.name, "Fresh_CVF");
  EXPECT_EQ(h.attributes, 8);
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.creationDate, 0x3548E7FEu);
  EXPECT_EQ(h.modificationNumber, 86u);
  EXPECT_EQ(h.type, kCreatorCVFM);
  EXPECT_EQ(h.numRecords, 0);
  FormPDB back;
  EXPECT_TRUE(back.Load(path.c_str()).ok);
  EXPECT_EQ(back.GetFormCount(), 0);
}

TEST_F(FormsFileTest, HandheldStartsSmartphoneFormsLikePocketPcOnes) {
  const std::string path = PathOf("Orders_CVF.PDB");
  WriteFileBytes(path, GoldenFile(GoldenShape()));
  EngineProfile handheld = DesktopProfile();
  handheld.build = EngineBuild::Handheld;
  for (bool device : {false, true}) {
    SetEngineProfile(device ? handheld : DesktopProfile());
    FormPDB forms;
    ASSERT_TRUE(forms.Load(path.c_str()).ok);
    const FormRecord* f = forms.GetForm(1);  // without the extension
    EXPECT_EQ(f->startSmartphoneNew, device ? 1 : 0);
    EXPECT_EQ(f->startSmartphoneEdit, 0);
    EXPECT_EQ(forms.GetForm(0)->startSmartphoneNew, 1);  // with it: as stored
  }
}

// Damaged and foreign files: each is refused with its message, and what memory cannot hold is not read.
TEST_F(FormsFileTest, DamagedFilesAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(Bytes&);
    std::vector<std::string> messages;
    int formsKept;
  };
  // One sentence each, naming the file and the cause (after "The forms data file <path> ").
  const std::vector<Case> cases = {
      {"other creator", [](Bytes& b) { std::memcpy(&b[64], "Crvl", 4); }, {"is not a Corvalin forms data file."}, 0},
      {"more forms than slots", [](Bytes& b) { Put16(b, 76, 65001); },
       {"is damaged: the header claims 65,001 records, but the file of "}, 0},
      {"record list past the end", [](Bytes& b) { Put16(b, 76, 60000); },
       {"is damaged: the header claims 60,000 records, but the file of "}, 0},
      {"more than 100 items", [](Bytes& b) { Put16(b, second + 196, 101); },
       {"is damaged: form record 2 cannot be decoded."}, 1},
      {"record shorter than its items", [](Bytes& b) { Put16(b, second + 196, 3); },
       {"is damaged: form record 2 cannot be decoded."}, 1},
      {"record shorter than a header", [](Bytes& b) { b.resize(second + 100); },
       {"is damaged: form record 2 cannot be decoded."}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    formsHost.messages.clear();
    Bytes file = GoldenFile(GoldenShape());
    c.damage(file);
    const std::string path = PathOf("Damaged.PDB");
    WriteFileBytes(path, file);
    FormPDB forms;
    const DatabaseResult read = forms.Load(path.c_str());
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, 0);  // refused for what it holds
    EXPECT_EQ(read.message, "The forms data file " + path + " " + read.cause + ".");
    EXPECT_EQ(forms.IsLoaded(), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], read.message);
    EXPECT_EQ(Messages()[0].rfind("The forms data file " + path + " " + c.messages[0], 0), 0u) << Messages()[0];
    int kept = 0;
    for (int i = 0; i < forms.GetFormCount(); ++i) kept += forms.GetForm(i) != nullptr;
    EXPECT_EQ(kept, c.formsKept);
  }

  formsHost.messages.clear();
  FormPDB forms;
  const std::string missing = PathOf("Missing.PDB");
  const DatabaseResult read = forms.Load(missing.c_str());
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, ENOENT);
  EXPECT_EQ(read.cause, "does not exist");
  EXPECT_EQ(Messages(), std::vector<std::string>{"The forms data file " + missing + " does not exist."});
  EXPECT_EQ(Messages()[0], read.message);
}

TEST_F(FormsFileTest, ReadFormsPdbHeaderTellsFormsFilesFromOthers) {
  const std::string forms = PathOf("F.PDB");
  WriteFileBytes(forms, GoldenFile(GoldenShape()));
  Bytes other = GoldenFile(GoldenShape());
  std::memcpy(&other[64], "Crvl", 4);
  const std::string db = PathOf("D.PDB");
  WriteFileBytes(db, other);
  const std::string shortFile = PathOf("S.PDB");
  WriteFileBytes(shortFile, Bytes(40, 0));

  PdbHeader h;
  EXPECT_EQ(ReadFormsPdbHeader(forms.c_str(), &h), 1);
  EXPECT_EQ(ReadFormsPdbHeader(db.c_str(), &h), -1);
  EXPECT_STREQ(h.name, "Orders_CVF");
  EXPECT_EQ(ReadFormsPdbHeader(PathOf("none.PDB").c_str(), &h), 0);
  EXPECT_EQ(ReadFormsPdbHeader(shortFile.c_str(), &h), 0);
}

// Header names are what count: each case puts one file in place and looks for the forms of "Orders".
TEST_F(FormsFileTest, FindFormsFileLooksByNameThenByHeader) {
  struct Case {
    const char* name;
    const char* fileName;  // in the database folder, or in the user folder with a leading '@'
    const char* headerName;
    bool otherCreator;
    int found;
  };
  const std::vector<Case> cases = {
      {"next to the database", "My Orders_CVF.PDB", "My Orders_CVF", false, 1},
      {"blanks as underscores", "My_Orders_CVF.PDB", "My Orders_CVF", false, 1},
      {"renamed on disk", "Anything.pdb", "My Orders_CVF", false, 1},
      {"another creator", "Zz.PDB", "My Orders_CVF", true, 1},
      {"in the user's own folder", "@My Orders_CVF.PDB", "My Orders_CVF", false, 1},
      {"user folder, underscored", "@My_Orders_CVF.PDB", "My Orders_CVF", false, 1},
      {"wrong header name", "My Orders_CVF.PDB", "Other_CVF", false, 0},
  };
  const fs::path dbFolder = dir / "db";
  const fs::path userFolder = dir / "user";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dbFolder);
    fs::remove_all(userFolder);
    fs::create_directories(dbFolder);
    fs::create_directories(userFolder);
    formsHost.userFolder = userFolder.string();
    Bytes file = GoldenFile(GoldenShape());
    std::memset(file.data(), 0, 32);
    PutText(file, 0, c.headerName);
    if (c.otherCreator) std::memcpy(&file[64], "Crvl", 4);
    const bool inUser = c.fileName[0] == '@';
    const fs::path where = inUser ? userFolder / (c.fileName + 1) : dbFolder / c.fileName;
    WriteFileBytes(where.string(), file);
    const std::string database = (dbFolder / "My Orders.PDB").string();
    char out[1024] = {};
    EXPECT_EQ(FindFormsFile("My Orders", database.c_str(), out, sizeof out, 1), c.found);
    if (c.found) {
      EXPECT_EQ(std::string(out), where.string());
    } else {
      // The out buffer keeps the first path tried in the user's folder.
      EXPECT_EQ(std::string(out), (userFolder / "My Orders_CVF.PDB").string());
    }
  }

  // Without a user folder a miss leaves the first path next to the database; without the suffix the
  // name itself is wanted.
  formsHost.userFolder.clear();
  fs::remove_all(dbFolder);
  fs::create_directories(dbFolder);
  const std::string database = (dbFolder / "Orders.PDB").string();
  char out[1024] = {};
  EXPECT_EQ(FindFormsFile("Orders", database.c_str(), out, sizeof out, 1), 0);
  EXPECT_EQ(std::string(out), (dbFolder / "Orders_CVF.PDB").string());
  Bytes file = GoldenFile(GoldenShape());
  WriteFileBytes((dbFolder / "x.PDB").string(), file);
  EXPECT_EQ(FindFormsFile("Orders_CVF", database.c_str(), out, sizeof out, 0), 1);
  EXPECT_EQ(std::string(out), (dbFolder / "x.PDB").string());

  // A file of another creator is found, but the loader refuses it.
  std::memcpy(&file[64], "Crvl", 4);
  WriteFileBytes((dbFolder / "x.PDB").string(), file);
  ASSERT_EQ(FindFormsFile("Orders", database.c_str(), out, sizeof out, 1), 1);
  FormPDB forms;
  EXPECT_FALSE(forms.Load(out).ok);
}

TEST_F(FormsFileTest, RenameKeepsTheFormsAndRemovesTheOldFileOnlyAfterSaving) {
  const std::string old = PathOf("Orders_CVF.PDB");
  const Bytes original = GoldenFile(GoldenShape());
  WriteFileBytes(old, original);

  ASSERT_EQ(RenameFormsFile(old.c_str(), "New Orders/2_CVF"), 1);
  const std::string renamed = PathOf("New_Orders_2_CVF.PDB");
  EXPECT_FALSE(fs::exists(old));
  ASSERT_TRUE(fs::exists(renamed));
  EXPECT_FALSE(fs::exists(renamed + ".tmp"));

  // Only the header name and the modification time differ from the original layout (as written back).
  FormPDB forms;
  ASSERT_TRUE(forms.Load(renamed.c_str()).ok);
  EXPECT_STREQ(forms.Header().name, "New Orders/2_CVF");
  GoldenShape written;
  written.secondHasExtension = true;
  written.modified = CurrentFileTime();
  written.appInfo = 0;
  Bytes expected = GoldenFile(written);
  std::memset(expected.data(), 0, 32);
  PutText(expected, 0, "New Orders/2_CVF");
  EXPECT_EQ(ReadFileBytes(renamed), expected);

  // Renaming to the name it already has keeps the file.
  ASSERT_EQ(RenameFormsFile(renamed.c_str(), "New_Orders_2_CVF"), 1);
  EXPECT_TRUE(fs::exists(renamed));

  // A leftover file of the temporary name is someone's: it stays, and another name is used.
  WriteFileBytes(old, original);
  WriteFileBytes(PathOf("Next_CVF.PDB.tmp"), {1, 2, 3});
  ASSERT_EQ(RenameFormsFile(old.c_str(), "Next_CVF"), 1);
  EXPECT_EQ(ReadFileBytes(PathOf("Next_CVF.PDB.tmp")), (Bytes{1, 2, 3}));
  EXPECT_FALSE(fs::exists(PathOf("Next_CVF.PDB.tmp1")));
  EXPECT_TRUE(fs::exists(PathOf("Next_CVF.PDB")));

  // A file that cannot be loaded is not renamed.
  EXPECT_EQ(RenameFormsFile(PathOf("none.PDB").c_str(), "X_CVF"), 0);
  EXPECT_FALSE(fs::exists(PathOf("X_CVF.PDB")));
}

}  // namespace

namespace {

// A name taken from a database header never leads outside the database's folder: it finds nothing
// there, and the path proposed for a new forms file stays in the folder.
TEST_F(FormsFileTest, HeaderNamesWithSeparatorsStayInTheDatabasesFolder) {
  const fs::path dbFolder = dir / "db";
  fs::create_directories(dbFolder);
  fs::create_directories(dir / "outside");
  const std::string database = (dbFolder / "Orders.PDB").string();
  struct Case {
    std::string name;      // the database name handed to the lookup
    std::string planted;   // a forms file the name would reach if it were used as a path (from dir)
    std::string proposed;  // the file name proposed next to the database
  };
  std::string absolute = (dir / "outside" / "Abs").string();
  std::string absoluteProposed = absolute + "_CVF.PDB";
  for (char& c : absoluteProposed)
    if (c == '/') c = '_';
  const Case cases[] = {
      {"../outside/Orders", "outside/Orders_CVF.PDB", ".._outside_Orders_CVF.PDB"},
      {"..\\outside\\Orders", "outside/Orders_CVF.PDB", ".._outside_Orders_CVF.PDB"},
      {"../Orders", "Orders_CVF.PDB", ".._Orders_CVF.PDB"},
      {absolute, "outside/Abs_CVF.PDB", absoluteProposed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes((dir / c.planted).string(), NamedFile(c.name + "_CVF"));
    char out[1024] = {};
    EXPECT_EQ(FindFormsFile(c.name.c_str(), database.c_str(), out, sizeof out, 1), 0);
    EXPECT_EQ(fs::path(out), dbFolder / c.proposed);
    fs::remove(dir / c.planted);
  }

  // Without the suffix a name holding ".." is no file name of its own either.
  WriteFileBytes((dir / "up.PDB").string(), NamedFile("../up"));
  char out[1024] = {};
  EXPECT_EQ(FindFormsFile("../up", database.c_str(), out, sizeof out, 0), 0);
  EXPECT_EQ(fs::path(out), dbFolder / ".._up.PDB");

  // A forms file in the folder is still found by its header name, and a name with a slash finds the
  // file that carries it underscored.
  const std::string slashed = (dbFolder / "My_Orders_CVF.PDB").string();
  WriteFileBytes(slashed, NamedFile("My/Orders_CVF"));
  ASSERT_EQ(FindFormsFile("My/Orders", database.c_str(), out, sizeof out, 1), 1);
  EXPECT_EQ(std::string(out), slashed);
  const std::string byHeader = (dbFolder / "renamed.pdb").string();
  WriteFileBytes(byHeader, NamedFile("../outside/Orders_CVF"));
  ASSERT_EQ(FindFormsFile("../outside/Orders", database.c_str(), out, sizeof out, 1), 1);
  EXPECT_EQ(std::string(out), byHeader);
}

// A 31-character database name, cut with "_CVF" to the header's 31 characters, equals the database's
// own header name: neither the database nor another database file of that name is its forms file.
TEST_F(FormsFileTest, ADatabaseIsNeverTakenForItsOwnFormsFile) {
  const std::string name(31, 'N');
  const std::string database = PathOf(name + ".PDB");
  WriteFileBytes(database, NamedFile(name, "Crvl"));
  WriteFileBytes(PathOf("Copy of it.PDB"), NamedFile(name, "Crvl"));
  char out[1024] = {};
  EXPECT_EQ(FindFormsFile(name.c_str(), database.c_str(), out, sizeof out, 1), 0);
  EXPECT_EQ(std::string(out), PathOf(name + "_CVF.PDB"));

  // The real forms file carries the same cut name.
  const std::string forms = PathOf("zz forms.PDB");
  WriteFileBytes(forms, NamedFile(name));
  ASSERT_EQ(FindFormsFile(name.c_str(), database.c_str(), out, sizeof out, 1), 1);
  EXPECT_EQ(std::string(out), forms);

  // Without the suffix the wanted name is the database's own: only the other file counts.
  const std::string shortName = "Orders";
  const std::string shortDb = PathOf("Orders.PDB");
  WriteFileBytes(shortDb, NamedFile(shortName, "Crvl"));
  EXPECT_EQ(FindFormsFile(shortName.c_str(), shortDb.c_str(), out, sizeof out, 0), 0);
}

// Named pipes beside the database, even under the very names the lookup tries first, are skipped; no
// lookup or read waits on one.
TEST_F(FormsFileTest, PipesInTheFolderAreNeverRead) {
  const std::vector<std::string> pipes = {PathOf("Orders_CVF.PDB"), PathOf("A pipe.PDB"),
                                          PathOf("Orders.PDB")};
  for (const std::string& pipe : pipes) ASSERT_TRUE(MakePipe(pipe)) << pipe;
  const std::string forms = PathOf("zz.PDB");
  WriteFileBytes(forms, NamedFile("Orders_CVF"));

  char out[1024] = {};
  int found = -1, loaded = -1, header = -1, loadedPipe = -1;
  PdbHeader h;
  EXPECT_TRUE(ReturnsWithoutWaitingOnPipes(pipes, [&] {
    found = FindFormsFile("Orders", pipes[2].c_str(), out, sizeof out, 1);
    header = ReadFormsPdbHeader(pipes[0].c_str(), &h);
    FormPDB onPipe;
    loadedPipe = onPipe.Load(pipes[0].c_str()).ok ? 1 : 0;
    FormPDB real;
    loaded = real.Load(forms.c_str()).ok ? 1 : 0;
  }));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(std::string(out), forms);
  EXPECT_EQ(header, 0);
  EXPECT_EQ(loadedPipe, 0);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"The forms data file " + pipes[0] +
                                                 " is not a regular file (a device or a pipe)."});
}

// The old name is no pattern: renaming "Ord?_CVF.PDB" leaves "Ord1_CVF.PDB" and its kin alone.
TEST_F(FormsFileTest, RenameRemovesExactlyTheOldFile) {
  for (const char* oldName : {"Ord?_CVF.PDB", "Ord*_CVF.PDB", "ord1_cvf.pdb"}) {
    SCOPED_TRACE(oldName);
    RemoveScratchFolder(dir);
    fs::create_directories(dir);
    const std::vector<std::string> others = {"Ord1_CVF.PDB", "ORD2_cvf.pdb", "Ordx_CVF.PDB", "Ord1_CVF.pdb"};
    for (const std::string& other : others)
      if (other != oldName) WriteFileBytes(PathOf(other), NamedFile(other));
    const std::string old = PathOf(oldName);
    WriteFileBytes(old, GoldenFile(GoldenShape()));
    ASSERT_EQ(RenameFormsFile(old.c_str(), "Orders_CVF"), 1);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(PathOf("Orders_CVF.PDB")));
    for (const std::string& other : others) {
      if (other == oldName) continue;
      EXPECT_EQ(ReadFileBytes(PathOf(other)), NamedFile(other)) << other;
    }
  }
}

// Whatever step of a rename fails (writing, syncing or moving the new file, removing the old one), the
// old file stays byte for byte, no file of the new name or temporary file is left, and the result is 0.
TEST_F(FormsFileTest, AFailingStepOfARenameLeavesTheOldFileAlone) {
  const std::string old = PathOf("Orders_CVF.PDB");
  const Bytes original = GoldenFile(GoldenShape());
  struct Case {
    const char* name;
    FileFaultPlan plan;
  };
  const Case cases[] = {
      {"new file not created", {FileFault::OpenForWriting, 0, 0, "New_CVF"}},
      {"write fails in the header", {FileFault::WriteAtByte, 40, 0, "New_CVF"}},
      {"disk full in a record", {FileFault::NoSpace, 600, 0, "New_CVF"}},
      {"sync fails", {FileFault::SyncFile, 0, 0, "New_CVF"}},
      {"move into place fails", {FileFault::Rename, 0, 0, "New_CVF"}},
      {"old file cannot be removed", {FileFault::Remove, 0, 0, "Orders_CVF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveScratchFolder(dir);
    fs::create_directories(dir);
    WriteFileBytes(old, original);
    FaultyFileSystem faulty;
    faulty.Plan(c.plan);
    {
      ScopedFileSystem scoped(&faulty);
      EXPECT_EQ(RenameFormsFile(old.c_str(), "New_CVF"), 0);
    }
    EXPECT_GE(faulty.FaultsInjected(), 1);
    EXPECT_EQ(ReadFileBytes(old), original);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Orders_CVF.PDB"});
  }

  // Without a fault the new file is synced before it replaces the old one, and the folder after.
  FaultyFileSystem logged;
  {
    ScopedFileSystem scoped(&logged);
    ASSERT_EQ(RenameFormsFile(old.c_str(), "New_CVF"), 1);
  }
  const std::string temporary = PathOf("New_CVF.PDB.tmp");
  const std::vector<std::string> expected = {"create:" + temporary, "sync:" + temporary, "close:" + temporary,
                                             "rename:" + temporary + "->" + PathOf("New_CVF.PDB"),
                                             "remove:" + old, "syncfolder:" + dir.string()};
  EXPECT_EQ(logged.Log(), expected);
}

// When the renamed file cannot take its new place, the old one stays as it was and nothing else is left.
TEST_F(FormsFileTest, ARenameThatCannotMoveTheNewFileKeepsTheOldOne) {
  const std::string old = PathOf("Orders_CVF.PDB");
  const Bytes original = GoldenFile(GoldenShape());
  WriteFileBytes(old, original);
  fs::create_directories(PathOf("Taken_CVF.PDB") + "/inside");  // a folder holds the new name
  EXPECT_EQ(RenameFormsFile(old.c_str(), "Taken_CVF"), 0);
  EXPECT_EQ(ReadFileBytes(old), original);
  EXPECT_TRUE(fs::is_directory(PathOf("Taken_CVF.PDB")));
  EXPECT_FALSE(fs::exists(PathOf("Taken_CVF.PDB.tmp")));
}

// A forms file saved over an old one on a failing disk: every failing call leaves the old file byte for
// byte, no temporary file, the object modified and its header date as it was. The new file is synced
// before it takes the old name, and the folder after; a write-protected file is not replaced.
TEST_F(FormsFileTest, SaveOnAFailingDiskKeepsTheOldFile) {
  const std::string path = PathOf("Orders_CVF.PDB");
  const Bytes original = GoldenFile(GoldenShape());
  struct Case {
    const char* name;
    FileFaultPlan plan;
  };
  const Case cases[] = {
      {"cannot create", {FileFault::OpenForWriting, 0, 0, ".tmp"}},
      {"write fails in the header", {FileFault::WriteAtByte, 40, 0, ".tmp"}},
      {"disk full in a record", {FileFault::NoSpace, 600, 0, ".tmp"}},
      {"file sync fails", {FileFault::SyncFile, 0, 0, ".tmp"}},
      {"rename fails", {FileFault::Rename, 0, 0, ""}},
      {"folder sync fails", {FileFault::SyncFolder, 0, 0, ""}},
  };
  WriteFileBytes(path, original);
  FormPDB forms;
  ASSERT_TRUE(forms.Load(path.c_str()).ok);
  const uint32_t oldDate = forms.Header().modificationDate;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem faulty;
    faulty.Plan(c.plan);
    ASSERT_TRUE(forms.MarkFormDirty(0));
    DatabaseResult result;
    {
      ScopedFileSystem scoped(&faulty);
      result = forms.Save();
    }
    // What failed comes with the call: the errno value and the sentence naming the file.
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error, 0);
    EXPECT_EQ(result.message, "Cannot Save File: " + path + " (" + std::strerror(result.error) + ")");
    EXPECT_GE(faulty.FaultsInjected(), 1);
    EXPECT_EQ(ReadFileBytes(path), original);
    EXPECT_EQ(forms.IsModified(), 1);
    EXPECT_EQ(forms.Header().modificationDate, oldDate);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Orders_CVF.PDB"});
  }

  // On a sound disk: written aside, synced, moved into place, the folder synced.
  FaultyFileSystem logged;
  {
    ScopedFileSystem scoped(&logged);
    ASSERT_TRUE(forms.Save().ok);
  }
  EXPECT_EQ(forms.IsModified(), 0);
  const std::vector<std::string> log = logged.Log();
  auto at = [&](const std::string& prefix) {
    for (size_t k = 0; k < log.size(); ++k)
      if (log[k].rfind(prefix, 0) == 0) return static_cast<int>(k);
    return -1;
  };
  const int created = at("create:" + path + "."), synced = at("sync:" + path + "."),
            renamed = at("rename:" + path + "."), folderSynced = at("syncfolder:");
  EXPECT_GE(created, 0);
  EXPECT_LT(created, synced);
  EXPECT_LT(synced, renamed);
  EXPECT_LT(renamed, folderSynced);
  EXPECT_EQ(at("replace:"), -1);  // the old file is never opened for writing
  FormPDB back;
  ASSERT_TRUE(back.Load(path.c_str()).ok);
  EXPECT_EQ(back.GetFormCount(), forms.GetFormCount());

  // A write-protected forms file stays as it is.
  const Bytes saved = ReadFileBytes(path);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(forms.MarkFormDirty(0));
  EXPECT_FALSE(forms.Save().ok);
  EXPECT_EQ(ReadFileBytes(path), saved);
  EXPECT_EQ(forms.IsModified(), 1);
  fs::permissions(path, fs::perms::owner_all);
}

}  // namespace

// ---- Editing the forms of a file ----

namespace {

// A form as the designer makes a new one: the given id and name, start flags on the first form only.
FormRecord NewDesignerForm(uint16_t id, const char* name) {
  FormRecord f;
  f.formInUse = 1;
  f.formId = id;
  const uint8_t start = id == 1000 ? 1 : 0;
  f.startPalmNew = f.startPalmEdit = f.startPocketPCNew = f.startPocketPCEdit = start;
  f.startDesktopNew = f.startDesktopEdit = f.startSmartphoneNew = f.startSmartphoneEdit = start;
  f.showOkButton = f.showCancelButton = f.showDetailsButton = f.showNewButton = 1;
  std::snprintf(f.formName, sizeof f.formName, "%s", name);
  f.titleMode() = 1;
  f.headerWord184 = -1;
  f.formColor[0] = f.formColor[1] = f.formColor[2] = 255;
  f.formWidth = 160;
  f.formHeight = 160;
  f.extensionByte0 = 4;
  f.extensionByte1 = 0;
  return f;
}

std::vector<uint16_t> Ids(const FormPDB& forms) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < forms.GetFormCount(); ++i) {
    const FormRecord* f = forms.GetForm(i);
    ids.push_back(f ? f->formId : 0);
  }
  return ids;
}

// Forms with the given ids, saved at `path` (so not modified).
void Fill(FormPDB& forms, std::initializer_list<uint16_t> ids, const std::string& path) {
  for (uint16_t id : ids) ASSERT_EQ(forms.AddForm(NewDesignerForm(id, "F")), 1);
  forms.SetFilePath(path.c_str());
  ASSERT_TRUE(forms.Save().ok);
  ASSERT_EQ(forms.IsModified(), 0);
}

}  // namespace

TEST_F(FormsFileTest, AddDeleteAndIdsOfForms) {
  FormPDB forms;
  EXPECT_EQ(forms.NextFormId(), 1000);
  ASSERT_EQ(forms.AddForm(NewDesignerForm(forms.NextFormId(), "First")), 1);
  EXPECT_EQ(forms.IsModified(), 1);
  EXPECT_EQ(forms.GetSlot(0)->attributes, 0x40);
  EXPECT_EQ(forms.NextFormId(), 1100);

  // The largest id counts, not the last slot's (a file that was reordered).
  FormPDB moved;
  Fill(moved, {1000, 1300, 1100}, PathOf("Filled_CVF.PDB"));
  EXPECT_EQ(moved.NextFormId(), 1400);

  // Deleting slot 0 of three closes the gap.
  moved.DeleteForm(0, 0);
  EXPECT_EQ(Ids(moved), (std::vector<uint16_t>{1300, 1100}));
  EXPECT_EQ(moved.IsModified(), 1);
  EXPECT_EQ(moved.GetForm(2), nullptr);

  // Keeping the slot leaves it empty: the count stays, nothing is said of it, and it is not saved.
  FormPDB kept;
  Fill(kept, {1000, 1100, 1200}, PathOf("Filled_CVF.PDB"));
  kept.DeleteForm(1, 1);
  EXPECT_EQ(kept.GetFormCount(), 3);
  EXPECT_EQ(kept.GetForm(1), nullptr);
  EXPECT_EQ(kept.IsModified(), 1);
  EXPECT_FALSE(kept.MarkFormDirty(1));
  EXPECT_TRUE(kept.MarkFormDirty(2));
  EXPECT_EQ(kept.NextFormId(), 1300);
  ASSERT_TRUE(kept.Save().ok);
  kept.DeleteForm(1, 0);  // an empty slot: nothing
  kept.DeleteForm(7, 0);
  kept.DeleteForm(-1, 0);
  EXPECT_EQ(kept.GetFormCount(), 3);
  EXPECT_EQ(kept.IsModified(), 0);
  const std::string path = PathOf("Kept_CVF.PDB");
  kept.SetFilePath(path.c_str());
  ASSERT_TRUE(kept.Save().ok);
  FormPDB back;
  ASSERT_TRUE(back.Load(path.c_str()).ok);
  EXPECT_EQ(Ids(back), (std::vector<uint16_t>{1000, 1200}));
  EXPECT_EQ(back.GetSlot(1)->attributes, 0x40);

  // Ids run out at the top: the lowest free one.
  FormPDB top;
  Fill(top, {1000, 65500}, PathOf("Filled_CVF.PDB"));
  EXPECT_EQ(top.NextFormId(), 1001);

  // Every slot in use: refused, nothing changes.
  FormPDB full;
  FormPDBInternals::Count(full) = kMaxForms;
  EXPECT_EQ(full.AddForm(NewDesignerForm(1000, "X")), 0);
  EXPECT_EQ(full.GetFormCount(), kMaxForms);
  EXPECT_EQ(full.IsModified(), 0);
  FormPDBInternals::Count(full) = 0;
}

TEST_F(FormsFileTest, MovesSwapNeighboursOnly) {
  FormPDB forms;
  Fill(forms, {1000, 1100, 1200}, PathOf("Filled_CVF.PDB"));
  FormPDBInternals::Slot(forms, 0).attributes = 0x01;
  struct Case {
    bool down;
    int n;
    bool swapped;
    std::vector<uint16_t> after;
  };
  const Case cases[] = {
      {true, 2, false, {1000, 1100, 1200}},  {false, 0, false, {1000, 1100, 1200}},
      {true, -1, false, {1000, 1100, 1200}}, {false, 3, false, {1000, 1100, 1200}},
      {true, 0, true, {1100, 1000, 1200}},   {false, 2, true, {1100, 1200, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.down ? "down " : "up ") + std::to_string(c.n));
    ASSERT_TRUE(forms.Save().ok);
    EXPECT_EQ(c.down ? forms.MoveFormDown(c.n) : forms.MoveFormUp(c.n), c.swapped);
    EXPECT_EQ(Ids(forms), c.after);
    EXPECT_EQ(forms.IsModified(), c.swapped ? 1 : 0);  // a swap changes what a save writes: marked
  }
  // The attributes went with their form.
  EXPECT_EQ(forms.GetSlot(2)->attributes, 0x01);
  EXPECT_EQ(forms.GetSlot(0)->attributes, 0x40);
}

TEST_F(FormsFileTest, ClearingStartFlagsKeepsOneForm) {
  using Clear = void (FormPDB::*)(int, int);
  struct Platform {
    Clear clear;
    uint8_t FormRecord::*newFlag;
    uint8_t FormRecord::*editFlag;
  };
  const Platform platforms[] = {
      {&FormPDB::ClearPalmStartFlags, &FormRecord::startPalmNew, &FormRecord::startPalmEdit},
      {&FormPDB::ClearPocketPCStartFlags, &FormRecord::startPocketPCNew, &FormRecord::startPocketPCEdit},
      {&FormPDB::ClearSmartphoneStartFlags, &FormRecord::startSmartphoneNew, &FormRecord::startSmartphoneEdit},
      {&FormPDB::ClearDesktopStartFlags, &FormRecord::startDesktopNew, &FormRecord::startDesktopEdit},
  };
  for (const Platform& p : platforms) {
    for (int newRecord : {1, 0}) {
      for (int keep : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(&p - platforms) + " new " + std::to_string(newRecord) + " keep " +
                     std::to_string(keep));
        uint8_t FormRecord::*flag = newRecord ? p.newFlag : p.editFlag;
        uint8_t FormRecord::*other = newRecord ? p.editFlag : p.newFlag;
        FormPDB forms;
        Fill(forms, {1000, 1100, 1200}, PathOf("Filled_CVF.PDB"));  // the first form carries every flag
        forms.GetForm(2)->*flag = 1;
        forms.DeleteForm(1, 1);           // an empty slot is passed over
        ASSERT_TRUE(forms.Save().ok);
        (forms.*p.clear)(newRecord, keep);
        EXPECT_EQ(forms.GetForm(0)->*flag, keep == 0 ? 1 : 0);
        EXPECT_EQ(forms.GetForm(2)->*flag, keep == 2 ? 1 : 0);
        EXPECT_EQ(forms.GetForm(0)->*other, 1);
        EXPECT_EQ(forms.IsModified(), 1);
        // Again: nothing left to clear but the kept form's, so nothing changes.
        ASSERT_TRUE(forms.Save().ok);
        (forms.*p.clear)(newRecord, keep);
        EXPECT_EQ(forms.IsModified(), 0);
      }
    }
  }
}

TEST_F(FormsFileTest, ANewFileWithTwoAddedFormsIsWrittenByteForByte) {
  FormPDB forms;
  forms.SetDatabaseName("My Data_CVF");
  const std::string path = PathOf("My_Data_CVF.PDB");
  forms.SetFilePath(path.c_str());
  ASSERT_EQ(forms.AddForm(NewDesignerForm(forms.NextFormId(), "New Form")), 1);
  ASSERT_EQ(forms.AddForm(NewDesignerForm(forms.NextFormId(), "Second Form")), 1);
  ASSERT_TRUE(forms.Save().ok);
  EXPECT_EQ(forms.IsModified(), 0);

  // The expected file, from the layout: header, record list at 78, two zero bytes, records at 80 + 8n.
  auto record = [](uint16_t id, const char* name) {
    Bytes r(422, 0);
    const uint8_t start = id == 1000 ? 1 : 0;
    r[0] = 1;
    r[1] = r[2] = start;
    for (int k = 4; k < 8; ++k) r[k] = 1;
    PutText(r, 8, name);
    Put16(r, 40, id);
    r[43] = start;
    Put16(r, 44, 1);  // title mode: the form name
    Put16(r, 184, 0xFFFF);
    r[186] = r[187] = r[188] = 255;
    r[189] = start;
    Put16(r, 190, 160);
    Put16(r, 192, 160);
    r[194] = r[195] = start;
    r[198] = 4;
    r[200] = r[201] = start;
    PutText(r, 202, "1.5");
    PutText(r, 207, "1");
    PutText(r, 212, "1.5");
    PutText(r, 217, "2");
    return r;
  };
  Bytes expected(78, 0);
  PutText(expected, 0, "My Data_CVF");
  Put16(expected, 32, 8);
  Put16(expected, 34, 1);
  Put32(expected, 36, 0x3548E7FE);
  Put32(expected, 40, CurrentFileTime());
  Put32(expected, 48, 86);
  PutText(expected, 60, "CVFM");
  PutText(expected, 64, "CVFM");
  Put16(expected, 76, 2);
  for (uint32_t offset : {96u, 96u + 422u}) {
    Bytes e(8, 0);
    Put32(e, 0, offset);
    e[4] = 0x40;
    expected.insert(expected.end(), e.begin(), e.end());
  }
  expected.push_back(0);
  expected.push_back(0);
  for (const Bytes& r : {record(1000, "New Form"), record(1100, "Second Form")})
    expected.insert(expected.end(), r.begin(), r.end());
  EXPECT_EQ(ReadFileBytes(path), expected);

  if (!HavePalmPdb()) GTEST_SKIP() << "no Palm::PDB";
  const std::string script =
      "use Palm::PDB; use Palm::Raw; my $p = Palm::PDB->new; $p->Load($ARGV[0]); "
      "print join(q(|), $p->{name}, $p->{type}, $p->{creator}, scalar(@{$p->{records}})), qq(\\n); "
      "for my $r (@{$p->{records}}) { print join(q(|), $r->{id}, $r->{attributes}{dirty} ? 1 : 0, "
      "length($r->{data}), unpack(q(n), substr($r->{data}, 40, 2))), qq(\\n); }";
  EXPECT_EQ(RunPerlOnFile(script, path), "My Data_CVF|CVFM|CVFM|2\n0|1|422|1000\n0|1|422|1100\n");
}

TEST_F(FormsFileTest, UnloadReturnsToANewEmptyObject) {
  const std::string path = PathOf("Orders_CVF.PDB");
  WriteFileBytes(path, GoldenFile(GoldenShape()));
  FormPDB forms;
  ASSERT_TRUE(forms.Load(path.c_str()).ok);
  ASSERT_TRUE(forms.MarkFormDirty(0));
  forms.Unload();
  EXPECT_EQ(forms.GetFormCount(), 0);
  EXPECT_EQ(forms.IsLoaded(), 0);
  EXPECT_EQ(forms.IsModified(), 0);
  EXPECT_EQ(forms.GetForm(0), nullptr);
  EXPECT_STREQ(forms.Header().name, "");
  EXPECT_EQ(forms.Header().appInfoID, 416u);
  EXPECT_EQ(forms.Header().modificationDate, 0x3548E803u);
  EXPECT_EQ(forms.Header().creator, kCreatorCVFM);
  EXPECT_EQ(forms.NextFormId(), 1000);
}

// Items that point outside the database or the file: a field number past 100 and a position past the
// largest form refuse the file with the one sentence naming it and the first such item (it then holds no
// forms); an item bound to a field the database does not use (deleted: type Not Used) is kept without a
// field; a jump to a form the file does not hold and the focus set to an item the form does not hold are
// actions that do nothing: they are left out; what was settled is said once; every item inside loads
// without a word.
TEST_F(FormsFileTest, ItemsPointingOutsideAreRefusedOrLeftOut) {
  DbInfoRecord layout;
  for (int j = 0; j < kFieldCount; ++j) layout.fields[j].type = j < 3 ? kFieldText : kFieldNotUsed;
  const struct {
    const char* name;
    void (*change)(FormItem&);
    int loaded;
    const char* words;  // after "The forms data file <path> "; empty when the file loads without a word
  } cases[] = {
      {"inside", [](FormItem&) {}, 1, ""},
      {"a jump to no form (0)", [](FormItem& i) { i.action2 = {1, 0, 0}; }, 1, ""},
      {"field 150 of 100", [](FormItem& i) { i.dataField = 149; }, 0,
       "is damaged: form record 1 (\"Main\"): item 2 is bound to field 150; a database has fields 1-100."},
      {"negative field", [](FormItem& i) { i.dataField = -7; }, 0,
       "is damaged: form record 1 (\"Main\"): item 2 is bound to field -6; a database has fields 1-100."},
      {"a field not used (deleted)", [](FormItem& i) { i.dataField = 40; }, 1,
       "has items kept without a field: form record 1 (\"Main\"): item 2 is bound to field 41, which the database "
       "does not have."},
      {"a field not used and a focus to item 9", [](FormItem& i) { i.dataField = 40; i.action2 = {35, 8, 0}; }, 1,
       "has items kept without a field: form record 1 (\"Main\"): item 2 is bound to field 41, which the database "
       "does not have; and actions that point outside, left out: form record 1 (\"Main\"): item 2 sets the focus to "
       "item 9 of a form of 2 items."},
      {"a field not used, placed past a form", [](FormItem& i) { i.dataField = 40; i.top = 10000; }, 0,
       "is damaged: form record 1 (\"Main\"): item 2 lies at 10, 10000 and reaches 30, 10012; a form reaches at "
       "most 9,999."},
      {"an unknown item type", [](FormItem& i) { i.itemType = 12; }, 0,
       "is damaged: form record 1 (\"Main\"): item 2 is of the unknown type 12 (the record's bytes are garbled)."},
      {"at 65,000", [](FormItem& i) { i.left = 65000; }, 0,
       "is damaged: form record 1 (\"Main\"): item 2 lies at 65000, 10 and reaches 65020, 22; a form reaches at "
       "most 9,999."},
      {"wider than a form", [](FormItem& i) { i.width = 9990; }, 0,
       "is damaged: form record 1 (\"Main\"): item 2 lies at 10, 10 and reaches 10000, 22; a form reaches at most "
       "9,999."},
      {"shape end past a form", [](FormItem& i) { i.itemType = 8; i.width = 10000; }, 0,
       "is damaged: form record 1 (\"Main\"): item 2 lies at 10, 10 and reaches 10000, 12; a form reaches at most "
       "9,999."},
      {"jump to form 999", [](FormItem& i) { i.action2 = {1, 999, 0}; }, 1,
       "has actions that point outside, left out: form record 1 (\"Main\"): item 2 jumps to form 999, which the "
       "file does not hold."},
      {"focus to item 7 of 2", [](FormItem& i) { i.action1 = {35, 6, 0}; }, 1,
       "has actions that point outside, left out: form record 1 (\"Main\"): item 2 sets the focus to item 7 of a "
       "form of 2 items."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    formsHost.messages.clear();
    FormPDB written;
    FormRecord main = NewDesignerForm(1000, "Main");
    main.itemCount = 2;
    for (FormItem& item : {std::ref(main.items[0]), std::ref(main.items[1])}) {
      item.itemInUse = 1;
      item.itemType = 4;
      item.dataField = 2;
      item.left = item.top = 10;
      item.width = 20;
      item.height = 12;
      item.action1 = {1, 1100, 0};  // a jump to the second form
      item.action2 = {35, 0, 0};    // the focus to the first item
    }
    c.change(main.items[1]);
    ASSERT_EQ(written.AddForm(main), 1);
    ASSERT_EQ(written.AddForm(NewDesignerForm(1100, "Other")), 1);
    const std::string path = PathOf("Outside.PDB");
    written.SetFilePath(path.c_str());
    ASSERT_TRUE(written.Save().ok);
    FormPDB forms;
    const DatabaseResult read = forms.Load(path.c_str(), layout);
    EXPECT_EQ(read.ok ? 1 : 0, c.loaded);
    // A refusal's sentence and the words of what was settled come with the call too.
    EXPECT_EQ(read.ok ? read.warnings : std::vector<std::string>{read.message}, Messages());
    EXPECT_EQ(forms.GetFormCount(), c.loaded ? 2 : 0);
    EXPECT_EQ(forms.IsLoaded(), c.loaded);
    if (!*c.words) {
      EXPECT_TRUE(Messages().empty());
      continue;
    }
    EXPECT_EQ(Messages(), std::vector<std::string>{"The forms data file " + path + " " + c.words});
    if (c.loaded) {
      // An item bound to a deleted field is kept without a field (its place and actions as they were); the
      // action left out does nothing; the other one stays.
      const FormItem& item = forms.GetForm(0)->items[1];
      const bool unbound = std::string(c.words).find("without a field") != std::string::npos;
      const bool leftOut = std::string(c.words).find("left out") != std::string::npos;
      EXPECT_EQ(item.dataField, unbound ? -1 : 2);
      EXPECT_EQ(item.left, 10);
      EXPECT_EQ((item.action1.actionCode == 0) + (item.action2.actionCode == 0), leftOut ? 1 : 0);
      EXPECT_EQ(forms.IsModified(), 0);
    }
    // The reader that takes forms without a database still reads it: only the decoding is its judge.
    EXPECT_TRUE(forms.Load(path.c_str()).ok);
  }
}
