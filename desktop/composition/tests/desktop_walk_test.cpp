// Generated walks over the whole desktop program: the sample database open with a forms file beside it,
// and a drawn sequence of commands (every action of the main window and of the list window, the
// destroying ones drawn more often) and keys (Return, Space, Escape, Tab, Back Tab, Backspace, Down, Up,
// clicks on the Cancel or No button of the window on top, clicks on a question's Yes), given to the real
// windows and message boxes as a user gives them. A long task's progress window takes the walk's next
// key or click at a drawn step of its run (its own pump is the hook; nothing waits for a clock). File dialogs answer as
// drawn: nothing, the name proposed, or the database or forms file itself (which the dialog's own
// question, answered Yes, named). Once the sequence ends every window left is closed by Escape and the
// database still open is saved, as the user would.
//
// The model, from the rule that nothing the user has is removed or overwritten unless a question naming
// it was answered by its destroying button: the forms file keeps its bytes and the database every record,
// field, popup item and view, except
// - a file a question named and the user answered Yes (a file dialog's replace) may change whole;
// - records go only by questions answered Yes that name their deletion ("this record" one record each)
//   or by Delete Records' OK (the dialog names the records, and its OK is not the default);
// - values change only by a question answered Yes that names the records, or by the user's own edits:
//   Space or Backspace given to a control (not a push button), Return to a box of several lines, Up or
//   Down to a choice, each
//   key changing at most the one record its window shows;
// - a field goes or changes only by a question answered Yes that names fields, or by the user's edits;
// - a popup item goes only by a question answered Yes that names it, a view only by one that names views
//   (the user's edits may rename either).
// A failure prints its seed; RC_PARAMS="seed=N" runs it again, and WALK_TRACE=1 prints each walk with
// what every step reached.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "corvalin_pdb.h"
#include "db_list_view.h"
#include "desktop_composition.h"
#include "destroying_actions.h"
#include "form_fixtures.h"
#include "forms_file.h"
#include "main_window.h"
#include "progress_form.h"
#include "sample_database.h"
#include "scripted_services.h"
#include "walk_holdings.h"

using namespace corvalin;
namespace inventory = corvalin::destroying_actions;
using corvalin::destroying_actions::Holdings;
using corvalin::destroying_actions::Read;

namespace {

// What one question (a message box, a dialog that names what its OK destroys, a file dialog's replace)
// asked and how it was answered.
struct Asked {
  QString text;
  bool destroying = false;
  bool yes = false;  // answered by its destroying button
};

// The real message boxes, every question kept with its answer.
class RecordingMessages : public MessageService {
 public:
  explicit RecordingMessages(MessageService& real) : real_(real) {}
  using MessageService::Show;
  int Show(const QString& text, const QString& caption, DesktopIcon icon, DesktopButtons buttons,
           DesktopQuestion question) override {
    if (afterWalk) {  // the walk's files read back: a message is what went wrong
      afterWalkMessages << caption + QStringLiteral(": ") + text;
      return EscapeAnswer(buttons, question);
    }
    const int answer = real_.Show(text, caption, icon, buttons, question);
    const bool destroying = question == DesktopQuestion::Destroying;
    asked->push_back({text, destroying,
                      destroying && (answer == kAnswerYes || (answer == kAnswerOk && buttons == DesktopButtons::OkCancel))});
    return answer;
  }
  std::vector<Asked>* asked = nullptr;
  bool afterWalk = false;
  QStringList afterWalkMessages;

 private:
  MessageService& real_;
};

// The real dialogs, run modally; Delete Records names what its OK removes.
class RecordingDialogs : public DialogRunner {
 public:
  explicit RecordingDialogs(DialogRunner& real) : real_(real) {}
  int Run(QDialog& dialog) override {
    const int result = real_.Run(dialog);
    ran << dialog.objectName();
    if (dialog.objectName() == QLatin1String("TDeleteRecords"))
      asked->push_back({QStringLiteral("Delete Records"), true, result == kModalOk});
    return result;
  }
  std::vector<Asked>* asked = nullptr;
  QStringList ran;

