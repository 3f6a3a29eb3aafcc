// The desktop's record windows as writers of a record, with generated databases and edits: a drawn
// layout and records (tests/drawn_records.h) saved to a file, one record opened in the record editor or
// in a designed form showing every field, some rows edited as a user types (or none), OK, the database
// saved and read back. A value the user did not edit keeps its stored bytes; an edited text is stored,
// or cut to its field with the message that says so. The inventory of every writer and the rules-level
// cases are apprules/tests/record_writers_test.cpp.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdlib>
#include <map>
#include <set>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "drawn_records.h"
#include "editor_scene.h"
#include "field_codec.h"
#include "form_fixtures.h"
#include "cp1252_text.h"

using namespace corvalin;
using namespace corvalin::drawn_records;

namespace {

// A text typed into a memo: letters, blanks and line breaks (a memo gives each break back as LF).
std::string TypedText(size_t n) {
  std::string t = DrawText(n);
  for (char& c : t)
    if (c == '\r') c = '\n';
  return t;
}

// What a user does to one row, and what the record must hold afterwards.
struct Edit {
  std::string typed;  // Windows-1252, for text, Integer and Float rows
  bool toggle = false;
};

// The records of the saved file at `path`, field by field.
std::vector<std::vector<std::vector<uint8_t>>> SavedRecords(const QString& path, size_t fields) {
  CorvalinPDB db;
  std::vector<std::vector<std::vector<uint8_t>>> records;
  if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) return records;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) records.push_back(StoredRecord(db, i, fields));
  return records;
}

// The drawn database saved as `name` in the scene's folder; its path.
QString SaveDrawn(Fixture& x, EditorScene& scene, const char* name) {
  const QString path = scene.scripted.Path(QString::fromLatin1(name) + QStringLiteral(".PDB"));
  QFile::remove(path);
  x.db.SetName(name);
  x.db.SetFilePath(QFile::encodeName(path).constData());
  return x.db.Save().ok ? path : QString();
}

// Draws the edits of one record: for each text, Integer or Check-Box field, none or one.
std::map<int, Edit> DrawEdits(const Fixture& x) {
  std::map<int, Edit> edits;
  for (size_t j = 0; j < x.fields.size(); ++j) {
    const int type = x.fields[j].type;
    if (!*rc::gen::arbitrary<bool>()) continue;
    Edit e;
    if (type == kFieldText || type == kFieldNote) {
      const size_t limit = type == kFieldNote ? static_cast<size_t>(kNoteMemoLength)
                                              : static_cast<size_t>(x.fields[j].length);
      e.typed = TypedText(*rc::gen::element<size_t>(0, limit > 0 ? limit - 1 : 0, limit, limit + 1, limit + 50));
    } else if (type == kFieldInteger) {
      e.typed = std::to_string(*rc::gen::inRange(-100000, 100000));
    } else if (type == kFieldCheckBox) {
      e.toggle = true;
    } else {
      continue;
    }
    edits[static_cast<int>(j)] = e;
  }
  return edits;
}

// Holds the saved record to the rule: untouched values as before, byte for byte; an edited text as
// typed (as far as its control took it), cut to its field with one message each.
void CheckSaved(const Fixture& x, const std::vector<std::vector<uint8_t>>& before,
                const std::vector<std::vector<uint8_t>>& after, const std::map<int, Edit>& edits,
                const std::map<int, std::string>& shownBeforeEdit, const std::vector<ShownMessage>& shown) {
  size_t cuts = 0;
  for (size_t j = 0; j < x.fields.size(); ++j) {
    const int f = static_cast<int>(j);
    const auto edit = edits.find(f);
    if (edit == edits.end()) {
      RC_ASSERT(after[j] == before[j]);
      continue;
    }
    const int type = x.fields[j].type;
    if (type != kFieldText && type != kFieldNote) continue;
    // The control takes what the field holds, or the whole stored value it showed.
    const size_t fieldLimit = type == kFieldNote ? kNoteMemoLength : static_cast<size_t>(x.fields[j].length);
    const size_t controlLimit = std::max(fieldLimit, shownBeforeEdit.at(f).size());
    const std::string inControl = edit->second.typed.substr(0, controlLimit);
    if (WithLf(inControl) == WithLf(shownBeforeEdit.at(f))) {
      RC_ASSERT(after[j] == before[j]);  // typed as it was: left as stored
      continue;
    }
    RC_ASSERT(StoredText(after[j]) == inControl.substr(0, fieldLimit));
    if (inControl.size() > fieldLimit) ++cuts;
  }
  size_t cutMessages = 0;
  for (const ShownMessage& m : shown)
    if (m.caption == QStringLiteral("Value Cut")) ++cutMessages;
  RC_ASSERT(cutMessages == cuts);
}

