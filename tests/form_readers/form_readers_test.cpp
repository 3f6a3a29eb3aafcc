// Every reader of a forms data file, in one table, fed the same files: CVForms as it opens a database's
// forms, the desktop's designed-form window (the forms it attaches to a database) and CorvalinSP's form
// view. Each must come to one outcome for one file: the same forms with the same items (an item bound to
// a field the database no longer uses kept without a field, an action to a form or item the file does not
// hold left out, said once in the same words), or the same refusal naming the file and the first item no
// form can show (a field number no database has, a place past the largest form).
//
// The table of files holds the cases by hand; a generated test draws layouts with fields deleted (type Not
// Used) and forms bound to them and holds every reader to a small model of what it must keep. A scan of
// the sources keeps the inventory whole: a new place that reads a forms file fails the scan until it has a
// row here.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "db_info.h"
#include "designer_engine_scope.h"
#include "designer_host.h"
#include "engine_context.h"
#include "engine_test_support.h"
#include "form_fixtures.h"
#include "forms_form.h"
#include "forms_lookup.h"
#include "forms_seams.h"
#include "forms_start.h"
#include "registry_store.h"
#include "scripted_services.h"

// The forms file's slot table shares its name with Qt's keyword macro.
#undef slots
#include "forms_file.h"

using namespace corvalin;
using namespace corvalin::form_fixtures;