 private:
  DialogRunner& real_;
};

// How a file dialog is answered.
enum FileAnswer { kNoFile, kProposedFile, kDatabaseFile, kFormsFile };

// File dialogs answered as drawn, in turn (nothing once the draws are used up). A save dialog given an
// existing file has asked whether to replace it and was answered Yes: that question is kept.
class DrawnFiles : public FileDialogService {
 public:
  QString OpenFile(QWidget*, const QString&, const QString&, const QString& filter) override {
    const int answer = Next();
    if (answer == kNoFile || !filter.contains(QLatin1String("csv"), Qt::CaseInsensitive)) return QString();
    return csvPath;
  }
  QString SaveFile(QWidget*, const QString&, const QString& path, const QString&, const QString&) override {
    QString chosen;
    switch (Next()) {
      case kNoFile: return QString();
      case kProposedFile:
        if (path.isEmpty()) return QString();
        chosen = QFileInfo(path).isAbsolute() ? path : folder.filePath(path);
        break;
      case kDatabaseFile: chosen = databasePath; break;
      case kFormsFile: chosen = formsPath; break;
    }
    if (QFileInfo::exists(chosen))
      asked->push_back({QStringLiteral("%1 already exists. Do you want to replace it?").arg(chosen), true, true});
    return chosen;
  }
  QString ChooseFolder(QWidget*, const QString&, const QString&) override { return QString(); }
  bool ChooseFont(QWidget*, QFont&) override { return false; }
  int Next() { return next < answers.size() ? answers[next++] : kNoFile; }

  std::vector<int> answers;
  size_t next = 0;
  QDir folder;
  QString databasePath, formsPath, csvPath;
  std::vector<Asked>* asked = nullptr;
};

// A popup menu answered with the entry of a given name (none: left by Escape).
class ChoosingMenus : public PopupMenuService {
 public:
  QAction* Exec(QMenu& menu, const QPoint&) override {
    QAction* chosen = nullptr;
    for (QAction* a : menu.actions())
      if (!choose.isEmpty() && a->objectName() == choose && a->isEnabled()) chosen = a;
    choose.clear();
    return chosen;
  }
  QString choose;
};

// One run of the program with real boxes and dialogs: the sample database with a forms file, its list
// window open and active; a CSV file beside them for the import.
struct Program {
  Program() : messages(*real.Services().messages), dialogs(*real.Services().dialogs) {
    desktop.services.messages = &messages;
    desktop.services.dialogs = &dialogs;
    desktop.services.files = &files;
    desktop.services.menus = &menus;
    messages.asked = dialogs.asked = files.asked = &asked;
    files.folder = QDir(desktop.dir.path());
    path = desktop.Path(QStringLiteral("Sample.PDB"));
    CreateSampleDatabase(QFile::encodeName(path).constData());
    FormPDB forms;
    form_fixtures::AddForm(forms, 1, "Card");
    form_fixtures::SaveForms(forms, QFile::encodeName(path).toStdString(), "Sample Contacts");
    char found[1024] = {};
    FindFormsFile("Sample Contacts", QFile::encodeName(path).constData(), found, sizeof found, 1);
    formsPath = QFile::decodeName(found);
    files.databasePath = path;
    files.formsPath = formsPath;
    files.csvPath = desktop.Path(QStringLiteral("import.csv"));
    QFile csv(files.csvPath);
    if (csv.open(QIODevice::WriteOnly)) csv.write("Name,Phone\r\nAda,1\r\nBob,2\r\nCy,3\r\n");
    main = std::make_unique<TDatabaseListView>(desktop.services, parts.Neighbours());
    parts.Attach(*main);
    main->show();
    main->activateWindow();
    main->OpenDatabaseFile(path, main->FindFreeWindowSlot());
  }
  ~Program() {
    if (main) main->hide();
    main.reset();
  }
  TDBListView* List() { return main ? dynamic_cast<TDBListView*>(main->ListWindowSlot(0)) : nullptr; }
  // Saves the database of a list window that still has it and changed it; false when a save failed.
  bool SaveWhatIsOpen() {
    bool saved = true;
    if (!main) return saved;
    for (int slot = 0; slot < 10; ++slot) {
      auto* list = dynamic_cast<TDBListView*>(main->ListWindowSlot(slot));
      CorvalinPDB* db = list ? list->Database() : nullptr;
      if (db && db->IsModified() && QFile::decodeName(db->GetFilePath()) == path) saved = db->Save().ok && saved;
    }
    return saved;
  }

