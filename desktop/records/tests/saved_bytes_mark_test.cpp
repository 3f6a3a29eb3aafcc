// "Marked exactly when the saved bytes differ", held by the database window's commands and dialog
// answers drawn at random on the sample database in a scratch folder: Sorting (OK with the keys it
// showed or others, Cancel), Find (Go with the text and options already stored or others, Cancel, Find
// Again), Filters (OK with nothing or a row changed, Disable), Database Properties (OK with nothing or
// something changed, Cancel) and switching views. After each step the database's mark is compared
// with what a save writes: the bytes a save would write (SaveInto) against those of the last save.
//
// What a save always rewrites is left out of the comparison: the header's modification date (the
// moment of each save). The list's own place (the record or row last shown and the column the last
// search matched in) is no change of the database and never marks; it is saved with the next change,
// so the comparison holds it at the value of the file.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <rapidcheck.h>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "database_files.h"
#include "database_layout.h"
#include "database_properties.h"
#include "db_list_view.h"
#include "design_dialogs.h"
#include "field_list_forms.h"
#include "field_values.h"
#include "file_system.h"
#include "filters_form.h"
#include "main_window.h"
#include "record_actions.h"
#include "sample_database.h"
#include "scripted_services.h"
#include "sort_find_forms.h"
#include "stub_neighbours.h"
#include "view_forms.h"

using namespace corvalin;

namespace {

constexpr int kSampleFields = 8;
// Bytes 40-43 of the file: the header's modification date, set by every save.
constexpr size_t kModificationDateAt = 40;

// A file in memory: what SaveInto writes.
class MemoryFile : public WritableFile {
 public:
  int Append(const void* data, size_t n) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    written.insert(written.end(), bytes, bytes + n);
    return 0;
  }
  int Sync() override { return 0; }
  int Close() override { return 0; }
  std::vector<uint8_t> written;
};

// Database Properties answered by script: `change` edits the hub's copy, then OK (or Cancel).
class ScriptedProperties : public StubDesignDialogs {
 public:
  int RunDBProperties(TDatabaseListView&, CorvalinPDB*, DbInfoRecord& info, bool) override {
    if (change) change(info);
    return answer;
  }
  std::function<void(DbInfoRecord&)> change;
  int answer = kModalOk;
};

// Message boxes answered as the step says: a question Yes or No, any other box its default.
class AnsweringMessages : public MessageService {
 public:
  using MessageService::Show;
  int Show(const QString& text, const QString&, DesktopIcon, DesktopButtons buttons, DesktopQuestion question) override {
    shown << text;
    if (buttons == DesktopButtons::YesNo || buttons == DesktopButtons::YesNoCancel) return yes ? kAnswerYes : kAnswerNo;
    return DefaultAnswer(buttons, question);
  }
  bool yes = true;
  QStringList shown;
};

// Popup menus answered with the item of the given objectName ("" chooses nothing).
class PickingMenus : public PopupMenuService {
 public:
  QAction* Exec(QMenu& menu, const QPoint&) override {
    for (QAction* a : menu.actions())
      if (a->objectName() == choice && a->isEnabled()) return a;
    return nullptr;
  }
  QString choice;
};

struct Desk {
  Desk() : hub(stubs.Neighbours()), files(stubs.Neighbours()), actions(stubs.Neighbours()) {
    scripted.services.menus = &menus;
    scripted.services.messages = &answers;
    stubs.Neighbours().design = &properties;
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    actions.Attach(*main);
  }
  ~Desk() {
    ForgetUnsavedChanges(*main);
    main.reset();
  }
  TDBListView* Open() {
    const QString path = scripted.Path(QStringLiteral("Sample.PDB"));
    CreateSampleDatabase(QFile::encodeName(path).constData(), kSampleStoredLayout);
    if (files.OpenDatabaseFile(*main, path, 0) != 1) return nullptr;
    return DatabaseFiles::DatabaseWindow(*main, 0);
  }

  ScriptedDesktop scripted;
  PickingMenus menus;
  AnsweringMessages answers;
  StubNeighbours stubs;
  ScriptedProperties properties;
  DesignPartDialogs hub;  // the Database Properties dialog itself
  DatabaseFiles files;
  RecordActions actions;
  std::unique_ptr<TDatabaseListView> main;
};