namespace {

constexpr const char* kName = "Readers";

// What one reader holds of a forms file: its forms (name, and per item the field and the two actions)
// and every message it gave, as "caption|text".
struct HeldItem {
  int field = -1;
  uint16_t code1 = 0, target1 = 0, code2 = 0, target2 = 0;
  bool operator==(const HeldItem&) const = default;
};
struct HeldForm {
  std::string name;
  std::vector<HeldItem> items;
  bool operator==(const HeldForm&) const = default;
};
struct Outcome {
  std::vector<HeldForm> forms;
  std::vector<std::string> said;
};

std::string Describe(const Outcome& o) {
  std::ostringstream out;
  for (const HeldForm& f : o.forms) {
    out << "[" << f.name << ":";
    for (const HeldItem& i : f.items)
      out << " (" << i.field << " " << i.code1 << "/" << i.target1 << " " << i.code2 << "/" << i.target2 << ")";
    out << "]";
  }
  for (const std::string& s : o.said) out << " {" << s << "}";
  return out.str();
}

std::vector<HeldForm> HeldForms(const FormPDB* forms) {
  std::vector<HeldForm> held;
  if (!forms || !forms->IsLoaded()) return held;
  for (int n = 0; n < forms->GetFormCount(); ++n) {
    const FormRecord* form = forms->GetForm(n);
    if (!form) continue;
    HeldForm f{std::string(form->formName, strnlen(form->formName, kFormNameSize)), {}};
    for (int k = 0; k < form->itemCount && k < kMaxFormItems; ++k) {
      const FormItem& item = form->items[k];
      f.items.push_back({item.dataField, item.action1.actionCode, item.action1.actionTarget, item.action2.actionCode,
                         item.action2.actionTarget});
    }
    held.push_back(f);
  }
  return held;
}

// The files one case is read from: the database and its forms data file beside it.
struct Files {
  std::string database;
  std::string forms;
};

// ---- The readers ----

// CVForms: the database opened as the user opens it; every question (the damaged file's) answered with
// the answer that opens nothing (Cancel, or No to a new file). Its Yes, the forms that read well (the
// others than the one refused), is CVForms' own way on to mend the file; the form views have none.
Outcome ReadInDesigner(const Files& files) {
  ScriptedDesktop d;
  d.paths.programPath = QStringLiteral("/opt/corvalin/bin/CVForms");
  RegistryStore store;
  store.CreateKey(designer::kFormsRegistryKey);
  store.WriteString(designer::kFormsRegistryKey, "FormsSkipWelcome", "1");
  designer::DesignerEngineHost host;
  DesignerEngineScope engine{&host};
  designer::PlaceholderToolWindows tools;
  designer::PlaceholderDialogs dialogs;
  Outcome outcome;
  {
    designer::TFormsForm main(d.services, tools, dialogs, QStringList());
    main.OpenDatabase(QFile::decodeName(QByteArray::fromStdString(files.database)));
    outcome.forms = HeldForms(main.Program().forms.get());
    main.Program().forms->Unload();  // nothing left to ask about at the close
  }
  for (const ShownMessage& m : d.messages.shown)
    outcome.said.push_back(m.caption.toStdString() + "|" + m.text.toStdString());
  return outcome;
}

// The desktop: the forms the designed-form window shows, attached to the opened database.
Outcome ReadInDesktop(const Files& files) {
  RecordingHost host;
  SetEngineProfile(DesktopProfile());
  SetEngineHost(&host);
  Outcome outcome;
  {
    OpenedDatabase opened = OpenDatabaseObject(files.database.c_str(), 0);
    EXPECT_TRUE(opened.result.ok) << opened.result.message;
    if (opened.db) {
      DatabaseStartsInForm(opened.db.get(), 0);
      outcome.forms = HeldForms(opened.db->Forms());
    }
  }
  // As the desktop's host shows them: the engine's words are Windows-1252.
  for (const RecordingHost::Message& m : host.messages)
    outcome.said.push_back(FromCp1252(m.caption).toStdString() + "|" + FromCp1252(m.text).toStdString());
  SetEngineHost(nullptr);
  return outcome;
}

// CorvalinSP: the forms its form view shows for the opened database.
Outcome ReadInHandheld(const Files& files) {
  RecordingHost host;
  SetEngineProfile(HandheldProfile());
  SetEngineHost(&host);
  Outcome outcome;
  {
    OpenedDatabase opened = OpenDatabaseObject(files.database.c_str(), 0);
    EXPECT_TRUE(opened.result.ok) << opened.result.message;
    if (opened.db) outcome.forms = HeldForms(handheld::LoadFormsFileOfDatabase(opened.db.get()));
  }
  // As the handheld's host shows them: the engine's words are Windows-1252.
  for (const RecordingHost::Message& m : host.messages)
    outcome.said.push_back(FromCp1252(m.caption).toStdString() + "|" + FromCp1252(m.text).toStdString());
  SetEngineHost(nullptr);
  SetEngineProfile(DesktopProfile());
  return outcome;
}

// The inventory: every place in the programs that reads a forms data file, by its source file and the
// number of reading calls there (FormPDB::Load or ReadFile, ReadFormsFileChecked, LoadFormsFile), with
// what it does with the forms. Those that show or design the forms are fed every file below; the others
// take the file whole to write it back (a copy or a rename) or list its form names, and judge nothing
// against a database.
struct Reader {
  const char* program;
  const char* source;
  int calls;  // reading calls in the source (a definition counts as one)
  std::function<Outcome(const Files&)> read;  // null: does not show the forms
};

const std::vector<Reader>& Readers() {
  static const std::vector<Reader> readers = {
      {"CVForms: the forms of the database opened (and a form copied into another database's file)",
       "formsdesigner/shell/forms_form.cpp", 2, ReadInDesigner},
      {"desktop: the designed-form window", "desktop/records/forms_start.cpp", 1, ReadInDesktop},
      {"CorvalinSP: the form view", "handheld/form/forms_lookup.cpp", 1, ReadInHandheld},
      {"CVForms: LoadFormsFile, the whole file for a copy into it or its form list (defined here)",
       "formsdesigner/model/designer_forms_file.cpp", 2, nullptr},
      {"CVForms: the forms of another database, listed as jump targets in the property panel",
       "formsdesigner/panel/details_panel.cpp", 1, nullptr},
      {"CVForms: ReadFormsFileChecked (defined here)", "formsdesigner/model/forms_reading.cpp", 1, nullptr},
      {"engine: RenameFormsFile, the whole file written under a new name", "engine/forms_file.cpp", 1, nullptr},
  };
  return readers;
}

// The reading calls of every source file of the programs (tests, benchmarks and fuzzers left aside).
std::map<std::string, int> ReadingCallsInSources() {
  namespace fs = std::filesystem;
  const fs::path root = CORVALIN_SOURCE_DIR;
  const std::regex call(R"((\.|->)(Load|ReadFile)\(|\bReadFormsFileChecked\(|\bLoadFormsFile\()");
  std::map<std::string, int> found;
  for (const char* top : {"engine", "apprules", "platform", "desktop", "formsdesigner", "handheld", "devicesync",
                          "dataexchange", "odbcdriver", "tools"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || entry.path().extension() != ".cpp" ||
          path.find("/tests/") != std::string::npos)
        continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      // Only sources that work with forms files: others have Load calls of their own.
      if (source.find("FormPDB") == std::string::npos && source.find("forms_file.h") == std::string::npos) continue;
      const int n = static_cast<int>(
          std::distance(std::sregex_iterator(source.begin(), source.end(), call), std::sregex_iterator()));
      if (n > 0) found[fs::relative(entry.path(), root).string()] = n;
    }
  }
  return found;
}