  QtDesktopServices real;
  ScriptedDesktop desktop;
  std::vector<Asked> asked;
  RecordingMessages messages;
  RecordingDialogs dialogs;
  DrawnFiles files;
  ChoosingMenus menus;
  DesktopComposition parts;
  std::unique_ptr<TDatabaseListView> main;
  QString path, formsPath;
};

// A command of the walk: an action of the main window, a button of the list window or an entry of one of
// its popups, started as the user starts it.
struct Command {
  QString name;
  std::function<void(Program&)> run;
};

std::vector<Command> Commands(TDatabaseListView& main) {
  std::vector<Command> commands;
  QStringList actions;
  for (QAction* a : main.findChildren<QAction*>())
    if (!a->objectName().isEmpty() && !a->isSeparator() && !a->menu()) actions << a->objectName();
  actions.removeDuplicates();
  actions.sort();
  for (const QString& name : actions) {
    commands.push_back({name, [name](Program& p) {
                          if (!p.main) return;
                          for (QAction* a : p.main->findChildren<QAction*>())
                            if (a->objectName() == name && a->isEnabled() && a->isVisible()) {
                              a->trigger();
                              return;
                            }
                        }});
  }
  for (const char* button : {"DoneGraphicButton", "NewButton", "FiltersImageButton", "SortingGraphicButton",
                             "FindGraphicButton", "FindAgainGraphicButton", "NewRecord", "FiltersButton",
                             "SortingButton", "FindButton", "FindAgainButton"}) {
    commands.push_back({QLatin1String(button), [name = QLatin1String(button)](Program& p) {
                          if (TDBListView* list = p.List())
                            if (auto* b = list->findChild<QAbstractButton*>(name); b && b->isVisible()) b->click();
                        }});
  }
  commands.push_back({QStringLiteral("ViewsList"), [](Program& p) {
                        TDBListView* list = p.List();
                        auto* views = list ? list->findChild<QComboBox*>(QStringLiteral("ViewsList")) : nullptr;
                        if (views && views->count() > 0) {  // "Edit Views...", chosen as the user chooses it
                          views->setCurrentIndex(views->count() - 1);
                          emit views->activated(views->count() - 1);
                        }
                      }});
  for (const char* entry : {"CopyRecordTo", "MoveRecordTo", "CopyRecordToNew", "DeleteRecord", "PrintRecord",
                            "ExportRecord", "EditRecord"}) {
    commands.push_back({QLatin1String(entry), [name = QLatin1String(entry)](Program& p) {
                          TDBListView* list = p.List();
                          if (!list || !list->Database() || list->Database()->GetRecordCount() == 0) return;
                          p.menus.choose = name;
                          list->GridRightClickCell(1, 0, QPoint());
                        }});
  }
  for (const char* entry : {"SortForward", "SortReverse", "FieldProperties", "RunReport", "SetValueTo", "HideField"}) {
    commands.push_back({QLatin1String(entry), [name = QLatin1String(entry)](Program& p) {
                          p.menus.choose = name;
                          if (TDBListView* list = p.List()) list->HeaderPopupMenu(0, QPoint());
                        }});
  }
  return commands;
}

enum StepKind { kReturn, kSpace, kEscape, kTab, kBacktab, kBackspace, kDown, kUp, kClickCancel, kClickYes, kCommand };

const char* const kStepNames[] = {"Return", "Space", "Escape", "Tab", "Back Tab", "Backspace", "Down", "Up",
                                  "click Cancel", "click Yes", "command"};

struct Step {
  int kind = kReturn;
  int command = 0;  // kCommand: which
  int moment = 0;   // in a long task's run: how many of its steps pass first
};

Qt::Key KeyOf(int kind) {
  switch (kind) {
    case kSpace: return Qt::Key_Space;
    case kEscape: return Qt::Key_Escape;
    case kTab: return Qt::Key_Tab;
    case kBacktab: return Qt::Key_Backtab;
    case kBackspace: return Qt::Key_Backspace;
    case kDown: return Qt::Key_Down;
    case kUp: return Qt::Key_Up;
    default: return Qt::Key_Return;
  }
}

// The visible button of `top` whose text is one of `texts` (without the mnemonic mark).
QAbstractButton* ButtonOf(QWidget* top, std::initializer_list<const char*> texts) {
  for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
    if (!b->isVisible() || !b->isEnabled()) continue;
    const QString text = b->text().remove(QLatin1Char('&'));
    for (const char* t : texts)
      if (text == QLatin1String(t)) return b;
  }
  return nullptr;
}

// A key that edits the control it reaches: Space or Backspace at anything but a push button, Return in a
// box of several lines (a line break typed), Up or Down at a choice (a drop-down, a number box, a list).
bool EditsOnKey(QWidget* w, Qt::Key key) {
  if (!w) return false;
  if (key == Qt::Key_Return) return qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
  if (key == Qt::Key_Up || key == Qt::Key_Down)
    return !qobject_cast<QPushButton*>(w) && !qobject_cast<QPlainTextEdit*>(w) && !qobject_cast<QTextEdit*>(w) &&
           !qobject_cast<QLineEdit*>(w);
  if (key != Qt::Key_Space && key != Qt::Key_Backspace) return false;
  return !qobject_cast<QPushButton*>(w);
}

