// CorvalinSP driven by keys alone, as on a phone without a touch screen: the whole program in its phone
// window (offscreen), each key going where the phone sends it (the open menu, else the focused control,
// else the window). Screens opened and closed with keys leave the keys working; the pad reaches every
// row of the record editor and every record of the list; menus stay on the phone's screen.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QDateTimeEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

#include <deque>
#include <fstream>
#include <filesystem>
#include <functional>

#include "choose_date_dialog.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "display_text.h"
#include "edit_record_dialog.h"
#include "filter_dialog.h"
#include "form_fixtures.h"
#include "form_view.h"
#include "handheld_program.h"
#include "handheld_test_case.h"
#include "layout_fixtures.h"
#include "qtest_sets.h"
#include "questions.h"
#include "phone_screen.h"
#include "receive_dialog.h"
#include "record_list.h"
#include "sample_database.h"
#include "small_dialogs.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;

namespace {

// The screen sizes the program offers.
const QSize kScreenSizes[] = {QSize(240, 320), QSize(320, 240), QSize(176, 220)};

// The screen on top of the phone: its dialog id, -1 for the database list.
int TopScreen(PhoneScreen& phone) {
  auto* stack = phone.findChild<QStackedWidget*>();
  auto* dialog = stack ? qobject_cast<HandheldDialog*>(stack->currentWidget()) : nullptr;
  return dialog ? dialog->DialogId() : -1;
}

HandheldDialog* TopDialog(PhoneScreen& phone) {
  auto* stack = phone.findChild<QStackedWidget*>();
  return stack ? qobject_cast<HandheldDialog*>(stack->currentWidget()) : nullptr;
}

// Where a key pressed now goes: the open menu, else the focused control, else the active window.
QWidget* KeyTarget() {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
  if (QWidget* focus = QApplication::focusWidget()) return focus;
  return QApplication::activeWindow();
}

// A script of keys and checks, one step per turn of the event loop, so that the screens' own event
// loops run in between (a screen opened by a key waits in its loop while the next steps run).
class KeyScript {
 public:
  using Step = std::function<void()>;
  void Key(int key, const QString& note = {}) {
    steps_.push_back([key, note] {
      QWidget* target = KeyTarget();
      if (!target) {
        QTest::qFail(qPrintable("no control takes the key " + note), __FILE__, __LINE__);
        return;
      }
      QTest::keyClick(target, static_cast<Qt::Key>(key));
    });
  }
  void Keys(int key, int times) {
    for (int k = 0; k < times; ++k) Key(key);
  }
  void Text(const QString& text) {
    for (QChar c : text)
      steps_.push_back([c] {
        if (QWidget* target = KeyTarget()) QTest::keyClicks(target, QString(c));
      });
  }
  // Chooses an item of the open menu by its text with the pad (Down until it is active; Right opens a
  // submenu, Return chooses the last one; an empty name after an item only opens its submenu).
  void Menu(const QStringList& path) {
    for (int k = 0; k < path.size(); ++k) {
      const QString text = path[k];
      const bool last = k + 1 == path.size() || path[k + 1].isEmpty();
      const bool open = k + 1 < path.size() && path[k + 1].isEmpty();
      if (text.isEmpty()) continue;
      steps_.push_back([this, text, last, open] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
          failures_ << "no menu open for " + text;
          return;
        }
        for (int n = 0; n < 40 && (!menu->activeAction() || menu->activeAction()->text() != text); ++n)
          QTest::keyClick(menu, Qt::Key_Down);
        if (!menu->activeAction() || menu->activeAction()->text() != text) {
          failures_ << "no menu item " + text;
          return;
        }
        QTest::keyClick(menu, last && !open ? Qt::Key_Return : Qt::Key_Right);
      });
    }
  }
  void Check(Step step) { steps_.push_back(std::move(step)); }
  // Answers "Save?" when closing a database asks it (after a command that changed the database).
  void AnswerSave(PhoneScreen& phone, bool yes) {
    steps_.push_back([&phone, yes] {
      if (TopScreen(phone) == 0) QTest::keyClick(KeyTarget(), yes ? Qt::Key_F1 : Qt::Key_F2);
    });
  }
  // The screen on top must be `id` (-1 the database list).
  void Expect(PhoneScreen& phone, int id, const QString& what) {
    steps_.push_back([this, &phone, id, what] {
      if (TopScreen(phone) != id)
        failures_ << QString("%1: screen %2 on top, expected %3").arg(what).arg(TopScreen(phone)).arg(id);
    });
  }
  // Runs the steps; afterwards every screen still open is closed (a failed step may leave some).
  QStringList Run(PhoneScreen& phone) {
    failures_.clear();
    done_ = false;
    phone_ = &phone;
    Next();
    // Each step is an event; the wait ends with the last (the timer only ends a hang).
    QEventLoop loop;
    end_ = &loop;
    QTimer::singleShot(std::chrono::minutes(5), &loop, &QEventLoop::quit);
    if (!done_) loop.exec();
    end_ = nullptr;
    if (!done_) failures_ << "the steps did not end";
    return failures_;
  }

 private:
  // The next step, in a timer of its own (a step that opens a screen waits in the screen's loop, where
  // the step after it runs).
  void Next() {
    QTimer::singleShot(0, [this] {
      if (steps_.empty()) {
        // Scripts end on the database list when all went well; what stays open is closed.
        if (TopScreen(*phone_) != -1) failures_ << QString("screen %1 still open").arg(TopScreen(*phone_));
        CloseAll(*phone_);
        done_ = true;
        if (end_) end_->quit();
        return;
      }
      Step step = std::move(steps_.front());
      steps_.pop_front();
      Next();
      if (qEnvironmentVariableIsSet("KEYS_TRACE")) {
        QWidget* t = KeyTarget();
        qDebug() << "top" << TopScreen(*phone_) << "focus" << (t ? t->metaObject()->className() : "-")
                 << (t ? t->objectName() : QString());
      }
      step();
    });
  }
  static void CloseAll(PhoneScreen& phone) {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (HandheldDialog* top = TopDialog(phone)) {
      top->EndDialog(2);
      QTimer::singleShot(0, [&phone] { CloseAll(phone); });
    }
  }
  std::deque<Step> steps_;
  QStringList failures_;
  PhoneScreen* phone_ = nullptr;
  bool done_ = false;
  QEventLoop* end_ = nullptr;
};