TEST(FormReaders, EveryPlaceThatReadsAFormsFileHasARow) {
  std::map<std::string, int> listed;
  for (const Reader& r : Readers()) listed[r.source] += r.calls;
  EXPECT_EQ(ReadingCallsInSources(), listed)
      << "a place that reads a forms data file was added or moved: give it a row in Readers() (and, when it "
         "shows the forms, a reader fed every file)";
}

// ---- The files ----

class Scratch {
 public:
  Scratch() { EXPECT_TRUE(dir_.isValid()); }
  std::string Path(const std::string& name) const { return QFile::encodeName(dir_.filePath(QString::fromStdString(name))).toStdString(); }

 private:
  QTemporaryDir dir_;
};

// A database named "Readers" whose field j has type types[j] (Not Used for the rest), no records.
bool WriteDatabase(const std::string& path, const std::vector<int>& types) {
  CorvalinPDB db;
  db.SetName(kName);
  for (int j = 0; j < static_cast<int>(types.size()) && j < kFieldCount; ++j) {
    const int type = types[static_cast<size_t>(j)];
    if (type == kFieldNotUsed) {
      // A deleted field: its type Not Used, its name kept.
      DefineField(db, j, kFieldText, "Gone", 30);
      DefineField(db, j, kFieldNotUsed, "Gone", 0);
      continue;
    }
    const int length = type == kFieldText ? 30 : type == kFieldInteger ? 4 : type == kFieldFloat ? 2
                       : type == kFieldCheckBox ? 1 : type == kFieldDate ? 4 : 200;
    DefineField(db, j, type, ("F" + std::to_string(j + 1)).c_str(), length);
  }
  for (int j = static_cast<int>(types.size()); j < kFieldCount; ++j)
    if (db.GetInfo().fields[j].type != kFieldNotUsed) DefineField(db, j, kFieldNotUsed, "", 0);
  for (int j = 0; j < kFieldCount; ++j) {
    const int wanted = j < static_cast<int>(types.size()) ? types[static_cast<size_t>(j)] : kFieldNotUsed;
    if (db.GetInfo().fields[j].type != wanted) return false;
  }
  db.SetFilePath(path.c_str());
  return db.Save().ok;
}

Files WriteFiles(const Scratch& scratch, const std::vector<int>& types, FormPDB& forms) {
  Files files{scratch.Path("Readers.PDB"), ""};
  EXPECT_TRUE(WriteDatabase(files.database, types));
  EXPECT_TRUE(SaveForms(forms, files.database, kName));
  files.forms = forms.GetFilePath();
  return files;
}

// Every reader with a read over the files; each one's outcome, by program.
std::vector<std::pair<std::string, Outcome>> ReadEverywhere(const Files& files) {
  std::vector<std::pair<std::string, Outcome>> outcomes;
  for (const Reader& r : Readers())
    if (r.read) outcomes.push_back({r.program, r.read(files)});
  return outcomes;
}

// The messages that name the forms file, of the kinds a reader gives about it.
std::vector<std::string> AboutTheFile(const Outcome& o, const std::string& formsPath) {
  std::vector<std::string> about;
  for (const std::string& s : o.said)
    if (s.find("The forms data file " + formsPath) != std::string::npos) about.push_back(s);
  return about;
}

// What every reader must come to: refused (no forms, a message naming the file, "is damaged" and the
// first cause), or kept (the forms expected, and exactly the warning expected, "" for none).
struct Expected {
  bool refused = false;
  std::string cause;    // refused: the first cause, "form record 1 (\"Main\"): item 2 ..."
  std::vector<HeldForm> forms;
  std::string warning;  // kept: the words after the file's name, without the final stop
};