// What the saved files lost against the model; empty when the walk kept to it.
QStringList Breaches(const Holdings& before, const Holdings& after, const std::vector<Asked>& asked,
                     int typed, const QString& databasePath, const QString& formsPath) {
  QStringList breaches;
  auto named = [&](const QRegularExpression& re) {
    return std::any_of(asked.begin(), asked.end(), [&](const Asked& a) { return a.yes && re.match(a.text).hasMatch(); });
  };
  auto count = [&](const QRegularExpression& re) {
    return int(std::count_if(asked.begin(), asked.end(), [&](const Asked& a) { return a.yes && re.match(a.text).hasMatch(); }));
  };
  auto fileNamed = [&](const QString& file) {
    return named(QRegularExpression(QRegularExpression::escape(file)));
  };
  using RE = QRegularExpression;
  const auto i = RE::CaseInsensitiveOption;
  if (after.forms != before.forms && !fileNamed(formsPath))
    breaches << QStringLiteral("the forms file changed (%1 bytes, was %2)").arg(after.forms.size()).arg(before.forms.size());
  if (fileNamed(databasePath)) return breaches;
  // Records.
  QStringList left = after.records;
  QStringList lost;
  for (const QString& r : before.records)
    if (!left.removeOne(r)) lost << r;
  const int removed = int(before.records.size() - after.records.size());
  if (qEnvironmentVariableIsSet("WALK_TRACE"))
    std::fprintf(stderr, "before:\n  %s\nafter:\n  %s\n", qPrintable(before.records.join(QStringLiteral("\n  "))),
                 qPrintable(after.records.join(QStringLiteral("\n  "))));
  const bool manyMayGo = named(RE(QStringLiteral("^Delete Records$|linked records|records? .*will be deleted"), i));
  const int oneEach = count(RE(QStringLiteral("delete this record"), i));
  if (removed > 0 && !manyMayGo && removed > oneEach)
    breaches << QStringLiteral("%1 records removed (questions answered Yes that name one: %2)").arg(removed).arg(oneEach);
  const bool valuesNamed = manyMayGo || named(RE(QStringLiteral("record"), i));
  const int changed = int(lost.size()) - std::max(removed, 0);
  if (changed > 0 && !valuesNamed && changed > typed)
    breaches << QStringLiteral("values of %1 records overwritten (keys typed into controls: %2): %3; now: %4")
                    .arg(changed)
                    .arg(typed)
                    .arg(lost.join(QStringLiteral(" / ")), left.join(QStringLiteral(" / ")));
  // Fields.
  if (after.fields != before.fields && !named(RE(QStringLiteral("field"), i)) && typed == 0)
    breaches << QStringLiteral("fields changed: %1").arg(after.fields.join(QLatin1Char(',')));
  for (const QString& f : before.fields) {
    const QString index = f.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':');
    const bool kept = std::any_of(after.fields.begin(), after.fields.end(), [&](const QString& g) { return g.startsWith(index); });
    if (!kept && !named(RE(QStringLiteral("field|data loss"), i))) breaches << QStringLiteral("field removed: %1").arg(f);
  }
  // Popup items and views.
  for (const auto& [field, items] : before.popups) {
    const QStringList now = after.popups.count(field) ? after.popups.at(field) : QStringList();
    for (const QString& item : items) {
      if (now.contains(item)) continue;
      if (named(RE(QLatin1Char('"') + RE::escape(item) + QLatin1Char('"')))) continue;
      if (typed > 0 && now.size() >= items.size()) continue;  // renamed by the user
      breaches << QStringLiteral("popup item \"%1\" of field %2 removed").arg(item).arg(field);
    }
  }
  for (const QString& v : before.views) {
    if (after.views.contains(v) || named(RE(QStringLiteral("view"), i))) continue;
    if (typed > 0 && after.views.size() >= before.views.size()) continue;  // renamed by the user
    breaches << QStringLiteral("view \"%1\" removed").arg(v);
  }
  return breaches;
}

QString Describe(const std::vector<Step>& steps, const std::vector<Command>& commands) {
  QStringList parts;
  for (const Step& s : steps) {
    QString text = s.kind == kCommand ? commands[size_t(s.command)].name : QLatin1String(kStepNames[s.kind]);
    if (s.moment) text += QStringLiteral("@%1").arg(s.moment);
    parts << text;
  }
  return parts.join(QStringLiteral(", "));
}

// Steps written as Describe writes them ("SetValueTo, Backspace, Return@3").
std::vector<Step> ParseSteps(const QString& text, const std::vector<Command>& commands) {
  std::vector<Step> steps;
  for (QString part : text.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
    Step s;
    if (const int at = part.indexOf(QLatin1Char('@')); at >= 0) {
      s.moment = part.mid(at + 1).toInt();
      part = part.left(at);
    }
    s.kind = -1;
    for (int k = 0; k < kCommand; ++k)
      if (part == QLatin1String(kStepNames[k])) s.kind = k;
    if (s.kind < 0) {
      s.kind = kCommand;
      s.command = -1;
      for (size_t c = 0; c < commands.size(); ++c)
        if (commands[c].name == part) s.command = int(c);
      EXPECT_GE(s.command, 0) << part.toStdString();
      if (s.command < 0) return {};
    }
    steps.push_back(s);
  }
  return steps;
}

