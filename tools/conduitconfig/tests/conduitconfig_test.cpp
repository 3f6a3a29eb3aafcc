// cvlcondcfg's runner over a scratch install folder: a settings file that does not load gives the box
// and no dialog; Cancel after changes leaves the file byte for byte; OK writes it; "Configure
// ODBC/Access Sync..." starts the data exchange tool (a stand-in that records its arguments).
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "active_sync_settings_dialog.h"
#include "conduit_configuration.h"
#include "destroying_actions.h"
#include "sync_dialog_services.h"
#include "sync_settings.h"
#include "sync_settings_fixture.h"
#include "select_users_dialog.h"
#include "sync_options_dialog.h"
#include "tidewell_options_dialog.h"

namespace {

// The folder of the stand-in data exchange tool, which the build copies beside this test program.
std::string StandInToolFolder() {
  return (std::filesystem::canonical("/proc/self/exe").parent_path() / "sync_test_tools").string();
}

class ScriptedServices : public SyncDialogServices {
 public:
  void ShowError(QWidget*, const QString& text, const QString& caption) override {
    errors.emplace_back(caption.toStdString(), text.toStdString());
  }
  // Destroying questions, kept with their caption; answered by `yes`.
  bool ConfirmDestroying(QWidget*, const QString& text, const QString& caption) override {
    questions.emplace_back(caption.toStdString(), text.toStdString());
    return yes;
  }
  std::vector<std::pair<std::string, std::string>> questions;
  bool yes = true;
  QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override {
    if (files.empty()) return QString();
    QString answer = files.front();
    files.pop_front();
    return answer;
  }
  int RunDialog(QDialog& dialog) override {
    ++dialogs;
    return onDialog ? onDialog(dialog) : QDialog::Rejected;
  }
  bool RunProgramAndWait(const QString& program, const QStringList& arguments, QString* error) override {
    return QtSyncDialogServices().RunProgramAndWait(program, arguments, error);
  }
  std::vector<std::pair<std::string, std::string>> errors;
  std::deque<QString> files;
  int dialogs = 0;
  std::function<int(QDialog&)> onDialog;
};

class ConduitConfigTest : public SyncSettingsTest {
 protected:
  ScriptedServices services;
};

TEST_F(ConduitConfigTest, ASettingsFileThatDoesNotLoadGivesTheBoxAndNoDialog) {
  const std::string damaged = std::string(kSettingsSignature) + "\r\n\"unclosed\r\n";
  WriteText(InstallFile(kSettingsFileName), damaged);
  MultiSyncSettings settings;
  EXPECT_FALSE(RunConduitConfiguration(settings, services));
  EXPECT_EQ(services.dialogs, 0);
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_EQ(services.errors[0].first, "DeDori error");
  // The box names the file and the line that could not be read.
  const std::string text = services.errors[0].second;
  EXPECT_EQ(text.rfind("Could not initialize DeDori settings: ", 0), 0u) << text;
  EXPECT_NE(text.find(kSettingsFileName), std::string::npos) << text;
  EXPECT_NE(text.find("line 2"), std::string::npos) << text;
  EXPECT_EQ(SettingsText(), damaged);
}

// Settings files that cannot be used, damaged or no settings file at all: each gives the box with the
// file and what is wrong with it (the line and its fault), read within bounds and at once; the file
// stays as it was.
TEST_F(ConduitConfigTest, EachSettingsFileThatCannotBeUsedIsNamedWithItsCause) {
  const std::string file = InstallFile(kSettingsFileName);
  const std::string head = std::string(kSettingsSignature) + "\r\n";
  const std::string good = "\"/d/a.pdb\", all, odbc_sync: no, \"\", synchronize, delrows_dk: no, delrows_hh: no, "
                           "@@@@, @@@@, vt: no, in_memory: no";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string cause;  // the end of the box's text
  };
  auto lines = [&](const std::string& text) { return [&, text] { WriteText(file, head + good + "\r\n" + text + "\r\n"); }; };
  const std::vector<Case> cases = {
      {"an unclosed quote", lines("\"/d/b.pdb, all"), ": line 3 cannot be read: the database path has no closing double quote"},
      {"a line that ends early", lines("\"/d/b.pdb\", all, odbc_sync: no"),
       ": line 3 cannot be read: it ends before the exchange settings file"},
      {"an unknown users mode", lines("\"/d/b.pdb\", every, odbc_sync: no, \"\""),
       ": line 3 cannot be read: the users mode \"every\" is none of all, include, exclude"},
      {"an unknown sync method", lines("\"/d/b.pdb\", all, odbc_sync: no, \"\", sometimes, delrows_dk: no"),
       ": line 3 cannot be read: the sync method \"sometimes\" is none of synchronize, dktohh, hhtodk, do_nothing, "
       "oneway_dktohh, oneway_hhtodk"},
      {"an unknown platform", lines(good + ", @@Bob@@, Newton, yes"),
       ": line 3 cannot be read: the platform \"Newton\" is none of Palm, PocketPC (user 1)"},
      {"a user name without its end", lines(good + ", @@Bob"),
       ": line 3 cannot be read: the user name has no closing \"@@\" of user 1"},
      {"a line too long", lines("\"/d/" + std::string(10000, 'b') + ".pdb\", all"),
       ": line 3 cannot be read: it is longer than 9,999 characters"},
      {"no settings file", [&] { WriteText(file, "corvalin_multisync_v9_0\r\n"); }, " is no synchronization settings file"},
      {"a folder", [&] { std::filesystem::create_directory(file); }, " is a folder, not a file."},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       " is not a regular file (a device or a pipe)."},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); },
       " is not a regular file (a device or a pipe)."},
      {"300 MB, sparse",
       [&] {
         WriteText(file, head);
         std::filesystem::resize_file(file, 300ull << 20);
       },
       " is larger than 256 MB, more than any settings file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file);
    c.make();
    const std::filesystem::file_status status = std::filesystem::symlink_status(file);
    // The bytes of a small file, the size of a large one.
    const bool regular = std::filesystem::is_regular_file(status);
    const uintmax_t size = regular ? std::filesystem::file_size(file) : 0;
    const bool small = regular && size < (1u << 20);
    const std::string before = small ? SettingsText() : std::string();
    services.errors.clear();
    services.dialogs = 0;
    MultiSyncSettings settings;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunConduitConfiguration(settings, services));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(services.dialogs, 0);
    ASSERT_EQ(services.errors.size(), 1u);
    const std::string& text = services.errors[0].second;
    EXPECT_TRUE(text.starts_with("Could not initialize DeDori settings: ")) << text;
    EXPECT_NE(text.find(file), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(c.cause)) << text;
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), status.type());
    if (small) EXPECT_EQ(SettingsText(), before);
    if (regular) EXPECT_EQ(std::filesystem::file_size(file), size);
  }
  std::filesystem::remove_all(file);
}