// What a save of `db` writes, with the list's place held at the file's (`position`, `column`) and the
// modification date left out. The save clears the mark; the place is put back as it was.
std::vector<uint8_t> SavedBytes(CorvalinPDB& db, uint32_t position, uint8_t column, std::string& why) {
  const uint32_t shownPosition = db.GetInfo().lastPosition;
  const uint8_t shownColumn = db.GetInfo().lastFindField;
  db.Layout().RememberPosition(position);
  db.Layout().RememberFoundColumn(column);
  MemoryFile file;
  const DatabaseResult saved = db.SaveInto(file);
  if (!saved.ok) why = saved.message;
  db.Layout().RememberPosition(shownPosition);
  db.Layout().RememberFoundColumn(shownColumn);
  if (file.written.size() >= kModificationDateAt + 4) std::memset(&file.written[kModificationDateAt], 0, 4);
  return file.written;
}

// Steps seen over all cases, by whether they marked: each kind of answer must have been met both ways
// somewhere, or the property held nothing.
int markedSteps = 0;
int unmarkedSteps = 0;

// A number drawn evenly from [low, high) whatever the case's size (a drawn range grows with the size).
int Pick(int low, int high) { return *rc::gen::resize(100, rc::gen::inRange(low, high)); }

// One step drawn: a command or a dialog's answer; its words for the log of a failing case.
std::string Step(Desk& d, TDBListView* w) {
  CorvalinPDB* db = w->Database();
  const int kind = Pick(0, 22);
  switch (kind) {
    case 0:
    case 1:
    case 2: {  // Sorting: OK as shown, OK with keys drawn, Cancel with keys drawn
      std::array<std::pair<int, int>, 3> keys{};
      for (auto& k : keys) k = {Pick(-1, kSampleFields), Pick(0, 2)};
      d.scripted.dialogs.Expect(QStringLiteral("TSortingForm"), [kind, keys](QDialog& dialog) {
        auto& form = static_cast<TSortingForm&>(dialog);
        if (kind != 0)
          for (int k = 0; k < 3; ++k) form.SetKey(k, keys[k].first, keys[k].second);
        if (kind == 2) form.CancelClick();
        else form.OKClick();
      });
      w->SortingButtonClick();
      std::string words = kind == 0 ? "Sorting OK as shown" : kind == 1 ? "Sorting OK" : "Sorting Cancel";
      if (kind != 0)
        for (auto& k : keys) words += " " + std::to_string(k.first) + "/" + std::to_string(k.second);
      return words;
    }
    case 3:
    case 4: {  // Find: Go with the stored text and options or others drawn, Cancel
      const bool keep = *rc::gen::arbitrary<bool>();
      const int text = Pick(0, 4);
      const bool all = *rc::gen::arbitrary<bool>();
      const int field = Pick(0, kSampleFields);
      const bool caseSensitive = *rc::gen::arbitrary<bool>();
      const bool beginsWith = *rc::gen::arbitrary<bool>();
      static const char* const texts[] = {"A", "treasurer", "zz", "Ada"};
      d.scripted.dialogs.Expect(QStringLiteral("TFindForm"), [=](QDialog& dialog) {
        auto& form = static_cast<TFindForm&>(dialog);
        if (!keep) {
          form.SearchForString->setText(QString::fromLatin1(texts[text]));
          form.SearchAllFields->setChecked(all);
          form.UpdateFieldControls();
          if (!all) form.SearchField->setCurrentIndex(field);
          form.CaseSensitive->setChecked(caseSensitive);
          form.FieldBeginsWith->setChecked(beginsWith);
        }
        if (kind == 4) form.CancelButtonClick();
        else form.GoButtonClick();
      });
      w->FindButtonClick();
      d.scripted.messages.failures.clear();  // "Not Found in Database!" and the like: answered OK
      std::string words = kind == 4 ? "Find Cancel" : "Find Go";
      if (keep) return words + " as stored";
      return words + " \"" + texts[text] + "\"" + (all ? " all fields" : " field " + std::to_string(field)) +
             (caseSensitive ? " case" : "") + (beginsWith ? " begins" : "");
    }
    case 5:
      // With no text stored, Find Again opens the Find dialog: cancelled here.
      if (!db->GetInfo().searchText[0])
        d.scripted.dialogs.Expect(QStringLiteral("TFindForm"), [](QDialog& dialog) {
          static_cast<TFindForm&>(dialog).CancelButtonClick();
        });
      w->FindAgainButtonClick();
      d.scripted.messages.failures.clear();
      return "Find Again";
    case 16:
    case 6:
    case 7: {  // Filters: as shown, with a row's check box clicked or its lower limit typed; OK, Disable, Cancel
      const int row = Pick(0, kFilterRowCount);
      const int answer = Pick(0, 3);
      static const char* const limits[] = {"", "1", "10", "Ada"};
      const int limit = Pick(0, 4);
      d.scripted.dialogs.Expect(QStringLiteral("TFiltersForm"), [=](QDialog& dialog) {
        auto& form = static_cast<TFiltersForm&>(dialog);
        if (kind == 7) form.RowControls[row].Enabled->click();
        if (kind == 16) form.RowControls[row].LowerLimitText->setText(QString::fromLatin1(limits[limit]));
        if (answer == 0) form.OKButtonClick();
        else if (answer == 1) form.DisableButtonClick();
        else form.CancelButtonClick();
      });
      w->FiltersButtonClick();
      d.scripted.messages.failures.clear();
      static const char* const answers[] = {"OK", "Disable", "Cancel"};
      return std::string("Filters ") + (kind == 7 ? "row " + std::to_string(row) + " clicked, " : "") +
             (kind == 16 ? "row " + std::to_string(row) + " lower limit \"" + limits[limit] + "\", " : "") +
             answers[answer];
    }
    case 8:
    case 9: {  // Database Properties: OK with nothing changed, OK with something changed, Cancel
      const int what = Pick(0, 4);
      const bool ok = *rc::gen::arbitrary<bool>();
      d.properties.answer = ok ? kModalOk : kModalCancel;
      d.properties.change = [kind, what](DbInfoRecord& info) {
        if (kind == 8) return;
        if (what == 0) std::snprintf(info.author, sizeof info.author, "%s", "Someone");
        if (what == 1) info.globalFind = info.globalFind ? 0 : 1;
        if (what == 2) info.fields[0].width += 1;
        if (what == 3) info.sortKeys[0] = SortKey{1, 1};
      };
      d.files.FileDBPropertiesExecute(*d.main);
      d.scripted.messages.failures.clear();
      static const char* const changes[] = {"author", "global find", "width of field 1", "sort key 1"};
      return std::string("Database Properties ") + (ok ? "OK" : "Cancel") +
             (kind == 8 ? " as shown" : std::string(" with ") + changes[what] + " changed");
    }
    case 10:
    case 11: {
      const int views = static_cast<int>(db->GetInfo().viewCount);
      const int n = views > 0 ? Pick(0, views) : 0;
      w->SelectView(n);
      return "View " + std::to_string(n);
    }
    case 19:
    case 20: {  // the Database Properties dialog itself: its buttons' dialogs OK as shown, or the author typed
      const int inside = Pick(0, 6);
      d.scripted.dialogs.Expect(QStringLiteral("TDBProperties"), [&d, inside](QDialog& shown) {
        auto& hub = static_cast<TDBProperties&>(shown);
        if (inside == 1 || inside == 5) {
          d.scripted.dialogs.Expect(QStringLiteral("TGeneralSettingsForm"),
                                    [](QDialog& e) { static_cast<TGeneralSettingsForm&>(e).OKButtonClick(); });
          hub.GeneralSettingsButtonClick();
        } else if (inside == 2) {
          d.scripted.dialogs.Expect(QStringLiteral("TEditFieldsForm"),
                                    [](QDialog& e) { static_cast<TEditFieldsForm&>(e).OKButtonClick(); });
          hub.FieldsSetupButtonClick();
        } else if (inside == 3 || inside == 4) {
          d.scripted.dialogs.Expect(QStringLiteral("TAuthorForm"), [inside](QDialog& e) {
            auto& author = static_cast<TAuthorForm&>(e);
            if (inside == 4) author.Author->setText(QStringLiteral("Kim"));
            author.OKButtonClick();
          });
          hub.AuthorButtonClick();
        }
        if (inside == 5) hub.CancelClick();
        else hub.OKButtonClick();
      });
      d.stubs.Neighbours().design = &d.hub;
      d.files.FileDBPropertiesExecute(*d.main);
      d.stubs.Neighbours().design = &d.properties;
      d.scripted.messages.failures.clear();
      static const char* const insides[] = {"OK", "General Settings OK, OK", "Fields Setup OK, OK", "Author OK, OK",
                                            "Author \"Kim\", OK", "General Settings OK, Cancel"};
      return std::string("Database Properties dialog: ") + insides[inside];
    }
    case 21: {  // a record deleted from the row popup, its questions answered Yes or No
      const uint32_t count = db->GetRecordCount();
      if (count == 0) return "no record to delete";
      const uint32_t record = static_cast<uint32_t>(Pick(0, static_cast<int>(count)));
      d.answers.yes = Pick(0, 2) == 1;
      w->DeleteRecordAt(record);
      return "record " + std::to_string(record) + " deleted, answered " + (d.answers.yes ? "Yes" : "No");
    }
    case 17: {  // the views list of the window
      auto* list = w->findChild<QComboBox*>(QStringLiteral("ViewsList"));
      if (!list || list->count() == 0) return "no views list";
      const int n = Pick(0, list->count());
      // Past the views, the entry that opens the views dialog: OK as shown, or after editing or copying
      // the first view (its editor OK as shown).
      const bool dialog = n >= static_cast<int>(db->GetInfo().viewCount);
      const int inside = Pick(0, 3);
      if (dialog)
        d.scripted.dialogs.Expect(QStringLiteral("TSelectView"), [&d, inside](QDialog& shown) {
          auto& views = static_cast<TSelectView&>(shown);
          if (inside > 0) {
            d.scripted.dialogs.Expect(QStringLiteral("TEditViewForm"),
                                      [](QDialog& e) { static_cast<TEditViewForm&>(e).OKClick(); });
            views.ViewList->setCurrentRow(0);
            if (inside == 1) views.EditClick();
            else views.CopyClick();
          }
          views.OKClick();
        });
      list->setCurrentIndex(n);
      w->ViewsListChange(n);
      static const char* const insides[] = {"OK", "Edit first view, OK, OK", "Copy first view, OK, OK"};
      return "views list entry " + std::to_string(n) + (dialog ? std::string(": views dialog ") + insides[inside] : "");
    }
    case 18: {  // the quick search
      auto* edit = w->findChild<QLineEdit*>(QStringLiteral("QuickSearch"));
      if (!edit) return "no quick search";
      static const char* const texts[] = {"", "A", "Mi", "zz"};
      const int text = Pick(0, 4);
      edit->setText(QString::fromLatin1(texts[text]));
      w->QuickSearchChange();
      return std::string("quick search \"") + texts[text] + "\"";
    }
    case 12: {  // a column dragged to its own width (or one pixel more: the same stored width) or another
      const int columns = w->ListModel()->columnCount();
      if (columns == 0) return "no column to size";
      const int column = Pick(0, columns);
      const int field = w->FieldOfColumn(column);
      const int same = field >= 0 ? db->GetInfo().fields[field].width * 2 : 0;
      const int choice = Pick(0, 3);
      const int pixels = choice == 0 ? same : choice == 1 ? same + 1 : Pick(0, 400);
      w->GridEndColumnSize(column, pixels);
      return "column " + std::to_string(column) + " sized to " + std::to_string(pixels) + " pixels (stored " +
             std::to_string(same / 2) + ")";
    }
    case 13: {  // the header's popup: Sort Forward, Sort Reverse, Hide Field
      const int columns = w->ListModel()->columnCount();
      if (columns == 0) return "no column";
      const int column = Pick(0, columns);
      static const char* const choices[] = {"SortForward", "SortReverse", "HideField"};
      const char* choice = choices[Pick(0, 3)];
      d.menus.choice = QString::fromLatin1(choice);
      w->HeaderPopupMenu(column, QPoint());
      d.menus.choice.clear();
      d.scripted.messages.failures.clear();
      return std::string("header of column ") + std::to_string(column) + ": " + choice;
    }
    case 14:
    case 15: {  // a record written back as the editor's OK writes it: as it was, or with its name changed
      const uint32_t count = db->GetRecordCount();
      if (count == 0) return "no record";
      uint32_t index = static_cast<uint32_t>(Pick(0, static_cast<int>(count)));
      const bool resort = *rc::gen::arbitrary<bool>();
      const bool stamp = *rc::gen::arbitrary<bool>();
      std::vector<uint8_t> buffer(db->FullRecordSize());
      RC_ASSERT(db->ExpandRecord(index, buffer.data()) != 0);
      if (kind == 15) RC_ASSERT(SetFieldFromText(*db, 0, "Zoe Zeller", nullptr, buffer.data()) != 0);
      const uint32_t record = index;
      RC_ASSERT(PutRecordKeepingValues(*db, &index, buffer.data(), resort ? 1 : 0, stamp ? 1 : 0) == 1);
      w->Refresh();
      return "record " + std::to_string(record) + (kind == 15 ? " renamed" : " as it was") + (resort ? ", resorted" : "") +
             (stamp ? ", stamped" : "");
    }
  }
  return "nothing";
}

}  // namespace

class SavedBytesMarkTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // Few cases, each a window on a new copy: a few seconds in all.
    if (qEnvironmentVariableIsEmpty("RC_PARAMS")) qputenv("RC_PARAMS", "max_success=60 seed=1357");
  }

  // Two saves with nothing between write the same bytes but for the date: the comparison's base.
  void ASaveWithNothingBetweenWritesTheSameBytes() {
    Desk d;
    TDBListView* w = d.Open();
    QVERIFY(w);
    CorvalinPDB& db = *w->Database();
    std::string why;
    const uint32_t position = db.GetInfo().lastPosition;
    const uint8_t column = db.GetInfo().lastFindField;
    const std::vector<uint8_t> first = SavedBytes(db, position, column, why);
    QVERIFY2(why.empty(), why.c_str());
    QCOMPARE(db.IsModified(), 0);
    QTest::qWait(1100);  // another second: the date differs
    const std::vector<uint8_t> second = SavedBytes(db, position, column, why);
    QVERIFY(first == second);
    // The file as opened is what the first save wrote.
    QFile file(d.scripted.Path(QStringLiteral("Sample.PDB")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    std::memset(bytes.data() + kModificationDateAt, 0, 4);
    QVERIFY(std::vector<uint8_t>(bytes.begin(), bytes.end()) == first);
  }

  // The answers named when the window asked to save an unchanged database, and a change of each kind,
  // one by one on a new copy: marked exactly when a save writes other bytes.
  void EachAnswerMarksOnlyAChange() {
    using Act = std::function<void(Desk&, TDBListView*)>;
    const auto sortOk = [](std::function<void(TSortingForm&)> set) -> Act {
      return [set](Desk& d, TDBListView* w) {
        d.scripted.dialogs.Expect(QStringLiteral("TSortingForm"), [set](QDialog& dialog) {
          auto& form = static_cast<TSortingForm&>(dialog);
          if (set) set(form);
          form.OKClick();
        });
        w->SortingButtonClick();
      };
    };
    const auto findGo = [](const char* text) -> Act {
      return [text](Desk& d, TDBListView* w) {
        d.scripted.dialogs.Expect(QStringLiteral("TFindForm"), [text](QDialog& dialog) {
          auto& form = static_cast<TFindForm&>(dialog);
          if (text) form.SearchForString->setText(QString::fromLatin1(text));
          form.GoButtonClick();
        });
        w->FindButtonClick();
        d.scripted.messages.failures.clear();
      };
    };
    const auto properties = [](std::function<void(DbInfoRecord&)> change) -> Act {
      return [change](Desk& d, TDBListView*) {
        d.properties.change = change;
        d.properties.answer = kModalOk;
        d.files.FileDBPropertiesExecute(*d.main);
      };
    };
    const auto putRecord = [](const char* name) -> Act {
      return [name](Desk&, TDBListView* w) {
        CorvalinPDB& db = *w->Database();
        std::vector<uint8_t> buffer(db.FullRecordSize());
        uint32_t index = 0;
        QVERIFY(db.ExpandRecord(index, buffer.data()));
        if (name) QVERIFY(SetFieldFromText(db, 0, name, nullptr, buffer.data()));
        QVERIFY(PutRecordKeepingValues(db, &index, buffer.data(), 1, 0));
      };
    };
    const struct {
      const char* name;
      std::vector<Act> steps;  // the first ones set the scene (saved before the last one)
      bool marks;
    } cases[] = {
        {"Database Properties OK as shown", {properties(nullptr)}, false},
        {"Database Properties OK with the author changed",
         {properties([](DbInfoRecord& info) { std::snprintf(info.author, sizeof info.author, "%s", "Someone"); })}, true},
        {"Sorting OK as shown (the records in its order)", {sortOk(nullptr), sortOk(nullptr)}, false},
        {"Sorting OK by another field", {sortOk([](TSortingForm& f) { f.SetKey(0, 2, 0); })}, true},
        {"Find with the text already stored", {findGo("Ada"), findGo(nullptr)}, false},
        {"Find with another text", {findGo("Ada"), findGo("Mila")}, true},
        {"a record written back as it is stored", {putRecord("Zoe"), putRecord(nullptr)}, false},
        {"a record written back with another name", {putRecord(nullptr), putRecord("Zoe")}, true},
    };
    for (const auto& c : cases) {
      Desk d;
      TDBListView* w = d.Open();
      QVERIFY(w);
      CorvalinPDB& db = *w->Database();
      const uint32_t position = db.GetInfo().lastPosition;
      const uint8_t column = db.GetInfo().lastFindField;
      std::string why;
      for (size_t k = 0; k + 1 < c.steps.size(); ++k) c.steps[k](d, w);
      const std::vector<uint8_t> before = SavedBytes(db, position, column, why);
      c.steps.back()(d, w);
      const bool marked = db.IsModified() != 0;
      const bool differs = SavedBytes(db, position, column, why) != before;
      QVERIFY2(why.empty(), why.c_str());
      QVERIFY2(marked == c.marks && differs == c.marks,
               qPrintable(QStringLiteral("%1: marked %2, other bytes %3").arg(QLatin1String(c.name)).arg(marked).arg(differs)));
      d.scripted.Verify();
    }
  }

  // Sequences of commands that come back to where they started, done by the window's own controls with
  // no save between: the views list A > B > A, a filter row turned on and off in the Filters dialog, a
  // column sized and sized back, sorted by another field and back. Marked while the database differs
  // from its file, and unmarked once it holds the file's bytes again: the status bar and File > Save
  // follow.
  void ASequenceThatComesBackLeavesNoMark() {
    using Act = std::function<void(Desk&, TDBListView*)>;
    const auto view = [](int n) -> Act {
      return [n](Desk&, TDBListView* w) {
        auto* list = w->findChild<QComboBox*>(QStringLiteral("ViewsList"));
        QVERIFY(list && list->count() > n);
        list->setCurrentIndex(n);
        w->ViewsListChange(n);
      };
    };
    const auto filterRowClicked = [](Desk& d, TDBListView* w) {
      d.scripted.dialogs.Expect(QStringLiteral("TFiltersForm"), [](QDialog& dialog) {
        auto& form = static_cast<TFiltersForm&>(dialog);
        form.RowControls[0].Enabled->click();
        form.OKButtonClick();
      });
      w->FiltersButtonClick();
      d.scripted.messages.failures.clear();
    };
    // Column 0 sized to 300 pixels, or back to twice its stored width as the file holds it (the grid
    // shows twice the stored width).
    int storedWidth = 0;
    const Act widthChanged = [](Desk&, TDBListView* w) { w->GridEndColumnSize(0, 300); };
    const Act widthBack = [&storedWidth](Desk&, TDBListView* w) { w->GridEndColumnSize(0, storedWidth * 2); };
    const auto sortBy = [](int field) -> Act {
      return [field](Desk& d, TDBListView* w) {
        d.scripted.dialogs.Expect(QStringLiteral("TSortingForm"), [field](QDialog& dialog) {
          auto& form = static_cast<TSortingForm&>(dialog);
          form.SetKey(0, field, 1);
          form.SetKey(1, -1, 1);
          form.SetKey(2, -1, 1);
          form.OKClick();
        });
        w->SortingButtonClick();
      };
    };
    const struct {
      const char* name;
      std::vector<Act> there;  // each leaves the database changed
      std::vector<Act> back;   // the last one brings it back
    } cases[] = {
        {"views A > B > A", {view(1)}, {view(0)}},
        {"views A > B > B > A", {view(1), view(1)}, {view(0)}},
        {"a filter row on and off", {filterRowClicked}, {filterRowClicked}},
        {"a column sized and sized back", {widthChanged}, {widthBack}},
        {"sorted by another field and back", {sortBy(2)}, {sortBy(0)}},
    };
    for (const auto& c : cases) {
      Desk d;
      TDBListView* w = d.Open();
      QVERIFY(w);
      CorvalinPDB& db = *w->Database();
      // A second view, sorted the other way by another field, saved with the file; view A in force.
      ViewDefinition b = db.GetInfo().views[0];
      std::snprintf(b.name, sizeof b.name, "%s", "By Group");
      b.sortKeys[0] = SortKey{2, 0};
      b.filterRows[0].enabled = 1;
      b.filterRows[0].field = 0;
      std::snprintf(b.filterRows[0].text1, sizeof b.filterRows[0].text1, "%s", "B");
      std::snprintf(b.filterRows[0].text2, sizeof b.filterRows[0].text2, "%s", "zzz");
      db.Layout().AddView(b);
      view(0)(d, w);
      QVERIFY(db.Save().ok);
      w->Refresh();
      w->FillViewsList();
      const QString name = QLatin1String(c.name);
      QVERIFY2(db.IsModified() == 0, qPrintable(name));
      QFile file(d.scripted.Path(QStringLiteral("Sample.PDB")));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QByteArray opened = file.readAll();
      std::memset(opened.data() + kModificationDateAt, 0, 4);
      const uint32_t position = db.GetInfo().lastPosition;
      const uint8_t column = db.GetInfo().lastFindField;
      const int field = w->FieldOfColumn(0);
      QVERIFY(field >= 0);
      storedWidth = db.GetInfo().fields[field].width;
      for (const Act& step : c.there) step(d, w);
      QVERIFY2(db.IsModified() == 1, qPrintable(name + QStringLiteral(": not marked once changed")));
      QCOMPARE(w->StatusText(1), QStringLiteral("Modified"));
      QVERIFY(d.main->Action(QStringLiteral("FileSave"))->isEnabled());
      for (const Act& step : c.back) step(d, w);
      QVERIFY2(db.IsModified() == 0, qPrintable(name + QStringLiteral(": still marked after coming back")));
      QCOMPARE(w->StatusText(1), QString());
      QVERIFY(!d.main->Action(QStringLiteral("FileSave"))->isEnabled());
      std::string why;
      const std::vector<uint8_t> now = SavedBytes(db, position, column, why);
      QVERIFY2(why.empty(), why.c_str());
      QVERIFY2(now == std::vector<uint8_t>(opened.begin(), opened.end()),
               qPrintable(name + QStringLiteral(": a save writes other bytes than the file holds")));
      d.scripted.Verify();
    }
  }

  void MarkedExactlyWhenTheSavedBytesDiffer() {
    const bool held = rc::check("marked exactly when the saved bytes differ", [] {
      Desk d;
      TDBListView* w = d.Open();
      RC_ASSERT(w != nullptr);
      CorvalinPDB& db = *w->Database();
      const uint32_t position = db.GetInfo().lastPosition;
      const uint8_t column = db.GetInfo().lastFindField;
      std::string why;
      std::vector<uint8_t> last = SavedBytes(db, position, column, why);
      RC_ASSERT(why.empty());
      const int steps = Pick(1, 9);
      for (int s = 0; s < steps; ++s) {
        const std::string step = Step(d, w);
        RC_LOG() << step << "\n";
        const bool marked = db.IsModified() != 0;
        const std::vector<uint8_t> now = SavedBytes(db, position, column, why);
        RC_ASSERT(why.empty());
        const bool differs = now != last;
        ++(marked ? markedSteps : unmarkedSteps);
        if (marked != differs)
          RC_FAIL(step + (marked ? ": marked, but a save writes the same bytes" : ": not marked, but a save writes other bytes"));
        last = now;
        QStringList left = d.scripted.dialogs.failures;
        for (const auto& e : d.scripted.dialogs.expected) left << e.first;
        d.scripted.dialogs.failures.clear();
        d.scripted.dialogs.expected.clear();
        if (!left.isEmpty()) RC_FAIL(step + ": dialogs " + left.join(QStringLiteral(", ")).toStdString());
      }
    });
    QVERIFY(held);
    qInfo("steps that marked: %d, that did not: %d", markedSteps, unmarkedSteps);
    QVERIFY(markedSteps > 0);
    QVERIFY(unmarkedSteps > 0);
  }
};

QTEST_MAIN(SavedBytesMarkTest)
#include "saved_bytes_mark_test.moc"