// One walk: the steps given to the program; the breaches of the model (empty when it held).
struct WalkResult {
  QStringList breaches;
  QStringList asked;
  bool askedYes = false;
  bool removedSome = false;
  bool cancelledTask = false;
  bool ranTask = false;
};

WalkResult Walk(const std::vector<Step>& steps, const std::vector<int>& fileAnswers) {
  Program p;
  WalkResult result;
  p.files.answers = fileAnswers;
  const Holdings before = Read(p.path, p.formsPath);
  const std::vector<Command> commands = Commands(*p.main);
  TProgressForm& progress = p.main->ProgressForm();
  progress.pumpIntervalMs = 0;
  size_t next = 0;
  int waited = 0;
  bool inRun = false;
  size_t runAsked = 0;
  // The questions asked before the user's command (or key) now under way began at the top level: a
  // replace the user allowed belongs to the command that asked it.
  size_t turnAsked = 0;
  int typed = 0;  // keys typed into controls (the user's own edits)
  // A long task takes the walk's next key or click at its drawn moment, through its window as input
  // from the window system; commands cannot be reached meanwhile and pass.
  progress.processEvents = [&](QEventLoop::ProcessEventsFlags flags) {
    if (progress.Running()) {
      result.ranTask = true;
      if (!inRun) {  // a run begins: the file its questions let it replace was named before it
        inRun = true;
        runAsked = p.asked.size();
      }
      // A Cancel taken (the button still live) stops the run before its file takes the name: the
      // replace the user said Yes to for this run does not happen, and the old file stays. Only the
      // command under way asked for this run; a replace another command was allowed stays allowed.
      if (progress.CancelRequested()) {
        for (size_t k = runAsked; k-- > turnAsked;) {
          if (p.asked[k].yes && p.asked[k].text.contains(QLatin1String("exists"))) {
            p.asked[k].yes = false;
            p.asked[k].text += QStringLiteral(" (then cancelled)");
            break;
          }
        }
        runAsked = 0;
      }
    } else {
      inRun = false;
    }
    if (qEnvironmentVariableIsSet("WALK_TRACE"))
      std::fprintf(stderr, "  (a %s of a task: %s, cancel %s)\n", flags & QEventLoop::WaitForMoreEvents ? "disk wait" : "moment",
                   progress.Running() ? "running" : "ended",
                   progress.CancelButton->isEnabled() ? "live" : "grey");
    // A wait for the disk (the file layer's work on its own thread) returns as the thread's events come,
    // so many times or few: the walk's moments are the run's own steps, which each run has alike.
    const bool diskWait = flags & QEventLoop::WaitForMoreEvents;
    if (progress.Running() && !diskWait && !QApplication::activeModalWidget() && next < steps.size()) {
      const Step& s = steps[next];
      if (s.kind == kCommand) {
        ++next;
        waited = 0;
      } else if (waited++ >= s.moment) {
        ++next;
        waited = 0;
        if (s.kind == kClickCancel) {
          if (QWindow* window = progress.windowHandle(); window && progress.CancelButton->isVisible()) {
            QTest::mouseClick(window, Qt::LeftButton, {},
                              progress.CancelButton->mapTo(&progress, progress.CancelButton->rect().center()));
          }
        } else if (s.kind != kClickYes) {
          QWindow* window = QGuiApplication::focusWindow() ? QGuiApplication::focusWindow() : progress.windowHandle();
          if (window) QTest::keyClick(window, KeyOf(s.kind));
        }
        if (progress.CancelRequested()) result.cancelledTask = true;
      }
    }
    QCoreApplication::processEvents(flags);
  };
  bool finished = false;
  int depth = 0, escapes = 0;  // depth: turns under way (a key or command that runs windows of its own)
  // The window on top when each turn under way began.
  std::vector<QWidget*> topOfTurn;
  QEventLoop loop;
  QObject run;  // the walk's posted turns end with it
  std::function<void()> turn = [&] {
    if (finished) return;
    QTimer::singleShot(0, &run, turn);
    // The program's clocked timers (the welcome window, inactivity) stay out of a walk: what it runs
    // follows from its steps alone, so that a seed replays it.
    if (p.main)
      for (const char* timer : {"Timer1", "InactivityTimer", "WelcomeTimer"})
        if (QTimer* t = p.main->Timer(QLatin1String(timer))) t->stop();
    QWidget* top = QApplication::activePopupWidget();
    if (!top) top = QApplication::activeModalWidget();
    if (progress.Running() && !top) return;  // the long task's own pump takes the walk's input
    // Input is taken where the user's would be: at the top level, or by a window that a turn under way
    // brought up (its own loop). Events that the delivery itself lets run in between are no such place.
    if (!topOfTurn.empty() && (!top || std::find(topOfTurn.begin(), topOfTurn.end(), top) != topOfTurn.end())) return;
    struct Under {
      std::vector<QWidget*>& tops;
      int& depth;
      Under(std::vector<QWidget*>& t, int& d, QWidget* top, size_t& since, size_t asked) : tops(t), depth(d) {
        if (depth == 0) since = asked;
        tops.push_back(top);
        ++depth;
      }
      ~Under() {
        tops.pop_back();
        --depth;
      }
    };
    if (next >= steps.size()) {
      if (top) {
        if (++escapes > 500) {
          result.breaches << QStringLiteral("a window does not close by Escape: %1").arg(top->objectName());
          top->hide();
          return;
        }
        if (qEnvironmentVariableIsSet("WALK_TRACE") && escapes < 4)
          std::fprintf(stderr, "  (end) Escape to %s, grabber %s, focus %s, visible %d, depth %d\n", qPrintable(top->objectName()),
                       QWidget::keyboardGrabber() ? QWidget::keyboardGrabber()->metaObject()->className() : "-",
                       top->focusWidget() ? qPrintable(top->focusWidget()->objectName()) : "-", top->isVisible(), depth);
        // Escape first; a window that Escape does not leave (one that can only be left with OK) by its
        // Cancel, No or Close button, then by its OK or default button.
        Under under(topOfTurn, depth, top, turnAsked, p.asked.size());
        QAbstractButton* button = nullptr;
        if (escapes > 20 && escapes <= 40) button = ButtonOf(top, {"Cancel", "No", "Close"});
        if (escapes > 40) button = ButtonOf(top, {"OK"});
        const Qt::Key key = escapes <= 40 ? Qt::Key_Escape : Qt::Key_Return;
        if (button)
          QTest::mouseClick(button, Qt::LeftButton);
        else if (QWindow* handle = top->windowHandle())
          QTest::keyClick(handle, key);
        else
          QTest::keyClick(top, key);
        return;
      }
      if (depth == 0) {
        finished = true;
        loop.quit();
      }
      return;
    }
    const Step s = steps[next++];
    waited = 0;
    if (qEnvironmentVariableIsSet("WALK_TRACE")) {
      QStringList shown;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) shown << QLatin1String(w->metaObject()->className()) + QLatin1Char('/') + w->objectName();
      std::fprintf(stderr, "  [depth %d; shown: %s; focus %s]\n", depth, qPrintable(shown.join(QLatin1Char(' '))),
                   QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "-");
    }
    if (s.kind == kCommand) {
      if (qEnvironmentVariableIsSet("WALK_TRACE"))
        std::fprintf(stderr, "  %s%s\n", qPrintable(commands[size_t(s.command)].name), top || depth > 0 ? " (passed)" : "");
      if (top || depth > 0 || !p.main) return;  // the menus cannot be reached under a modal window
      Under under(topOfTurn, depth, top, turnAsked, p.asked.size());
      commands[size_t(s.command)].run(p);
      return;
    }
    QWidget* window = top ? top : QApplication::activeWindow();
    if (!window && p.main) window = p.main.get();
    if (!window) return;
    if (s.kind == kClickCancel || s.kind == kClickYes) {
      QAbstractButton* b = s.kind == kClickCancel ? ButtonOf(window, {"Cancel", "No", "Close"})
                                                  : ButtonOf(window, {"Yes", "OK"});
      // A Yes only where a box asks: the walk clicks the destroying button of questions, not every OK.
      if (b && (s.kind == kClickCancel || qobject_cast<QMessageBox*>(window))) {
        Under under(topOfTurn, depth, top, turnAsked, p.asked.size());
        QTest::mouseClick(b, Qt::LeftButton);
      }
      return;
    }
    QWidget* focus = window->focusWidget();
    // Each key typed into a control changes at most the one value it shows.
    if (EditsOnKey(focus, KeyOf(s.kind)) && !qobject_cast<QMessageBox*>(window)) ++typed;
    if (qEnvironmentVariableIsSet("WALK_TRACE"))
      std::fprintf(stderr, "  %s to %s (%s) in %s\n", kStepNames[s.kind], focus ? focus->metaObject()->className() : "-",
                   focus ? qPrintable(focus->objectName()) : "", qPrintable(window->objectName()));
    if (QWindow* handle = window->windowHandle()) {
      Under under(topOfTurn, depth, top, turnAsked, p.asked.size());
      QTest::keyClick(handle, KeyOf(s.kind));
    }
  };
  QTimer::singleShot(0, &run, turn);
  loop.exec();
  progress.processEvents = nullptr;
  if (!p.SaveWhatIsOpen()) result.breaches << QStringLiteral("the database could not be saved after the walk");
  p.messages.afterWalk = true;
  if (qEnvironmentVariableIsSet("WALK_TRACE"))
    for (const QFileInfo& f : QDir(p.desktop.dir.path()).entryInfoList(QDir::Files))
      std::fprintf(stderr, "  %s %lld\n", qPrintable(f.fileName()), f.size());
  Holdings after = Read(p.path, p.formsPath);
  after.forms = corvalin::destroying_actions::ReadAll(p.formsPath);  // also where the database is no more
  const bool replacedWhole = std::any_of(p.asked.begin(), p.asked.end(), [&](const Asked& a) {
    return a.yes && a.text.contains(p.path);
  });
  if (!replacedWhole && !p.messages.afterWalkMessages.isEmpty())
    result.breaches << QStringLiteral("the database cannot be read after the walk: ") +
                           p.messages.afterWalkMessages.join(QStringLiteral(" / "));
  result.breaches += Breaches(before, after, p.asked, typed, p.path, p.formsPath);
  for (const Asked& a : p.asked) {
    result.asked << (a.yes ? QStringLiteral("Yes: ") : QStringLiteral("kept: ")) + a.text;
    if (a.yes) result.askedYes = true;
  }
  result.removedSome = after.records.size() < before.records.size();
  return result;
}