TEST_F(ConduitConfigTest, CancelLeavesTheFileOkWritesIt) {
  {
    MultiSyncSettings settings;
    ASSERT_TRUE(settings.Load());
    settings.AddEntry(MakeDatabase("a.pdb", "A"));
    settings.AddEntry(MakeDatabase("b.pdb", "B"));
    ASSERT_TRUE(settings.Save());
  }
  const std::string before = SettingsText();
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    MultiSyncSettings settings;
    services.files = {FromUtf8(MakeDatabase("c.pdb", "C"))};
    services.onDialog = [&](QDialog& d) {
      auto& list = dynamic_cast<TidewellOptionsDialog&>(d);
      EXPECT_EQ(list.parent(), nullptr);  // no owner window
      list.AddClick();
      list.SelectEntryAt(0);
      list.DeleteClick();
      if (ok)
        list.OkClick();
      else
        list.reject();
      return list.result();
    };
    EXPECT_EQ(RunConduitConfiguration(settings, services), ok);
    if (!ok) {
      EXPECT_EQ(SettingsText(), before);
    }
  }
  MultiSyncSettings back;
  ASSERT_TRUE(back.Load());
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetEntry(0)->databaseName, "B");
  EXPECT_EQ(back.GetEntry(1)->databaseName, "C");
  // A missing file opens an empty list; OK makes the file.
  std::filesystem::remove(InstallFile(kSettingsFileName));
  MultiSyncSettings fresh;
  services.onDialog = [](QDialog& d) {
    auto& list = dynamic_cast<TidewellOptionsDialog&>(d);
    EXPECT_EQ(list.Databases()->count(), 0);
    list.OkClick();
    return list.result();
  };
  EXPECT_TRUE(RunConduitConfiguration(fresh, services));
  EXPECT_EQ(SettingsText(), std::string(kSettingsSignature) + "\r\n");
  EXPECT_TRUE(services.errors.empty());
}