// The controls of the screen on top that are cut off at its right edge (or, in a scroll area that does
// not scroll sideways, at the edge of what it shows), and date and time boxes too narrow for their text.
QStringList CutOff(PhoneScreen& phone) {
  QStringList cut;
  HandheldDialog* dialog = TopDialog(phone);
  if (!dialog) return {"no screen"};
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->width() <= 0 || qobject_cast<QScrollBar*>(w) || qobject_cast<QScrollBar*>(w->parentWidget()))
      continue;
    // The area the control must lie in: the nearest scroll area's view, else the screen.
    QWidget* area = dialog;
    for (QWidget* p = w->parentWidget(); p && p != dialog; p = p->parentWidget()) {
      if (auto* scroll = qobject_cast<QAbstractScrollArea*>(p); scroll && scroll->viewport() != w) {
        area = scroll->viewport();
        break;
      }
    }
    if (area == w || area->isAncestorOf(w) == false) continue;
    const int right = w->mapTo(area, QPoint(w->width(), 0)).x();
    const int scrolled = area == dialog ? 0 : -area->findChild<QWidget*>()->x();  // sideways offset, if any
    if (right > area->width() + 1 || scrolled > 0)
      cut << QString("%1 %2 ends at %3 of %4 (min %5)").arg(w->metaObject()->className(), w->objectName()).arg(right).arg(area->width()).arg(w->minimumSizeHint().width());
    if (auto* edit = qobject_cast<QDateTimeEdit*>(w)) {
      if (edit->fontMetrics().horizontalAdvance(edit->text()) + 6 > edit->width())
        cut << QString("%1 shows \"%2\" in %3 dots").arg(edit->objectName(), edit->text()).arg(edit->width());
    }
  }
  return cut;
}

}  // namespace

class HandheldKeysTest : public HandheldTestCase<> {
  Q_OBJECT

 private:
  std::unique_ptr<HandheldProgram> program_;

  PhoneScreen& Phone() { return program_->Phone(); }