class DesktopWalkTest : public ::testing::Test {};

// Walks the generator drew, kept as they were drawn (with the file dialogs' answers): the first three
// lost values no question named or hung the program; the others once stopped the walk itself.
TEST_F(DesktopWalkTest, KeptWalksLoseNothingNoQuestionNamed) {
  std::vector<Command> commands;
  {
    Program p;
    commands = Commands(*p.main);
  }
  struct Case {
    const char* steps;
    std::vector<int> files;
  };
  const Case cases[] = {
      // Field Properties of Name, Down in Field Type (Text to Integer), Return: every name became 0 and
      // nothing asked.
      {"Down, Return, FieldProperties, Down, Tab, Down, Return", {1}},
      // Two record windows tiled side by side squeezed their boxes to 6 pixels, narrower than a scroll bar:
      // the next key set the box laying itself out without end, and the program answered nothing more.
      {"Return@2, Tab@5, Tab@2, FileNew, Tab@3, FiltersImageButton, Up, Tab, MoveRecordTo, Backspace@3, "
       "click Cancel, Return@1, SortingGraphicButton, Return@3, Tab@4, click Cancel@5, Down@1, Return@4, "
       "WindowTileVertical, EditUndo, Down@4, ConduitOptions2, Return, Up@3",
       {1, 0, 3, 1}},
      // Edit > Paste with an empty clipboard erased the value selected in the record window (Tab selects
      // the Integer field's "12"); Return then stored 0 with no question.
      {"Back Tab, Tab, click Cancel, Return, Tab, click Yes, EditPaste, Return", {}},
      // Typed into two records of one record window (its Next Record button between them).
      {"Return, Space, Back Tab, Backspace, Space, Return, ActionsMoveRecordsTo", {1}},
      // Return in the list opens the record window; Returns in its Name box type line breaks there.
      {"FiltersImageButton, Escape, CopyRecordsTo1, Escape, click Cancel, SetValueTo, EditUndo, Backspace, Tab, "
       "Return, click Cancel, ActionsExportRecords, click Cancel, Return, MoveToBottom, FiltersImageButton, Return, "
       "click Yes, WindowTileVertical, Tab, Return",
       {2, 2, 0, 2}},
      // The output choice, the CSV dialog and the export's run, by Return alone.
      {"FileExport, Return, Return, Return, Return, Return", {1, 1, 1}},
      // Preferences once the plug-in entries were changed: left only by OK.
      {"ActionsDeleteRecords, Escape@1, Escape@10, Backspace@9, click Cancel, Tab@9, click Yes@1, FilePreferences, "
       "Back Tab@9, Return@3, Return@1, ViewsList, Escape@10, Return@1",
       {}},
      // Export Records replaced the forms file (its replace answered Yes); a CSV export to a new file was
      // then cancelled in its run: the Cancel takes back only what the CSV export asked, nothing.
      {"ActionsExportRecords, FileExport, Return, Return, click Cancel", {kFormsFile}},
      // Delete Record in the record window, keys to that window right after the question.
      {"EditCut, click Cancel@3, Return@1, Return@4, ActionsDeleteRecords, Tab@5, Return@2, Tab@1, Escape@2", {}},
  };
  for (const Case& c : cases) {
    const std::vector<Step> steps = ParseSteps(QLatin1String(c.steps), commands);
    ASSERT_FALSE(steps.empty());
    const WalkResult r = Walk(steps, c.files);
    EXPECT_TRUE(r.breaches.isEmpty()) << c.steps << "\n" << r.breaches.join(QStringLiteral("; ")).toStdString()
                                      << "\nasked: " << r.asked.join(QStringLiteral(" / ")).toStdString();
  }
}