TEST_F(ConduitConfigTest, ConfigureStartsTheExchangeToolWithItsOptionsDialog) {
  const std::string tools = StandInToolFolder();
  ASSERT_TRUE(std::filesystem::exists(tools + "/cvxodbc")) << "no stand-in " << tools << "/cvxodbc: build conduitconfig_test";
  ASSERT_TRUE(UserRegistry().WriteString(std::string(kInstallDirKey) + "\\DataExchange", "InstallDir", tools));
  const std::string record = (root / "arguments.txt").string();
  qputenv("CVXODBC_STUB_RECORD", QByteArray::fromStdString(record));
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  settings.AddEntry(MakeDatabase("a.pdb", "A"));
  services.onDialog = [&](QDialog& d) {
    auto& list = dynamic_cast<TidewellOptionsDialog&>(d);
    list.findChild<QPushButton*>(QStringLiteral("ctl1002"))->click();
    EXPECT_TRUE(list.OdbcCheck()->isChecked());
    list.OkClick();
    return list.result();
  };
  EXPECT_TRUE(RunConduitConfiguration(settings, services));
  MultiSyncSettings back;
  ASSERT_TRUE(back.Load());
  const std::string saveFile = back.GetEntry(0)->saveFile;
  ASSERT_FALSE(saveFile.empty());
  EXPECT_TRUE(back.GetEntry(0)->odbcSync);
  EXPECT_EQ(FileText(record), "saveFile:{" + install + "/ODBCSync/" + saveFile + "}  optionsDialog:{true}\n");
  qunsetenv("CVXODBC_STUB_RECORD");
}

// Keys pressed as a user presses them, into the real windows: each step waits until the window on top
// (the modal one) is of its class and, unless it is a window the previous step opened, until the earlier
// steps have returned; then it sends its key to that window's focused control. Once the steps are done,
// any window left open is closed by Escape.
class KeyPresser {
 public:
  struct Step {
    const char* windowClass;
    Qt::Key key;
    bool opensInsidePrevious = false;  // a box the previous step's key opened
    std::function<void(QWidget&)> before = nullptr;
  };
  explicit KeyPresser(std::vector<Step> steps) : steps_(std::move(steps)) { Schedule(); }
  bool AllDone() const { return next_ == steps_.size(); }