// The desktop's record editor: Edit Record, some rows typed into (or none), OK, Save.
RC_GTEST_PROP(DesktopRecordWriters, EditRecordKeepsWhatTheUserLeftAlone, ()) {
  Fixture x;
  DrawDatabase(x);
  EditorScene scene;
  const QString path = SaveDrawn(x, scene, "Drawn");
  RC_ASSERT(!path.isEmpty());
  const auto before = SavedRecords(path, x.fields.size());
  const int record = *rc::gen::inRange<int>(0, static_cast<int>(before.size()));
  const std::map<int, Edit> edits = DrawEdits(x);

  TDBListView* w = scene.Open(path);
  RC_ASSERT(w != nullptr);
  TEditRecord* e = scene.Edit(w, record + 1);
  RC_ASSERT(e != nullptr);
  std::map<int, std::string> shownBeforeEdit;
  for (int r = 0; r < TEditRecord::kRowCount; ++r) {
    const FieldRow& row = e->Row(r);
    if (row.field < 0) continue;
    if (row.memo) shownBeforeEdit[row.field] = ToCp1252(row.memo->toPlainText());
    const auto edit = edits.find(row.field);
    if (edit == edits.end()) continue;
    if (row.memo) row.memo->setPlainText(FromCp1252(edit->second.typed));
    else if (row.edit) row.edit->setText(FromCp1252(edit->second.typed));
    else if (row.checkBox) row.checkBox->setChecked(!row.checkBox->isChecked());
  }
  scene.scripted.messages.expected.clear();
  e->OKButtonClick();
  scene.Settle();
  RC_ASSERT(w->Database()->Save().ok);
  const auto after = SavedRecords(path, x.fields.size());
  RC_ASSERT(after.size() == before.size());
  for (size_t i = 0; i < before.size(); ++i)
    if (static_cast<int>(i) != record) RC_ASSERT(after[i] == before[i]);
  CheckSaved(x, before[static_cast<size_t>(record)], after[static_cast<size_t>(record)], edits, shownBeforeEdit,
             scene.scripted.messages.shown);
}

// The designed-form window: a form with an entry (or a check box) for each field.
RC_GTEST_PROP(DesktopRecordWriters, DesignedFormKeepsWhatTheUserLeftAlone, ()) {
  using namespace form_fixtures;
  Fixture x;
  DrawDatabase(x);
  EditorScene scene;
  const QString path = SaveDrawn(x, scene, "DrawnForm");
  RC_ASSERT(!path.isEmpty());
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Drawn");
  form.startDesktopEdit = 1;
  std::map<int, int> itemOfField;
  for (size_t j = 0; j < x.fields.size(); ++j) {
    const int type = x.fields[j].type;
    const int id = 2000 + static_cast<int>(j);
    const int top = 1 + 12 * static_cast<int>(j);
    if (type == kFieldText || type == kFieldNote || type == kFieldInteger || type == kFieldFloat)
      AddItem(form, MakeItem(kItemTextEntry, id, 1, top, 150, 11, static_cast<int>(j)));
    else if (type == kFieldCheckBox)
      AddItem(form, MakeItem(kItemCheckBox, id, 1, top, 150, 11, static_cast<int>(j)));
    else
      continue;
    itemOfField[static_cast<int>(j)] = id;
  }
  RC_ASSERT(SaveForms(forms, QFile::encodeName(path).toStdString(), "DrawnForm"));
  const auto before = SavedRecords(path, x.fields.size());
  const int record = *rc::gen::inRange<int>(0, static_cast<int>(before.size()));
  std::map<int, Edit> edits = DrawEdits(x);
  for (auto it = edits.begin(); it != edits.end();) it = itemOfField.count(it->first) ? std::next(it) : edits.erase(it);

  TDBListView* w = scene.Open(path);
  RC_ASSERT(w != nullptr);
  TFormLoadForm* f = scene.Show(w, record + 1);
  RC_ASSERT(f != nullptr);
  std::map<int, std::string> shownBeforeEdit;
  for (const auto& [field, id] : itemOfField) {
    QWidget* control = f->ControlOfItem(id);
    RC_ASSERT(control != nullptr);
    auto* entry = qobject_cast<QPlainTextEdit*>(control);
    if (entry) shownBeforeEdit[field] = ToCp1252(entry->toPlainText());
    const auto edit = edits.find(field);
    if (edit == edits.end()) continue;
    if (entry) entry->setPlainText(FromCp1252(edit->second.typed));
    else if (auto* box = qobject_cast<QCheckBox*>(control)) box->setChecked(!box->isChecked());
  }
  scene.scripted.messages.expected.clear();
  f->OKClick();
  scene.Settle();
  RC_ASSERT(w->Database()->Save().ok);
  const auto after = SavedRecords(path, x.fields.size());
  RC_ASSERT(after.size() == before.size());
  CheckSaved(x, before[static_cast<size_t>(record)], after[static_cast<size_t>(record)], edits, shownBeforeEdit,
             scene.scripted.messages.shown);
}

}  // namespace

int main(int argc, char** argv) {
  // A few dozen windows per property: the generated cases stay fast (RC_PARAMS given outside wins).
  setenv("RC_PARAMS", "max_success=25", 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