// Generated: see the head of the file.
TEST_F(DesktopWalkTest, GeneratedWalksLoseOnlyWhatAQuestionNamedAndWasAnsweredByItsDestroyingButton) {
  std::vector<Command> commands;
  std::vector<int> drawn;  // each command once, a destroying one four times
  {
    Program p;
    commands = Commands(*p.main);
  }
  for (size_t c = 0; c < commands.size(); ++c) {
    const inventory::Action* row = inventory::Find(inventory::kDesktop, commands[c].name.toStdString());
    for (int k = row && std::strlen(row->destroys) > 0 ? 4 : 1; k > 0; --k) drawn.push_back(int(c));
  }
  std::vector<int> tasks;  // commands that run a long task with a progress window
  for (size_t c = 0; c < commands.size(); ++c)
    for (const char* name : {"FileExport", "ActionsExportRecords", "ExportRecords1", "FileImport", "RunReport"})
      if (commands[c].name == QLatin1String(name)) tasks.push_back(int(c));
  const bool suiteSeed = qEnvironmentVariableIsEmpty("RC_PARAMS");
  if (suiteSeed) qputenv("RC_PARAMS", "max_success=100 seed=144");
  int asked = 0, removed = 0, cancelled = 0, ran = 0;
  const bool held = rc::check("the saved files lose only what a question named and the user answered Yes to", [&] {
    const auto command = rc::gen::elementOf(drawn);
    const auto step = rc::gen::mapcat(
        rc::gen::weightedElement<int>({{5, kReturn}, {2, kSpace}, {1, kEscape}, {3, kTab}, {1, kBacktab},
                                       {2, kBackspace}, {1, kDown}, {1, kUp}, {2, kClickCancel}, {2, kClickYes},
                                       {4, kCommand}}),
        [command](int kind) {
          return rc::gen::apply(
              [kind](int c, int moment) { return Step{kind, kind == kCommand ? c : 0, kind == kCommand ? 0 : moment}; },
              command, rc::gen::inRange(0, 7));
        });
    std::vector<Step> steps;
    // A third of the walks begin with a command that runs a long task, Downs (another kind of export)
    // and Returns that reach its run.
    if (!tasks.empty() && *rc::gen::inRange(0, 3) == 0) {
      steps.push_back(Step{kCommand, *rc::gen::elementOf(tasks), 0});
      for (int k = *rc::gen::inRange(0, 5); k > 0; --k) steps.push_back(Step{kDown, 0, 0});  // another kind
      for (int k = *rc::gen::inRange(1, 7); k > 0; --k) steps.push_back(Step{kReturn, 0, 0});
    }
    const std::vector<Step> more = *rc::gen::container<std::vector<Step>>(*rc::gen::inRange(1, 30), step);
    steps.insert(steps.end(), more.begin(), more.end());
    const std::vector<int> files =
        *rc::gen::container<std::vector<int>>(4, rc::gen::element<int>(kNoFile, kProposedFile, kDatabaseFile, kFormsFile));
    if (qEnvironmentVariableIsSet("WALK_TRACE"))
      std::fprintf(stderr, "walk: %s\n", qPrintable(Describe(steps, commands)));
    const WalkResult r = Walk(steps, files);
    if (!r.breaches.isEmpty()) {
      RC_LOG() << "steps: " << Describe(steps, commands).toStdString() << "\nasked:\n  "
               << r.asked.join(QStringLiteral("\n  ")).toStdString() << "\n";
    }
    RC_ASSERT(r.breaches.join(QStringLiteral("; ")).toStdString() == std::string());
    asked += r.askedYes;
    removed += r.removedSome;
    cancelled += r.cancelledTask;
    ran += r.ranTask;
  });
  EXPECT_TRUE(held);
  std::printf("walks with a Yes to a destroying question: %d, with records removed: %d, long tasks: %d, cancelled: %d\n",
              asked, removed, ran, cancelled);
  // The suite's walks reach a Yes, a removal and a Cancel taken in a run, not only the ways out (other
  // seeds may not).
  if (suiteSeed) {
    EXPECT_GT(asked, 0);
    EXPECT_GT(removed, 0);
    EXPECT_GT(cancelled, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