 private:
  void Schedule() {
    QTimer::singleShot(0, &context_, [this] { Pump(); });  // none runs once the presser is gone
  }
  void Pump() {
    QWidget* top = QApplication::activeModalWidget();
    if (!top) {
      Schedule();
      return;
    }
    // The window a step waits for did not come: the rest are skipped, and what is open is closed.
    if (++ticks_ > 100000) next_ = steps_.size();
    if (next_ == steps_.size()) {
      Schedule();
      if (running_ == 0 || ticks_ > 100000) QTest::keyClick(top, Qt::Key_Escape);
      return;
    }
    const Step& step = steps_[next_];
    const bool ready = std::strstr(top->metaObject()->className(), step.windowClass) != nullptr &&
                       (step.opensInsidePrevious || running_ == 0);
    Schedule();
    if (!ready) return;
    ++next_;
    ++running_;
    if (step.before) step.before(*top);
    QWidget* target = top->focusWidget() ? top->focusWidget() : top;
    QTest::keyClick(target, step.key);  // may run a box's loop, in which the next steps go on
    --running_;
  }
  QObject context_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int running_ = 0;
  int ticks_ = 0;
};

// Delete in the real window, with the real question box: a Return pressed by habit at the question keeps
// the entry, and the Return after it presses OK, not Delete again (the focus left Delete); Y deletes the
// one entry named, and the Return after it writes the list without deleting a second one.
TEST_F(ConduitConfigTest, DeleteByKeysRemovesOnlyWhatTheQuestionNamedAndWasAnsweredYes) {
  struct Case {
    Qt::Key answer;
    std::vector<std::string> left;
  };
  for (const Case& c : {Case{Qt::Key_Return, {"A", "B", "C"}}, Case{Qt::Key_Space, {"A", "B", "C"}},
                        Case{Qt::Key_Escape, {"A", "B", "C"}}, Case{Qt::Key_Y, {"B", "C"}}}) {
    SCOPED_TRACE(QKeySequence(c.answer).toString().toStdString());
    {
      MultiSyncSettings settings;
      ASSERT_TRUE(settings.Load());
      while (settings.Count() > 0) settings.RemoveEntryObject(settings.GetEntry(0));
      for (const char* name : {"A", "B", "C"}) settings.AddEntry(MakeDatabase(std::string(name) + ".pdb", name));
      ASSERT_TRUE(settings.Save());
    }
    QtSyncDialogServices real;
    KeyPresser keys({
        {"TidewellOptionsDialog", Qt::Key_Space, false,
         [](QWidget& w) { w.findChild<QPushButton*>(QStringLiteral("ctl1027"))->setFocus(); }},
        {"QMessageBox", c.answer, true},
        {"TidewellOptionsDialog", Qt::Key_Return},
    });
    MultiSyncSettings settings;
    EXPECT_TRUE(RunConduitConfiguration(settings, real));
    EXPECT_TRUE(keys.AllDone());
    MultiSyncSettings back;
    ASSERT_TRUE(back.Load());
    std::vector<std::string> left;
    for (int i = 0; i < back.Count(); ++i) left.push_back(back.GetEntry(i)->databaseName);
    EXPECT_EQ(left, c.left);
  }
}

// Every button, check box and menu entry of the sync settings dialogs (cvlcondcfg's and CVLSync's) has a
// row in the inventory of destroying actions, found in the widget tree as the program builds it, so that
// a new control cannot come without saying what it removes and how it is guarded; and every row of
// theirs names a control they have.
TEST_F(ConduitConfigTest, EveryControlOfTheSyncDialogsHasARowOfTheInventory) {
  namespace inventory = corvalin::destroying_actions;
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  MultiSyncEntry* entry = settings.AddEntry(MakeDatabase("a.pdb", "A"));
  ASSERT_NE(entry, nullptr);
  std::vector<std::unique_ptr<QDialog>> dialogs;
  dialogs.push_back(std::make_unique<TidewellOptionsDialog>(settings, services));
  dialogs.push_back(std::make_unique<SyncOptionsDialog>(*entry, services));
  dialogs.push_back(std::make_unique<SelectUsersDialog>(*entry, services));
  dialogs.push_back(std::make_unique<ActiveSyncSettingsDialog>(services));
  std::vector<std::string> names;
  for (const auto& dialog : dialogs) {
    const std::string window = dialog->objectName().isEmpty() ? dialog->metaObject()->className()
                                                              : dialog->objectName().toStdString();
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
      names.push_back(window + "." + (b->objectName().isEmpty() ? b->text().toStdString() : b->objectName().toStdString()));
    for (QAction* a : dialog->findChildren<QAction*>())
      if (!a->isSeparator() && !a->menu())
        names.push_back(window + "." + (a->objectName().isEmpty() ? a->text().toStdString() : a->objectName().toStdString()));
  }
  std::string missing;
  for (const std::string& name : names)
    if (!inventory::Find(inventory::kSync, name)) missing += "\n  {kSync, \"" + name + "\", \"\", kKeeps},";
  EXPECT_TRUE(missing.empty()) << "controls without a row:" << missing;
  for (const inventory::Action& a : inventory::kInventory) {
    // CVLSync's progress window has its own walk (cvlsync_test).
    if (a.program != inventory::kSync || std::string(a.name).starts_with("SyncProgressDialog.")) continue;
    EXPECT_NE(std::find(names.begin(), names.end(), a.name), names.end()) << "a row without a control: " << a.name;
    EXPECT_TRUE(std::strlen(a.destroys) == 0 || a.guard != inventory::kKeeps) << a.name;
  }
}