// Holds one reader's outcome to what is expected; "" when it holds.
std::string Breach(const std::string& program, const Outcome& o, const Expected& e, const Files& files) {
  const std::vector<std::string> about = AboutTheFile(o, files.forms);
  auto fail = [&](const std::string& why) { return program + ": " + why + " -- " + Describe(o); };
  if (e.refused) {
    if (!o.forms.empty()) return fail("forms held from a refused file");
    if (about.size() != 1) return fail("not one message naming the file");
    if (about[0].find("is damaged") == std::string::npos || about[0].find(e.cause) == std::string::npos)
      return fail("the refusal does not say \"" + e.cause + "\"");
    return "";
  }
  if (o.forms != e.forms) return fail("other forms or items than expected");
  const std::string sentence = "WARNING|The forms data file " + files.forms + " " + e.warning + ".";
  if (e.warning.empty() ? !about.empty() : about != std::vector<std::string>{sentence})
    return fail(e.warning.empty() ? "a message for a whole file" : "not the one warning \"" + sentence + "\"");
  if (o.said.size() != about.size()) return fail("messages besides the file's");
  return "";
}

// ---- The table of files ----

// One form "Main" (id 1000) of two Text Entry items bound to field 1 (a Text field), a jump to form
// 1100 and the focus to item 1; a second form "Other" (id 1100). Each case changes item 2.
TEST(FormReaders, EveryReaderComesToOneOutcomeForEachFile) {
  const struct Case {
    const char* name;
    std::function<void(FormItem&)> change;
    bool refused;
    const char* words;  // refused: the first cause; kept: the warning ("" none)
    int field;          // item 2's field as held, when kept
    bool focusLeftOut;
  } cases[] = {
      {"whole", [](FormItem&) {}, false, "", 0, false},
      {"bound to a deleted field (Not Used)", [](FormItem& i) { i.dataField = 3; }, false,
       "has items kept without a field: form record 1 (\"Main\"): item 2 is bound to field 4, which the database does "
       "not have",
       -1, false},
      {"bound to a field past the count", [](FormItem& i) { i.dataField = 120; }, true,
       "form record 1 (\"Main\"): item 2 is bound to field 121; a database has fields 1-100", 0, false},
      {"placed past 9,999", [](FormItem& i) { i.top = 10000; }, true,
       "form record 1 (\"Main\"): item 2 lies at 10, 10000 and reaches 70, 10012; a form reaches at most 9,999", 0,
       false},
      {"an item of an unknown type (found by the generated cases)", [](FormItem& i) { i.itemType = 7; }, true,
       "form record 1 (\"Main\"): item 2 is of the unknown type 7 (the record's bytes are garbled)", 0, false},
      {"the focus to item 200", [](FormItem& i) { i.action2 = {35, 199, 0}; }, false,
       "has actions that point outside, left out: form record 1 (\"Main\"): item 2 sets the focus to item 200 of a "
       "form of 2 items",
       0, true},
      {"a deleted field, the form named in Windows-1252", [](FormItem& i) { i.dataField = 3; }, false,
       "has items kept without a field: form record 1 (\"Caf\u00e9\"): item 2 is bound to field 4, which the database "
       "does not have",
       -1, false},
      {"a deleted field and the focus to item 200", [](FormItem& i) {
         i.dataField = 3;
         i.action2 = {35, 199, 0};
       },
       false,
       "has items kept without a field: form record 1 (\"Main\"): item 2 is bound to field 4, which the database does "
       "not have; and actions that point outside, left out: form record 1 (\"Main\"): item 2 sets the focus to item "
       "200 of a form of 2 items",
       -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    FormPDB forms;
    const bool accented = std::string(c.words).find("Caf") != std::string::npos;
    FormRecord& main = AddForm(forms, 1000, accented ? "Caf\xE9" : "Main");
    for (int k = 0; k < 2; ++k) {
      FormItem item = MakeItem(kItemTextEntry, 2000 + k, 10, 10 + 20 * k, 60, 12, 0);
      SetActions(item, 1, 35, 1100, 0);
      AddItem(main, item);
    }
    AddForm(forms, 1100, "Other");
    c.change(main.items[1]);
    // Fields 1-3 in use; field 4 deleted.
    const Files files = WriteFiles(scratch, {kFieldText, kFieldInteger, kFieldFloat, kFieldNotUsed}, forms);
    Expected e;
    e.refused = c.refused;
    if (c.refused) {
      e.cause = c.words;
    } else {
      e.warning = c.words;
      const HeldItem first{0, 1, 1100, 35, 0};
      HeldItem second{c.field, 1, 1100, 35, 0};
      if (c.focusLeftOut) second.code2 = 0, second.target2 = kNoActionTarget;
      e.forms = {{accented ? "Caf\xE9" : "Main", {first, second}}, {"Other", {}}};
    }
    const auto outcomes = ReadEverywhere(files);
    ASSERT_EQ(outcomes.size(), 3u);
    for (const auto& [program, outcome] : outcomes) EXPECT_EQ(Breach(program, outcome, e, files), "");
  }
}

// ---- Generated layouts and forms ----

// A layout of 1 to 12 fields, each Text, Integer, Float, Check-Box, Date or Note, or deleted (Not Used),
// and one to three forms of up to six items bound to no field, a field in use, a deleted field, now and
// then a field number no database has, placed past the largest form or of a type no form holds; actions that jump to a form of
// the file, to one it does not hold or to none, set the focus to an item of the form or past its items,
// or do something else.
void DrawForms(const std::vector<int>& types, FormPDB& forms, Expected& e) {
  const int formCount = *rc::gen::inRange(1, 4);
  std::vector<uint16_t> ids;
  for (int n = 0; n < formCount; ++n) ids.push_back(static_cast<uint16_t>(1000 + 100 * n));
  std::vector<int> used, deleted;
  for (int j = 0; j < static_cast<int>(types.size()); ++j)
    (types[static_cast<size_t>(j)] == kFieldNotUsed ? deleted : used).push_back(j);
  for (int j = static_cast<int>(types.size()); j < kFieldCount; j += 17) deleted.push_back(j);  // never defined
  const int itemTypes[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11};
  for (int n = 0; n < formCount; ++n) {
    const std::string name = "Form " + std::to_string(n + 1);
    FormRecord& form = AddForm(forms, ids[static_cast<size_t>(n)], name.c_str());
    const int items = *rc::gen::inRange(0, 7);
    HeldForm held{name, {}};
    for (int k = 0; k < items; ++k) {
      // Now and then a type no form holds (garbled bytes, another program's item).
      const bool unknown = *rc::gen::weightedElement<bool>({{20, false}, {1, true}});
      const int type = unknown ? *rc::gen::elementOf(std::vector<int>{0, 7, 12, 255, -3})
                               : *rc::gen::elementOf(std::vector<int>(std::begin(itemTypes), std::end(itemTypes)));
      // The field: 0 none, 1 in use, 2 deleted, 3 past the count, 4 negative.
      const int kind = *rc::gen::weightedElement<int>({{4, 0}, {6, 1}, {6, 2}, {1, 3}, {1, 4}});
      int field = -1;
      if (kind == 1 && !used.empty()) field = *rc::gen::elementOf(used);
      else if (kind == 2) field = *rc::gen::elementOf(deleted);
      else if (kind == 3) field = *rc::gen::inRange(kFieldCount, 400);
      else if (kind == 4) field = *rc::gen::inRange(-300, -1);
      const bool outside = *rc::gen::weightedElement<bool>({{15, false}, {1, true}});
      const int left = outside ? *rc::gen::inRange(10000, 65000) : *rc::gen::inRange(0, 1000);
      const int top = *rc::gen::inRange(0, 1000);
      FormItem item = MakeItem(type, 2000 + k, left, top, *rc::gen::inRange(1, 500), *rc::gen::inRange(1, 500), field);
      HeldItem h{field, 0, 0, 0, 0};
      for (int a = 1; a <= 2; ++a) {
        // The action: 0 Do Nothing, 1 a jump, 35 the focus, another code.
        const int code = *rc::gen::elementOf(std::vector<int>{0, 1, 1, 35, 35, 3, 7});
        int target = kNoActionTarget;
        bool pointsOutside = false;
        if (code == 1) {
          const int choice = *rc::gen::inRange(0, 4);
          target = choice == 0 ? 0 : choice == 1 ? kNoActionTarget
                   : choice == 2 ? ids[static_cast<size_t>(*rc::gen::inRange(0, formCount))]
                                 : *rc::gen::inRange(1, 0xFFFF);
          pointsOutside = target != 0 && target != kNoActionTarget &&
                          std::find(ids.begin(), ids.end(), target) == ids.end();
        } else if (code == 35) {
          target = *rc::gen::oneOf(rc::gen::inRange(0, items + 3), rc::gen::just(199), rc::gen::just(int{kNoActionTarget}));
          pointsOutside = target != kNoActionTarget && target >= items;
        }
        (a == 1 ? item.action1 : item.action2) = {static_cast<uint16_t>(code), static_cast<uint16_t>(target), 0};
        uint16_t& heldCode = a == 1 ? h.code1 : h.code2;
        uint16_t& heldTarget = a == 1 ? h.target1 : h.target2;
        heldCode = pointsOutside ? 0 : static_cast<uint16_t>(code);
        heldTarget = pointsOutside ? kNoActionTarget : static_cast<uint16_t>(target);
        if (pointsOutside) e.warning = "settled";
      }
      if ((field < -1 || field >= kFieldCount) || outside || unknown) e.refused = true;
      if (field >= 0 && field < kFieldCount &&
          (field >= static_cast<int>(types.size()) || types[static_cast<size_t>(field)] == kFieldNotUsed)) {
        h.field = -1;
        e.warning = "settled";
      }
      AddItem(form, item);
      held.items.push_back(h);
    }
    e.forms.push_back(held);
  }
  if (e.refused) {
    e.forms.clear();
    e.warning.clear();
  }
}

RC_GTEST_PROP(FormReaders, EveryReaderKeepsTheSameFormsOfADatabaseWithDeletedFields, ()) {
  const int fieldCount = *rc::gen::inRange(1, 13);
  std::vector<int> types;
  for (int j = 0; j < fieldCount; ++j)
    types.push_back(*rc::gen::weightedElement<int>({{3, kFieldNotUsed}, {3, kFieldText}, {1, kFieldInteger},
                                                    {1, kFieldFloat}, {1, kFieldCheckBox}, {1, kFieldDate},
                                                    {1, kFieldNote}}));
  FormPDB forms;
  Expected e;
  DrawForms(types, forms, e);
  Scratch scratch;
  const Files files = WriteFiles(scratch, types, forms);
  RC_CLASSIFY(e.refused, "refused");
  RC_CLASSIFY(!e.refused && !e.warning.empty(), "kept, something settled");
  RC_CLASSIFY(!e.refused && e.warning.empty(), "kept whole");
  const auto outcomes = ReadEverywhere(files);
  RC_ASSERT(outcomes.size() == 3u);
  // All readers alike, and each as the model says (the refusal's words and the warning's are the
  // readers' own; the model holds that there is exactly one, naming the file, when there must be).
  const Outcome& first = outcomes.front().second;
  if (std::getenv("FORM_READERS_SHOW"))
    for (const auto& [program, outcome] : outcomes) std::fprintf(stderr, "%s: %s\n", program.c_str(), Describe(outcome).c_str());
  for (const auto& [program, outcome] : outcomes) {
    RC_ASSERT(outcome.forms == e.forms);
    RC_ASSERT(outcome.forms == first.forms);
    const std::vector<std::string> about = AboutTheFile(outcome, files.forms);
    RC_ASSERT(outcome.said.size() == about.size());
    if (e.refused) {
      RC_ASSERT(about.size() == 1u);
      RC_ASSERT(about[0].find("is damaged") != std::string::npos);
    } else {
      // One warning exactly when something was kept without its field or left out; the same sentence in
      // every reader.
      RC_ASSERT(about.size() == (e.warning.empty() ? 0u : 1u));
      if (!about.empty()) RC_ASSERT(about[0].rfind("WARNING|The forms data file " + files.forms + " has ", 0) == 0);
      RC_ASSERT(about == AboutTheFile(first, files.forms));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // A few dozen generated files, each read by three programs.
  if (!std::getenv("RC_PARAMS")) setenv("RC_PARAMS", "max_success=40 seed=1322026", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