  // The program on a device with the sample database, "Spare" (no form: its records open in the record
  // editor) and "People" with a form whose button chooses the date of Due.
  void StartProgram(QSize screen = {240, 320}) {
    fs::create_directories(Docs());
    QVERIFY(CreateSampleDatabase((Docs() / "Sample.PDB").c_str()) == 1);
    QVERIFY(form_fixtures::MakeDatabase((Docs() / "Spare.pdb").string(), "Spare"));
    {  // Spare's records may have alarms
      CorvalinPDB spare;
      QVERIFY(OpenPath(spare, (Docs() / "Spare.pdb").c_str(), 0).ok);
      EditLayout(spare, [&](auto& layout) { layout.alarmSettings[0] = 1; });
      spare.SetModified(1);
      QVERIFY(spare.Save().ok);
    }
    QVERIFY(form_fixtures::MakeChildDatabase((Docs() / "Orders.pdb").string(), (Docs() / "Spare.pdb").string(), {0}));
    fs::create_directories(DeviceRoot() / "My Documents");
    std::ofstream((DeviceRoot() / "My Documents" / "Nowhere.cvl").string()) << "not a record";
    const std::string people = (Docs() / "People.pdb").string();
    QVERIFY(form_fixtures::MakeDatabase(people, "People"));
    FormPDB forms;
    FormRecord& form = form_fixtures::AddForm(forms, 1000, "Dates");
    form.startSmartphoneEdit = 1;
    form.startSmartphoneNew = 1;
    form_fixtures::AddItem(form, form_fixtures::MakeItem(kItemTextEntry, 2000, 40, 20, 80, 12, form_fixtures::kName));
    FormItem pick = form_fixtures::MakeItem(kItemButton, 2010, 40, 40, 60, 12);
    form_fixtures::SetCaption(pick, "Due");
    form_fixtures::SetActions(pick, kActionSelectDate, 0);
    pick.dataField = form_fixtures::kDue;
    form_fixtures::AddItem(form, pick);
    FormItem follow = form_fixtures::MakeItem(kItemButton, 2020, 40, 60, 60, 12);
    form_fixtures::SetCaption(follow, "Orders");
    form_fixtures::SetActions(follow, kActionFollowLink, 0);
    follow.dataField = form_fixtures::kParent;
    form_fixtures::AddItem(form, follow);
    QVERIFY(form_fixtures::SaveForms(forms, people, "People"));

    program_ = std::make_unique<HandheldProgram>(screen, DeviceRoot().string());
    program_->App().Settings().SetSamplesOffered(true);
    std::string error;
    QVERIFY2(program_->Start("", &error), error.c_str());
    Phone().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Phone()));
  }

  // Selects the database `name` in the list with the pad.
  void SelectDatabase(KeyScript& keys, const QString& name) {
    keys.Check([this, name] {
      QTreeWidget* list = program_->List().ListView();
      for (int k = 0; k < list->topLevelItemCount(); ++k)
        if (list->topLevelItem(k)->text(0) == name) list->setCurrentItem(list->topLevelItem(k));
    });
  }

 private slots:
  void init() {
    MakeScratch("hhkeys");
    qputenv("CORVALIN_DEVICE_ROOT", DeviceRoot().string().c_str());
  }
  void cleanup() {
    program_.reset();
    RemoveScratch();
  }

  // Each screen opened and closed with keys only; then a key that must act: Return in the record list
  // opens the record editor (109), which Escape closes again, and Escape closes the list.
  void keysActAfterEveryScreenCloses() {
    StartProgram();
    // A command of the record list's menu, then the keys that close what it opened.
    auto command = [](QStringList path, std::vector<int> close) {
      return [path, close](KeyScript& k) {
        k.Key(Qt::Key_F2);
        k.Menu(path);
        for (int key : close) k.Key(key);
      };
    };
    struct Case {
      const char* name;
      QString database;
      std::function<void(KeyScript&)> openAndClose;
    };
    const Case cases[] = {
        {"Reports, Done, Done", "Sample Contacts", command({"Reports"}, {Qt::Key_F1, Qt::Key_F1})},
        {"Sort, Done", "Sample Contacts", command({"Tools", "Sort"}, {Qt::Key_F1})},
        {"Find, Cancel", "Sample Contacts", command({"Tools", "Find"}, {Qt::Key_F2})},
        {"Preferences, Finish", "Sample Contacts", command({"Tools", "Preferences"}, {Qt::Key_F2})},
        {"Filter, Done", "Sample Contacts", command({"Tools", "Filter"}, {Qt::Key_F1})},
        {"Save, its message", "Sample Contacts", command({"Save"}, {Qt::Key_F1})},
        {"Receive Data, Finish", "Sample Contacts", command({"Beam", "Receive Data"}, {Qt::Key_F2})},
        {"Edit Record, Done", "Spare",
         [](KeyScript& k) {
           k.Key(Qt::Key_Return);
           k.Key(Qt::Key_F1);
         }},
        {"Edit Record, Record Details, Done, Done", "Spare",
         [](KeyScript& k) {
           k.Key(Qt::Key_Return);
           k.Key(Qt::Key_F2);
           k.Menu({"Record Details"});
           k.Key(Qt::Key_F1);
           k.Key(Qt::Key_F1);
         }},
        {"Receive Data, a refused record, OK, Finish", "Sample Contacts",
         [this](KeyScript& k) {
           k.Key(Qt::Key_F2);
           k.Menu({"Beam", "Receive Data"});
           k.Key(Qt::Key_F1);  // Receive in Corvalin: the file is no record
           k.Expect(Phone(), 0, "the message");
           k.Key(Qt::Key_F1);
           k.Expect(Phone(), 162, "back in Receive Data");
           k.Key(Qt::Key_F2);
         }},
        {"Edit Record, follow the link, Back", "Spare",
         [this](KeyScript& k) {
           k.Key(Qt::Key_Return);
           k.Keys(Qt::Key_Down, 11);  // the link field Orders, the last row
           k.Key(Qt::Key_Return);
           k.Expect(Phone(), 106, "the linked records");
           k.Key(Qt::Key_Escape);
           k.Expect(Phone(), 109, "back in the record");
           k.Key(Qt::Key_F1);
         }},
        {"form view, Choose Date, Done", "People",
         [this](KeyScript& k) {
           k.Key(Qt::Key_Return);
           k.Expect(Phone(), 156, "the form view opened");
           k.Key(Qt::Key_End);  // out of the text, then down to the button choosing Due's date
           k.Key(Qt::Key_Down);
           k.Key(Qt::Key_F1);  // Done works the focused item
           k.Expect(Phone(), 157, "Choose Date opened");
           k.Key(Qt::Key_F1);
           k.Expect(Phone(), 156, "Choose Date closed");
           k.Key(Qt::Key_F1);  // the button has the keys again
           k.Expect(Phone(), 157, "Choose Date opened again");
           k.Key(Qt::Key_F1);
           k.Key(Qt::Key_F2);
           k.Menu({"Cancel"});
         }},
    };
    for (const Case& c : cases) {
      KeyScript keys;
      SelectDatabase(keys, c.database);
      keys.Key(Qt::Key_Return);
      keys.Expect(Phone(), 106, QString(c.name) + ", the list opened");
      c.openAndClose(keys);
      keys.Expect(Phone(), 106, QString(c.name) + ", back in the list");
      keys.Key(Qt::Key_Return, c.name);
      keys.Expect(Phone(), c.database == "People" ? 156 : 109, QString(c.name) + ", Return opens the record");
      if (c.database == "People") {  // Back does not close a form
        keys.Key(Qt::Key_F2);
        keys.Menu({"Cancel"});
      } else {
        keys.Key(Qt::Key_F1, c.name);  // Done
      }
      keys.Expect(Phone(), 106, QString(c.name) + ", the record closed");
      keys.Key(Qt::Key_Escape, c.name);
      keys.AnswerSave(Phone(), false);
      keys.Expect(Phone(), -1, QString(c.name) + ", Back closes the list");
      keys.Key(Qt::Key_Down);
      const QStringList failures = keys.Run(Phone());
      QVERIFY2(failures.isEmpty(), qPrintable(QString(c.name) + ": " + failures.join("; ")));
    }
  }

  // A question whose Yes destroys takes No as its default: the action key and Back answer No, Yes is the
  // left soft key; an ordinary question gives the action key Yes. Each row asks through the phone's own
  // question screen and presses one key. Then Delete > All Records, with Return (and Back), keeps every
  // record; only Yes deletes them.
  void destroyingQuestionsAnswerNoToTheActionKey() {
    StartProgram();
    const struct {
      QuestionDefault kind;
      int key;
      bool yes;
    } keyCases[] = {
        {QuestionDefault::No, Qt::Key_Return, false}, {QuestionDefault::No, Qt::Key_Escape, false},
        {QuestionDefault::No, Qt::Key_F2, false},     {QuestionDefault::No, Qt::Key_F1, true},
        {QuestionDefault::Yes, Qt::Key_Return, true}, {QuestionDefault::Yes, Qt::Key_Escape, false},
        {QuestionDefault::Yes, Qt::Key_F1, true},
    };
    QtHandheldServices services(Phone());
    for (const auto& c : keyCases) {
      QTimer::singleShot(0, [this, &c] {
        if (TopScreen(Phone()) == 0) QTest::keyClick(KeyTarget(), static_cast<Qt::Key>(c.key));
      });
      const bool yes = services.AskYesNo("Delete?", "Records deletion is an irreversible operation, still continue?",
                                         MessageIcon::Question, c.kind);
      QVERIFY2(yes == c.yes, qPrintable(QString("default %1, key %2").arg(int(c.kind)).arg(c.key)));
    }

    int before = -1;
    const auto count = [this] {
      CorvalinPDB* db = program_->App().CurrentDatabase();
      return db ? static_cast<int>(db->GetRecordCount()) : -1;
    };
    KeyScript keys;
    SelectDatabase(keys, "Sample Contacts");
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 106, "the list opened");
    keys.Check([&] { before = count(); });
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
      keys.Key(Qt::Key_F2);
      keys.Menu({"Delete", "All Records"});
      keys.Expect(Phone(), 0, "Delete?");
      keys.Key(key);
      keys.Expect(Phone(), 106, "No: back in the list");
      keys.Check([&] {
        if (before <= 0 || count() != before)
          QTest::qFail(qPrintable(QString("records %1, before %2").arg(count()).arg(before)), __FILE__, __LINE__);
      });
    }
    keys.Key(Qt::Key_F2);
    keys.Menu({"Delete", "All Records"});
    keys.Expect(Phone(), 0, "Delete? again");
    keys.Key(Qt::Key_F1);  // Yes
    keys.Check([&] {
      if (TopScreen(Phone()) == 0) QTest::keyClick(KeyTarget(), Qt::Key_F1);  // and the linked records
    });
    keys.Expect(Phone(), 106, "Yes: back in the list");
    keys.Check([&] {
      if (count() != 0) QTest::qFail(qPrintable(QString("%1 records left").arg(count())), __FILE__, __LINE__);
    });
    keys.Key(Qt::Key_Escape);
    keys.AnswerSave(Phone(), false);
    keys.Expect(Phone(), -1, "the database list");
    const QStringList failures = keys.Run(Phone());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
  }

  // Edit Views' Delete asks, naming the view: the action key, Back and the right soft key pressed on the
  // question keep it, and the keys pressed again on the screen (the list has the focus) delete nothing.
  void editViewsDeleteAsksBeforeTheViewGoes() {
    StartProgram();
    int before = -1;
    const auto views = [this] {
      CorvalinPDB* db = program_->App().CurrentDatabase();
      return db ? static_cast<int>(db->GetInfo().viewCount) : -1;
    };
    const auto chooseLastView = [this] {
      auto* list = TopDialog(Phone())->findChild<QListWidget*>("1031");
      if (!list || list->count() < 1) QTest::qFail("no view to delete", __FILE__, __LINE__);
      else list->setCurrentRow(list->count() - 1);
    };
    KeyScript keys;
    SelectDatabase(keys, "Sample Contacts");
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 106, "the list opened");
    keys.Check([&] { before = views(); });
    keys.Key(Qt::Key_F2);
    keys.Menu({"Views", "Edit Views "});
    keys.Expect(Phone(), 124, "Edit Views");
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape), int(Qt::Key_F2)}) {
      keys.Check(chooseLastView);
      keys.Key(Qt::Key_F2);
      keys.Menu({"Delete"});
      keys.Expect(Phone(), 0, "Delete View?");
      keys.Check([this] {
        auto* text = TopDialog(Phone()) ? nullptr : Phone().findChild<QLabel*>("MessageText");
        if (text && !text->text().contains("Delete the view \""))
          QTest::qFail(qPrintable("the question does not name the view: " + text->text()), __FILE__, __LINE__);
      });
      keys.Key(key);
      keys.Expect(Phone(), 124, "No: back in Edit Views");
      keys.Check([&] {
        if (before < 1 || views() != before)
          QTest::qFail(qPrintable(QString("views %1, before %2").arg(views()).arg(before)), __FILE__, __LINE__);
      });
    }
    keys.Key(Qt::Key_Escape);
    keys.Expect(Phone(), 106, "back in the list");
    keys.Check([&] {
      if (views() != before) QTest::qFail("a view went", __FILE__, __LINE__);
    });
    keys.Key(Qt::Key_Escape);
    keys.AnswerSave(Phone(), false);
    keys.Expect(Phone(), -1, "the database list");
    const QStringList failures = keys.Run(Phone());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
  }

  // The action key presses every box's default button: "File Saved" after Save, the ERROR box of a
  // refused record, a question ("Beam?", whose default is Yes) and the beam's failure that follows it
  // close with Return alone, and the keys go on where they were.
  void theActionKeyClosesEveryBox() {
    StartProgram();
    KeyScript keys;
    SelectDatabase(keys, "Sample Contacts");
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 106, "the list opened");
    keys.Key(Qt::Key_F2);
    keys.Menu({"Save"});
    keys.Expect(Phone(), 0, "File Saved");
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 106, "File Saved closed");
    keys.Key(Qt::Key_F2);
    keys.Menu({"Beam", "Receive Data"});
    keys.Key(Qt::Key_F1);  // Receive in Corvalin: the file is no record
    keys.Expect(Phone(), 0, "the refusal");
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 162, "the refusal closed");
    keys.Key(Qt::Key_F2);
    keys.Expect(Phone(), 106, "back in the list");
    keys.Key(Qt::Key_Escape);
    keys.AnswerSave(Phone(), false);
    keys.Expect(Phone(), -1, "the database list");
    keys.Key(Qt::Key_F2);
    keys.Menu({"Beam", "Infrared"});
    keys.Expect(Phone(), 0, "Beam?");
    keys.Key(Qt::Key_Return);  // Yes: no other device is in range
    keys.Expect(Phone(), 0, "the beam's failure");
    keys.Check([this] {
      auto* box = TopDialog(Phone());
      auto* text = box ? box->findChild<QLabel*>("MessageText") : nullptr;
      if (!text || !text->text().startsWith("Device discovery failed."))
        QTest::qFail(qPrintable("not the beam's failure: " + (text ? text->text() : QString())), __FILE__, __LINE__);
    });
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), -1, "the failure closed");
    const QStringList failures = keys.Run(Phone());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
  }

  // A database received over one of the same name asks "Replace?" (dialog 164) starting on Ignore: Return,
  // Space and Back keep the stored database and leave the received file waiting; only Overwrite, reached
  // with the pad and pressed, replaces it. The database list's "Replace?" of a waiting file keeps it too.
  void aReceivedDatabaseKeepsTheStoredOneOnTheActionKey() {
    StartProgram();
    const fs::path stored = Docs() / "Spare.pdb";
    const fs::path received = DeviceRoot() / "My Documents" / "Spare.cvp";
    const auto bytes = [](const fs::path& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string mine = bytes(stored);
    const std::string theirs = bytes(Docs() / "Sample.PDB");
    QVERIFY(!mine.empty() && mine != theirs);
    const struct {
      const char* name;
      std::vector<int> keys;
      bool replaced;
    } cases[] = {
        {"Return", {Qt::Key_Return}, false},
        {"Space", {Qt::Key_Space}, false},
        {"Back", {Qt::Key_Escape}, false},
        {"Up, Up, Return (Overwrite)", {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, true},
    };
    for (const auto& c : cases) {
      fs::copy_file(Docs() / "Sample.PDB", received, fs::copy_options::overwrite_existing);
      KeyScript keys;
      keys.Key(Qt::Key_F2);
      keys.Menu({"Receive Data"});
      keys.Expect(Phone(), 162, "Receive Data");
      keys.Check([this] {
        auto* receive = qobject_cast<ReceiveDataDialog*>(TopDialog(Phone()));
        QListWidget* list = receive ? receive->List() : nullptr;
        for (int k = 0; list && k < list->count(); ++k)
          if (list->item(k)->text() == "Spare.cvp") list->setCurrentRow(k);
      });
      keys.Key(Qt::Key_F1);  // Receive in Corvalin
      keys.Expect(Phone(), 164, QString(c.name) + ": Replace?");
      QString focused, asks;
      keys.Check([&] {
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget())) focused = button->text();
        if (auto* text = TopDialog(Phone())->findChild<QLabel*>("1007")) asks = text->text();
      });
      for (int key : c.keys) keys.Key(key, c.name);
      keys.Check([&] {
        if (TopScreen(Phone()) == 164) QTest::qFail(qPrintable(QString(c.name) + " left Replace? open"), __FILE__, __LINE__);
      });
      keys.Check([this] {
        if (TopScreen(Phone()) == 162) QTest::keyClick(KeyTarget(), Qt::Key_F2);  // Finish
      });
      // Back in the list, a received database still waiting is offered again: "Copy?" (Return: Yes), then
      // the list's own "Replace?", whose Return keeps the stored database and lets the received one go.
      QStringList asked;
      for (int k = 0; k < 2; ++k) {
        keys.Check([this, &asked] {
          if (TopScreen(Phone()) != 0) return;
          asked << TopDialog(Phone())->Caption();
          // Both questions name their file: the received one, then the stored one that would go.
          auto* text = TopDialog(Phone())->findChild<QLabel*>("MessageText");
          if (!text || !text->text().contains(asked.back() == "Copy?" ? "\"Spare\"" : "\"Spare.pdb\""))
            QTest::qFail(qPrintable("the question does not name its file: " + (text ? text->text() : QString())),
                         __FILE__, __LINE__);
          QTest::keyClick(KeyTarget(), Qt::Key_Return);
        });
      }
      keys.Expect(Phone(), -1, QString(c.name) + ": the database list");
      const QStringList failures = keys.Run(Phone());
      QVERIFY2(failures.isEmpty(), qPrintable(QString(c.name) + ": " + failures.join("; ")));
      QCOMPARE(focused, QString("Ignore"));
      QVERIFY2(asks.endsWith("\"Spare.pdb\" is the stored file."), qPrintable(asks));
      QVERIFY2(bytes(stored) == (c.replaced ? theirs : mine), c.name);
      QVERIFY2(!fs::exists(received), c.name);
      QCOMPARE(asked, c.replaced ? QStringList() : QStringList({"Copy?", "Replace?"}));
    }
  }

  // Save As over a file of that name asks "Replace?" naming the file: the action key, Back and the right
  // soft key pressed on the phone's question keep the file and leave Save As open with the name typed;
  // only the left soft key (Yes) writes over it.
  void saveAsKeepsAnExistingFileOnTheActionKey() {
    // "Exporter": a form whose one button exports the record in work to a text file.
    fs::create_directories(Docs());
    const std::string exporter = (Docs() / "Exporter.pdb").string();
    QVERIFY(form_fixtures::MakeDatabase(exporter, "Exporter"));
    FormPDB forms;
    FormRecord& form = form_fixtures::AddForm(forms, 1000, "Export");
    form.startSmartphoneEdit = 1;
    FormItem button = form_fixtures::MakeItem(kItemButton, 2000, 40, 20, 60, 12);
    form_fixtures::SetCaption(button, "Export");
    form_fixtures::SetActions(button, kActionExportRecord, 0);
    form_fixtures::AddItem(form, button);
    QVERIFY(form_fixtures::SaveForms(forms, exporter, "Exporter"));
    StartProgram();
    const fs::path kept = DeviceRoot() / "Kept.txt";
    std::ofstream(kept) << "kept";
    const auto contents = [kept] {
      std::ifstream in(kept, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    KeyScript keys;
    SelectDatabase(keys, "Exporter");
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 106, "the list");
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 156, "the form view");
    keys.Key(Qt::Key_F1);  // Done works the focused button: Export
    keys.Expect(Phone(), 161, "Save As");
    keys.Text("Kept");
    QStringList failures;
    const std::pair<int, QString> noKeys[] = {{Qt::Key_Return, "Return"}, {Qt::Key_Escape, "Back"}, {Qt::Key_F2, "No"}};
    for (const auto& answer : noKeys) {
      const int key = answer.first;
      const QString name = answer.second;
      keys.Key(Qt::Key_F1);  // Done
      keys.Expect(Phone(), 0, name + ": Replace?");
      keys.Check([&failures, this, name] {
        auto* text = TopDialog(Phone()) ? TopDialog(Phone())->findChild<QLabel*>("MessageText") : nullptr;
        if (!text || !text->text().contains("\\Kept.txt already exists"))
          failures << name + ": the question does not name the file: " + (text ? text->text() : QString());
      });
      keys.Key(key, name);
      keys.Expect(Phone(), 161, name + ": Save As stays for another name");
      keys.Check([&failures, &contents, this, name] {
        if (contents() != "kept") failures << name + ": the file was written over";
        auto* edit = TopDialog(Phone()) ? TopDialog(Phone())->findChild<QLineEdit*>("1034") : nullptr;
        if (!edit || edit->text() != "Kept") failures << name + ": the name typed is gone";
      });
    }
    keys.Key(Qt::Key_F1);  // Done, and Yes on the question: the file is written
    keys.Expect(Phone(), 0, "Replace? again");
    keys.Key(Qt::Key_F1);
    keys.Expect(Phone(), 0, "File Exported OK");
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 156, "back in the form view");
    keys.Key(Qt::Key_F2);
    keys.Menu({"Cancel"});
    keys.Expect(Phone(), 106, "back in the list");
    keys.Key(Qt::Key_Escape);
    keys.AnswerSave(Phone(), false);
    keys.Expect(Phone(), -1, "the database list");
    failures << keys.Run(Phone());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
    QVERIFY(contents() != "kept" && !contents().empty());
  }

  // After Receive Data (and a Refresh) the database list still has its database chosen: Return opens it.
  void theDatabaseListKeepsItsChoice() {
    StartProgram();
    KeyScript keys;
    SelectDatabase(keys, "Spare");
    keys.Key(Qt::Key_F2);
    keys.Menu({"Receive Data"});
    keys.Expect(Phone(), 162, "Receive Data");
    QString title;
    keys.Check([&] { title = Phone().findChild<QLabel*>("Caption")->text(); });
    keys.Key(Qt::Key_F2);
    keys.Expect(Phone(), -1, "the database list");
    QString chosen;
    keys.Check([&] {
      QTreeWidgetItem* item = program_->List().ListView()->currentItem();
      chosen = item && item->isSelected() ? item->text(0) : QString();
    });
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 106, "Return opened the database");
    keys.Key(Qt::Key_Escape);
    keys.AnswerSave(Phone(), false);
    keys.Key(Qt::Key_F2);
    keys.Menu({"Refresh"});
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 106, "Return opened it after Refresh");
    keys.Key(Qt::Key_Escape);
    keys.AnswerSave(Phone(), false);
    const QStringList failures = keys.Run(Phone());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
    QCOMPARE(chosen, QString("Spare"));
    QCOMPARE(title, QString("Receive Data"));  // not a placeholder's "Dialog"
  }

  // A link followed from a form's button: back from the linked database's list, the form view shows the
  // record again with the keys on that button, not on the form's first item.
  void theFollowedLinkHasTheKeysOnTheWayBack() {
    StartProgram();
    KeyScript keys;
    SelectDatabase(keys, "People");
    keys.Key(Qt::Key_Return);
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 156, "the form view");
    keys.Key(Qt::Key_End);  // out of the text; down past the date's button to the link's
    keys.Key(Qt::Key_Down);
    keys.Key(Qt::Key_Down);
    int before = -1, after = -1;
    keys.Check([&] {
      if (auto* view = qobject_cast<FormViewDialog*>(TopDialog(Phone()))) before = view->FocusedItem();
    });
    keys.Key(Qt::Key_F1);  // Done works the focused button: the link is followed
    keys.Expect(Phone(), 106, "the linked database's list");
    keys.Key(Qt::Key_Escape);
    keys.Expect(Phone(), 156, "back in the form view");
    keys.Check([&] {
      if (auto* view = qobject_cast<FormViewDialog*>(TopDialog(Phone()))) after = view->FocusedItem();
    });
    keys.Key(Qt::Key_F2);
    keys.Menu({"Cancel"});
    keys.Expect(Phone(), 106, "back in the list");
    keys.Key(Qt::Key_Escape);
    keys.AnswerSave(Phone(), false);
    const QStringList failures = keys.Run(Phone());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
    QCOMPARE(before, 2);  // the third item: the link's button
    QCOMPARE(after, 2);
  }

  // The record editor opens on the first value, ready for typing; Up and Down go from row to row over
  // every kind of row (a date or time picker included) and change no value; digits typed into a date
  // change it. On every screen size.
  void padMovesBetweenTheEditorsRows() {
    for (const QSize screen : kScreenSizes) {
      const QString size = QString("%1x%2").arg(screen.width()).arg(screen.height());
      StartProgram(screen);
      KeyScript keys;
      SelectDatabase(keys, "Spare");
      keys.Key(Qt::Key_Return);
      keys.Key(Qt::Key_Return);
      keys.Expect(Phone(), 109, size + ": the editor opened");
      std::vector<int> visited;
      auto focusedRow = [this]() -> int {
        auto* editor = qobject_cast<EditRecordDialog*>(TopDialog(Phone()));
        QWidget* focus = QApplication::focusWidget();
        if (!editor || !focus) return -1;
        for (const FieldRow& row : editor->Rows()) {
          for (QWidget* w : {static_cast<QWidget*>(row.edit), static_cast<QWidget*>(row.popup),
                             static_cast<QWidget*>(row.check), static_cast<QWidget*>(row.picker),
                             static_cast<QWidget*>(row.readOnlyEdit), static_cast<QWidget*>(row.button)})
            if (w && (w == focus || w->isAncestorOf(focus))) return row.field;
        }
        return -1;
      };
      keys.Text("x");  // typed into Name, where the editor opens
      keys.Check([&] { visited.push_back(focusedRow()); });
      for (int k = 0; k < 14; ++k) {
        keys.Key(Qt::Key_Down);
        keys.Check([&] { visited.push_back(focusedRow()); });
      }
      for (int k = 0; k < 14; ++k) {
        keys.Key(Qt::Key_Up);
        keys.Check([&] { visited.push_back(focusedRow()); });
      }
      keys.Key(Qt::Key_F1);
      keys.Expect(Phone(), 106, size + ": Done");
      keys.Key(Qt::Key_Escape);
      keys.AnswerSave(Phone(), true);
      const QStringList failures = keys.Run(Phone());
      QVERIFY2(failures.isEmpty(), qPrintable(size + ": " + failures.join("; ")));
      using namespace form_fixtures;
      // Every row with a control, in order, down and back up again; the pad stops at the last and the first.
      const std::vector<int> down = {kName, kCount, kPrice, kGroup, kDone, kDue, kAt, kNotes, kId, kDouble, kSketch, kParent};
      std::vector<int> expected = down;
      expected.resize(15, kParent);
      for (auto it = down.rbegin() + 1; it != down.rend(); ++it) expected.push_back(*it);
      expected.resize(29, kName);
      QCOMPARE(visited, expected);
      program_.reset();
      CorvalinPDB db;
      QVERIFY(OpenPath(db, (Docs() / "Spare.pdb").c_str(), 0).ok);
      char text[64] = {};
      GetFieldText(db, 0, kName, text, sizeof text, 0);
      QCOMPARE(QString(text), QString("Adax"));
      GetFieldText(db, 0, kDue, text, sizeof text, 0);
      QCOMPARE(QString(text), QString("03/14/1985"));
    }
  }

  // Every menu and submenu of the database list, the record list and the record editor opens on the
  // phone's screen, on every screen size.
  void menusStayOnThePhonesScreen() {
    for (const QSize screen : kScreenSizes) {
      const QString size = QString("%1x%2").arg(screen.width()).arg(screen.height());
      StartProgram(screen);
      QStringList outside;
      int looked = 0;
      // The open menus (a submenu with its parents) must lie within the phone.
      auto lookAtMenus = [&, size](const QString& where) {
        const QRect phone(Phone().mapToGlobal(QPoint(0, 0)), Phone().size());
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* menu = qobject_cast<QMenu*>(w);
          if (!menu || !menu->isVisible()) continue;
          ++looked;
          if (!phone.contains(menu->geometry()))
            outside << QString("%1 %2: %3,%4 %5x%6 outside %7,%8 %9x%10")
                           .arg(size, where)
                           .arg(menu->x()).arg(menu->y()).arg(menu->width()).arg(menu->height())
                           .arg(phone.x()).arg(phone.y()).arg(phone.width()).arg(phone.height());
        }
      };
      KeyScript keys;
      auto submenus = [&](const QStringList& path, const QString& where) {
        keys.Key(Qt::Key_F2);
        keys.Check([=] { lookAtMenus(where); });
        for (int k = 0; k < path.size(); ++k) {
          keys.Menu({path[k], QString()});  // Right opens the submenu
          keys.Check([=] { lookAtMenus(where + " > " + path[k]); });
          keys.Key(Qt::Key_Left);  // closes it again
        }
        keys.Key(Qt::Key_Escape);
      };
      SelectDatabase(keys, "Spare");
      submenus({"Beam"}, "database list");
      keys.Key(Qt::Key_Return);
      keys.Expect(Phone(), 106, size + ": the list");
      submenus({"Views", "Beam", "Delete", "Tools"}, "record list");
      keys.Key(Qt::Key_Return);
      keys.Expect(Phone(), 109, size + ": the editor");
      submenus({}, "editor");
      keys.Key(Qt::Key_F1);
      keys.Key(Qt::Key_Escape);
      const QStringList failures = keys.Run(Phone());
      QVERIFY2(failures.isEmpty(), qPrintable(size + ": " + failures.join("; ")));
      QVERIFY2(outside.isEmpty(), qPrintable(outside.join("; ")));
      QVERIFY(looked >= 10);
      program_.reset();
    }
  }

  // The screens of the record list and the editor fit every screen size the program offers: nothing
  // is cut off at the right, nothing scrolls sideways, dates and times show whole.
  void screensFitEveryScreenSize() {
    for (const QSize screen : kScreenSizes) {
      const QString size = QString("%1x%2").arg(screen.width()).arg(screen.height());
      StartProgram(screen);
      QStringList cut;
      KeyScript keys;
      auto look = [&, size](const QString& what) {
        keys.Check([&, size, what] {
          for (const QString& c : CutOff(Phone())) cut << size + " " + what + ": " + c;
        });
      };
      SelectDatabase(keys, "Spare");
      keys.Key(Qt::Key_Return);
      look("record list");
      for (const QStringList& path : {QStringList{"Tools", "Filter"}, QStringList{"Tools", "Sort"},
                                      QStringList{"Tools", "Find"}, QStringList{"Tools", "Preferences"},
                                      QStringList{"Reports"}}) {
        keys.Key(Qt::Key_F2);
        keys.Menu(path);
        look(path.last());
        if (path.last() == "Filter") {  // every row on, with a field of each kind; down to the last
          keys.Check([this] {
            auto* filter = qobject_cast<FilterDialog*>(TopDialog(Phone()));
            QVERIFY(filter);
            const char* fields[] = {"Name", "Count", "Group", "Done", "Due", "At"};
            for (int r = 0; r < 6; ++r) {
              FilterDialog::Row& row = filter->Controls(r);
              row.enabled->click();
              const int index = row.field->findText(fields[r]);
              QVERIFY(index >= 0);
              row.field->setCurrentIndex(index);
              emit row.field->activated(index);
            }
          });
          look("Filter rows");
          for (int k = 0; k < 60; ++k) {
            keys.Key(Qt::Key_Down);
            look("Filter");
          }
        }
        // Finish, Cancel or Done (the filter's Cancel is in its menu)
        if (path.last() == "Filter") {
          keys.Key(Qt::Key_F2);
          keys.Menu({"Cancel"});
        } else {
          keys.Key(path.last() == "Find" || path.last() == "Preferences" ? Qt::Key_F2 : Qt::Key_F1);
        }
        keys.Check([this] {  // a report's results
          if (TopScreen(Phone()) != 106) QTest::keyClick(KeyTarget(), Qt::Key_F1);
        });
      }
      keys.Key(Qt::Key_Return);
      for (int k = 0; k < 12; ++k) {
        look("Edit Record");
        keys.Key(Qt::Key_Down);
      }
      keys.Key(Qt::Key_F2);
      keys.Menu({"Record Details"});
      look("Record Details");
      keys.Key(Qt::Key_F1);
      keys.Key(Qt::Key_F1);
      keys.Key(Qt::Key_Escape);
      keys.AnswerSave(Phone(), false);
      const QStringList failures = keys.Run(Phone());
      QVERIFY2(failures.isEmpty(), qPrintable(size + ": " + failures.join("; ")));
      cut.removeDuplicates();
      QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
      program_.reset();
    }
  }

  // Values typed with keys: the alarm time in Record Details part by part, a date in the editor's row;
  // a calculation over a typed value shows its new result before Done.
  void valuesAreTypedWithKeys() {
    StartProgram();
    KeyScript keys;
    QTime typed;
    QDate dueTyped;
    QString doubleShown;
    SelectDatabase(keys, "Spare");
    keys.Key(Qt::Key_Return);
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 109, "the editor");
    keys.Key(Qt::Key_Down);  // Count (7, selected as the pad reaches it), its double 14
    keys.Text("42");
    keys.Check([&] {
      auto* editor = qobject_cast<EditRecordDialog*>(TopDialog(Phone()));
      doubleShown = editor ? editor->RowOfField(form_fixtures::kDouble)->readOnlyEdit->text() : QString();
    });
    keys.Keys(Qt::Key_Down, 4);  // Due
    keys.Key(Qt::Key_Right);     // from its box into the date: the month
    keys.Text("12");
    keys.Key(Qt::Key_Right);     // the year (typing the month went on to the day)
    keys.Text("2001");
    keys.Check([&] {
      auto* editor = qobject_cast<EditRecordDialog*>(TopDialog(Phone()));
      if (editor) dueTyped = editor->RowOfField(form_fixtures::kDue)->picker->Date();
    });
    keys.Key(Qt::Key_F2);
    keys.Menu({"Record Details"});
    keys.Expect(Phone(), 130, "Record Details");
    keys.Key(Qt::Key_Space);  // the alarm on: its date has the keys
    keys.Key(Qt::Key_Down);   // its time: the hour
    keys.Text("10");          // then the minutes
    keys.Text("45");          // then the seconds
    keys.Text("30");
    keys.Check([&] {
      if (auto* detail = qobject_cast<RecordDetailDialog*>(TopDialog(Phone()))) typed = detail->TimePicker()->Time();
    });
    keys.Key(Qt::Key_F2);  // Finish: nothing stored
    keys.Expect(Phone(), 109, "back in the editor");
    keys.Key(Qt::Key_F2);  // the editor's Cancel
    keys.Menu({"Cancel"});
    // Back in a text row leaves the editor and changes nothing: the Name typed into is not stored.
    keys.Key(Qt::Key_Return);
    keys.Expect(Phone(), 109, "the editor again, on the Name");
    keys.Text(" Brenner");
    keys.Key(Qt::Key_Escape);
    keys.Expect(Phone(), 106, "Back left the editor");
    keys.Key(Qt::Key_Escape);
    keys.AnswerSave(Phone(), false);
    const QStringList failures = keys.Run(Phone());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
    {
      CorvalinPDB spare;
      QVERIFY(OpenPath(spare, (Docs() / "Spare.pdb").c_str(), 0).ok);
      char name[64] = {};
      GetFieldText(spare, 0, form_fixtures::kName, name, sizeof name, 0);
      QCOMPARE(QString(name), QString("Ada"));
    }
    QCOMPARE(doubleShown, QString("84"));
    QCOMPARE(dueTyped, QDate(1985, 12, 14).addYears(2001 - 1985));
    QCOMPARE(typed.hour() % 12, 10);
    QCOMPARE(typed.minute(), 45);
    QCOMPARE(typed.second(), 30);
  }

  // In a dialog of list boxes (Sort), Up and Down go from box to box and change none; Left and Right
  // step the focused box's items; a list of lines is left past its ends; the action key presses a button.
  void padMovesBetweenListBoxes() {
    StartProgram();
    KeyScript keys;
    QStringList seen;
    auto note = [&] {
      keys.Check([&] {
        auto* box = qobject_cast<QComboBox*>(QApplication::focusWidget());
        seen << (box ? box->objectName() + "=" + box->currentText() : QString("-"));
      });
    };
    SelectDatabase(keys, "Spare");
    keys.Key(Qt::Key_Return);
    keys.Key(Qt::Key_F2);
    keys.Menu({"Tools", "Sort"});
    keys.Expect(Phone(), 114, "Sort");
    note();
    keys.Key(Qt::Key_Down);
    note();
    keys.Key(Qt::Key_Down);
    note();
    keys.Key(Qt::Key_Up);
    note();
    keys.Key(Qt::Key_Right);
    note();
    keys.Key(Qt::Key_F2);  // Finish: nothing kept
    keys.Key(Qt::Key_Escape);
    keys.AnswerSave(Phone(), false);
    const QStringList failures = keys.Run(Phone());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
    QCOMPARE(seen.size(), 5);
    auto name = [&](int k) { return seen[k].section('=', 0, 0); };
    // The first box has the keys when Sort opens, and shows it (as after a move with the pad).
    QCOMPARE(name(0), QString("1014"));
    QVERIFY(Phone().testAttribute(Qt::WA_KeyboardFocusChange));
    QVERIFY2(name(0) != name(1) && name(1) != name(2) && seen[3] == seen[1], qPrintable(seen.join(", ")));
    // The boxes passed over kept their values; Right stepped the focused one.
    QVERIFY2(name(4) == name(3) && seen[4] != seen[3], qPrintable(seen.join(", ")));

    // A list of lines: Up and Down within it, past its last line on to the box below.
    struct ListAndBox : HandheldDialog {
      ListAndBox() : HandheldDialog(998, "List") {
        auto* layout = new QVBoxLayout(Body());
        lines = new QListWidget(Body());
        lines->addItems({"one", "two"});
        lines->setCurrentRow(0);
        box = new QComboBox(Body());
        box->addItems({"a", "b"});
        auto* press = new QPushButton("Press", Body());
        connect(press, &QPushButton::clicked, this, [this] { EndDialog(5); });
        layout->addWidget(lines);
        layout->addWidget(box);
        layout->addWidget(press);
        Bar()->SetKeys({"Done", 1, false}, {});
      }
      void OnCommand(int command) override { EndDialog(command); }
      QListWidget* lines;
      QComboBox* box;
    } dialog;
    KeyScript more;
    QList<QWidget*> focused;
    auto focus = [&] { more.Check([&] { focused << QApplication::focusWidget(); }); };
    more.Check([&] { Phone().Run(dialog); });
    focus();
    more.Key(Qt::Key_Down);
    focus();
    more.Key(Qt::Key_Down);
    focus();
    more.Key(Qt::Key_Up);
    focus();
    more.Keys(Qt::Key_Down, 2);  // from its last line on to the box and the button, which the action key presses
    more.Key(Qt::Key_Return);
    const QStringList moreFailures = more.Run(Phone());
    QVERIFY2(moreFailures.isEmpty(), qPrintable(moreFailures.join("; ")));
    QCOMPARE(focused, (QList<QWidget*>{dialog.lines, dialog.lines, dialog.box, dialog.lines}));
    QCOMPARE(dialog.lines->currentRow(), 1);
    QCOMPARE(dialog.box->currentIndex(), 0);
    QCOMPARE(dialog.Result(), 5);
  }
};

CORVALIN_QTEST_SET(HandheldKeysTest, "handheld_keys_test")
#include "handheld_keys_test.moc"
#include "database_messages.h"