// Real windows and boxes for a walk by keys; what leaves the screen (the file dialog, the exchange tool,
// error boxes) answered by script. Every destroying question is kept with its answer.
class KeyWalkServices : public QtSyncDialogServices {
 public:
  void ShowError(QWidget*, const QString& text, const QString& caption) override { errors << caption + ": " + text; }
  QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
  bool RunProgramAndWait(const QString&, const QStringList&, QString*) override { return true; }
  bool ConfirmDestroying(QWidget* parent, const QString& text, const QString& caption) override {
    const bool yes = QtSyncDialogServices::ConfirmDestroying(parent, text, caption);
    asked.emplace_back(text.toStdString(), yes);
    return yes;
  }
  std::vector<std::pair<std::string, bool>> asked;
  QStringList errors;
};

// Generated: sequences of keys and clicks (Return, Space, Escape, Tab, Back Tab, Backspace, Down, Up, Y,
// a click on the Cancel or No button of the window on top, a click on the list's Delete) into cvlcondcfg's real windows over a list of
// three databases; once the sequence ends every window left is closed by Escape. The model: the settings
// file lists the databases it had, less exactly those a question named and the user answered Yes to, when
// the list was left by OK; left otherwise, the file is as it was, byte for byte. A failure prints its seed
// (RC_PARAMS="seed=N" runs it again).
TEST_F(ConduitConfigTest, GeneratedKeyWalksRemoveOnlyWhatAQuestionNamedAndWasAnsweredYes) {
  const std::vector<std::string> names = {"A", "B", "C"};
  std::string initialText;
  {
    MultiSyncSettings settings;
    ASSERT_TRUE(settings.Load());
    for (const std::string& name : names) settings.AddEntry(MakeDatabase(name + ".pdb", name));
    ASSERT_TRUE(settings.Save());
    initialText = SettingsText();
  }
  enum Action { kReturn, kSpace, kEscape, kTab, kBacktab, kBackspace, kDown, kUp, kYes, kClickCancel, kClickDelete };
  const bool suiteSeed = qEnvironmentVariableIsEmpty("RC_PARAMS");
  if (suiteSeed) qputenv("RC_PARAMS", "max_success=300 seed=144");
  int removedSome = 0, askedSome = 0, accepted = 0;
  const bool held = rc::check("the file loses only what a question named and the user answered Yes to", [&] {
    // Tab, Return, Space and Y more often than the rest, so that walks reach the buttons and answer.
    const auto action = rc::gen::weightedElement<int>({{3, kReturn}, {3, kSpace}, {1, kEscape}, {4, kTab},
                                                       {1, kBacktab}, {1, kBackspace}, {1, kDown}, {1, kUp},
                                                       {2, kYes}, {1, kClickCancel}, {2, kClickDelete}});
    const std::vector<int> actions = *rc::gen::container<std::vector<int>>(*rc::gen::inRange(0, 16), action);
    WriteText(InstallFile(kSettingsFileName), initialText);
    KeyWalkServices real;
    size_t next = 0;
    bool finished = false;
    QObject run;  // the walk's timers end with the run
    std::function<void()> pump = [&] {
      if (finished) return;
      QTimer::singleShot(0, &run, pump);
      QWidget* top = QApplication::activeModalWidget();
      if (!top) return;
      QWidget* target = top->focusWidget() ? top->focusWidget() : top;
      if (next >= actions.size()) {
        QTest::keyClick(top, Qt::Key_Escape);
        return;
      }
      const int action = actions[next++];
      static const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Space,     Qt::Key_Escape, Qt::Key_Tab,
                                     Qt::Key_Backtab, Qt::Key_Backspace, Qt::Key_Down,   Qt::Key_Up, Qt::Key_Y};
      if (action == kClickDelete) {
        // A click on the list's Delete where it shows (the mouse gives the button the focus).
        if (auto* del = top->findChild<QPushButton*>(QStringLiteral("ctl1027")); del && del->isVisible())
          QTest::mouseClick(del, Qt::LeftButton);
      } else if (action == kClickCancel) {
        for (QPushButton* b : top->findChildren<QPushButton*>()) {
          const QString text = b->text().remove(QLatin1Char('&'));
          if (b->isVisible() && (b->objectName() == QLatin1String("IDCANCEL") || text == QLatin1String("Cancel") ||
                                 text == QLatin1String("No"))) {
            b->click();
            break;
          }
        }
      } else {
        QTest::keyClick(target, keys[action]);
      }
    };
    QTimer::singleShot(0, &run, pump);
    MultiSyncSettings settings;
    const bool ok = RunConduitConfiguration(settings, real);
    finished = true;
    // The model: the databases named by questions answered Yes leave the list, in the order asked.
    std::vector<std::string> expected = names;
    for (const auto& [question, yes] : real.asked) {
      std::vector<std::string> named;
      for (const std::string& name : expected)
        if (question.find("\"" + name + "\"") != std::string::npos) named.push_back(name);
      RC_ASSERT(named.size() == 1u);  // each question names one database of the list
      if (yes) expected.erase(std::find(expected.begin(), expected.end(), named.front()));
    }
    if (!ok) {
      RC_ASSERT(SettingsText() == initialText);
      return;
    }
    ++accepted;
    MultiSyncSettings back;
    RC_ASSERT(back.Load());
    std::vector<std::string> left;
    for (int i = 0; i < back.Count(); ++i) left.push_back(back.GetEntry(i)->databaseName);
    RC_ASSERT(left == expected);
    if (!real.asked.empty()) ++askedSome;
    if (left.size() < names.size()) ++removedSome;
  });
  EXPECT_TRUE(held);
  std::printf("walks ended by OK: %d, with a question: %d, with a database removed: %d\n", accepted, askedSome,
              removedSome);
  // The suite's walks reach the question, the deletion and OK, not only the ways out (other seeds may not).
  if (suiteSeed) {
    EXPECT_GT(accepted, 0);
    EXPECT_GT(askedSome, 0);
    EXPECT_GT(removedSome, 0);
  }
}

TEST_F(ConduitConfigTest, TheProgramFolderIsStored) {
  ASSERT_TRUE(StoreProgramFolder("/opt/corvalin/bin"));
  std::string value;
  ASSERT_TRUE(UserRegistry().ReadString(kPalmCondPathKey, kPalmCondPathValue, value));
  EXPECT_EQ(value, "/opt/corvalin/bin");
}

}  // namespace

int main(int argc, char** argv) {
  // The dialogs are driven, never shown: run by hand, the test needs no display either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
