// The main window of CorvalinDesktop, TDatabaseListView: an MDI frame carrying the menus, the tool bar,
// the status bar and the actions of the whole program; the 20 window slots of the database list windows
// (ListWindowSlots); the settings file read at the first show and written at close; the reopen history;
// the password and progress dialogs; and the program-wide state (State()).
//
// Every outside interaction goes through the DesktopServices given at construction; the list windows,
// record windows, command line, import/export and the menu commands of other parts come in through
// DesktopNeighbours. One instance per run; it installs itself as the engine's host (DesktopHost).
#pragma once

#include <QAction>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QStyle>
#include <array>
#include <memory>
#include <vector>

#include "desktop_seams.h"
#include "desktop_services.h"
#include "desktop_state.h"
#include "settings_file.h"
#include "window_links.h"

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolButton;
class QLabel;

namespace corvalin {

class DBCache;
class DesktopHost;
class RegistryStore;
class TCorvalinNews;
class TCorvalinUpdates;
class TPasswordForm;
class TPreferences;
class TProgressForm;

class TDatabaseListView : public QMainWindow {
  Q_OBJECT

 public:
  // FormCreate runs here. `parameters` are the program's command-line parameters without its name.
  TDatabaseListView(DesktopServices& services, DesktopNeighbours& neighbours,
                    const QStringList& parameters = QStringList(), QWidget* parent = nullptr);
  ~TDatabaseListView() override;
  TDatabaseListView(const TDatabaseListView&) = delete;
  TDatabaseListView& operator=(const TDatabaseListView&) = delete;

  DesktopState& State() { return state_; }
  DesktopServices& Services() { return services_; }
  DesktopNeighbours& Neighbours() { return neighbours_; }
  RegistryStore& Registry();
  // The cache of open databases; every database the program opens comes from it.
  DBCache& Cache() { return *cache_; }
  DesktopHost& Host() { return *host_; }
  // The password and progress dialogs, each made at its first use; they live as long as the window.
  TPasswordForm& PasswordForm();
  TProgressForm& ProgressForm();
  // The Preferences dialog, made at its first use (once the window has been shown, filled from the state).
  TPreferences& PreferencesForm();
  QMdiArea* MdiArea() const { return mdiArea_; }
  // The part of the work area (the MDI area's viewport, in its coordinates) that the DB Browser panel
  // leaves free while it is shown (or is still to be shown at start-up): right of the panel. The whole
  // viewport without the panel; empty before the area is laid out.
  QRect FreeWorkArea() const;
  // Keeps the work area's viewport right of the DB Browser panel while the panel is shown (or is still to
  // be shown at start-up) on the left side of the work area, so that a maximized or tiled window lies
  // beside the panel, not under it; the panel calls it when it shows, hides, moves or is resized.
  void KeepWorkAreaBesidePanel();
  // The action, menu item or tool button of that objectName (null when none).
  QAction* Action(const QString& name) const { return actions_.value(name); }
  QToolButton* ToolButton(const QString& name) const;
  QMenu* Menu(const QString& name) const;
  QLabel* StatusPanel(int panel) const;
  QTimer* Timer(const QString& name) const;

  // The settings other parts read by their names: the record font, the decimal-comma setting and the
  // milliseconds since the last key or mouse press.
  QFont DisplayFont() const { return state_.prefs.displayFont.ToFont(); }
  int NumericFormat() const { return state_.prefs.numericFormat; }
  uint32_t& InactivityCounter() { return state_.inactivityMs; }

  // ---- Opening and the command line (through the neighbours' seams) ----
  int OpenDatabaseFile(const QString& path, int slot) { return neighbours_.opener->OpenDatabaseFile(*this, path, slot); }
  bool CheckConduitFolder(QString& path) { return neighbours_.opener->CheckConduitFolder(*this, path); }
  CommandLineResult ProcessCommandLine() { return neighbours_.commandLine->ProcessCommandLine(*this, parameters_); }

  // Filters of the program's file dialogs.
  static constexpr const char* kDatabaseFileFilter = "PDB Files (*.PDB)|*.PDB|All Files (*.*)|*.*";
  static constexpr const char* kTextFileFilter = "Text Files (*.TXT)|*.TXT|All Files (*.*)|*.*";
  static constexpr const char* kMacroFileFilter = "All Files (*.*)|*.*|CSV Files (*.CSV)|*.CSV|PDB Files (*.PDB)|*.PDB";

  // ---- Window slots ----
  static constexpr int kSlots = kWindowSlots;
  // The list window in a slot (null when empty or out of range).
  ListWindow* ListWindowSlot(int slot) const;
  // Puts a new list window into a free slot: adds its widget as an MDI child (deleted on close), fills the
  // slot, refreshes the Window menu. The slot is emptied when the widget is destroyed. The sub-window, or
  // null when the slot is out of range or taken.
  QMdiSubWindow* PlaceListWindow(int slot, ListWindow* window);
  int FindFreeWindowSlot() const;
  int IsOnlyWindowOf(const CorvalinPDB* database, int slot) const;
  int LinkingWindowOf(int slot) const;
  // The list windows' link filters and pending pick, from start to close (reset at close, after the
  // windows' closes committed the record windows that read them).
  WindowLinks& Links() { return links_; }
  // The link filter that applies to the database of the list window in `slot` (null: none).
  const LinkFilter* LinkFilterOfSlot(int slot);
  int ShowRecordWindow(int slot);
  void EnableSaveAction(bool on);
  void EnableDatabaseActions(bool on);
  void UpdateDatabaseActions();
  void SetRecordActionCaptions(int single);
  void ShowStatus(const QString& text, int panel);
  CorvalinPDB* DatabaseOfPath(const QString& path) const;
  ListWindow* WindowOfPath(const QString& path) const;
  void MarkWindowsOfPath(const QString& path, bool refill, bool refilter);
  // The slot of the active MDI child by the active-window rule (a list window, or the owner of the active
  // record editor, or of the active designed-form window; slots searched from 0), -1 when none. The
  // record window found on the way is given in *recordWindow (null when the list window itself is active).
  int FindActiveSlot(RecordWindow** recordWindow = nullptr) const;

  // ---- Reopen history and Window menu ----
  void AddToReopenList(const QString& path);
  void UpdateReopenMenu();
  void OpenReopenEntry(int index);
  void UpdateWindowMenu();
  void DBClick(int item);  // DB1Click .. DB10Click with 1 .. 10

  // ---- Handlers ----
  void FormShow();
  // Runs the command line's conversion without showing any window (the main window, the database
  // windows and the progress window stay hidden): FormShow for a program that is never shown. A command
  // line that asks for no conversion shows the main window after all.
  void RunConversionWithoutWindow();
  // The close sequence; false when a list window refused to close (the program goes on).
  bool FormClose();
  void FileExitExecute();
  void HelpAboutExecute();
  void FilePreferencesExecute();
  void FileImportExecute();
  void FileExportExecute();
  // Files dropped on the main window.
  void DropFiles(const QStringList& paths);
  void ApplicationMinimize();
  void ApplicationRestore();
  // The tray icon: 0 add, 1 modify (the icon and its tip), 2 delete; 1 when the desktop accepted it (0
  // where it has no tray).
  int SetTrayIcon(int operation);
  void Restore1Click() { ApplicationRestore(); }
  void ExitClick() { FileExitExecute(); }
  // Ends the program after a command-line conversion (FormPaint with batchDone, Timer1Timer).
  void EndBatchRun();
  // The standard Edit actions on the focused widget, or on the active record window.
  void EditCopy();
  void EditCut();
  void EditPaste();
  void EditSelectAll();
  void EditUndo();
  // Runs the handler of a command that another part owns (DesktopNeighbours::commands, keyed by the
  // action's objectName); the handlers below do so for their actions.
  void RunCommand(const QString& name);
  // The names of the actions and menu items whose handler is a command of another part (RunCommand).
  const QStringList& RoutedCommands() const { return routedCommands_; }
  void FileNewExecute() { RunCommand(QStringLiteral("FileNew")); }
  void FileOpenExecute() { RunCommand(QStringLiteral("FileOpen")); }
  void FileSaveExecute() { RunCommand(QStringLiteral("FileSave")); }
  void FileSaveAsExecute() { RunCommand(QStringLiteral("FileSaveAs")); }
  void FileCloseExecute() { RunCommand(QStringLiteral("FileClose")); }
  void FilePrintExecute() { RunCommand(QStringLiteral("FilePrint")); }
  void FileDBPropertiesExecute() { RunCommand(QStringLiteral("FileDBProperties")); }
  void ActionsMoveRecordsToExecute() { RunCommand(QStringLiteral("ActionsMoveRecordsTo")); }
  void ActionsCopyRecordsToExecute() { RunCommand(QStringLiteral("ActionsCopyRecordsTo")); }
  void ActionsExportRecordsExecute() { RunCommand(QStringLiteral("ActionsExportRecords")); }
  void ActionsDeleteRecordsExecute() { RunCommand(QStringLiteral("ActionsDeleteRecords")); }
  void ActionsRunReportsExecute() { RunCommand(QStringLiteral("ActionsRunReports")); }
  void ActionsCopyRecordToNewExecute() { RunCommand(QStringLiteral("ActionsCopyRecordToNew")); }
  void MoveToTopExecute() { RunCommand(QStringLiteral("MoveToTop")); }
  void MoveToBottomExecute() { RunCommand(QStringLiteral("MoveToBottom")); }
  void MergeDatabaseClick() { RunCommand(QStringLiteral("MergeDatabase")); }
  void PrintReportClick() { RunCommand(QStringLiteral("PrintReport")); }
  void ShowDBExplorerClick() { RunCommand(QStringLiteral("ShowDBExplorer")); }

  // ---- Timers (the QTimers call these each second) ----
  // Once after the first show: the welcome dialog, the explorer panel, at most one due check (updates
  // before news), the BlackBerry users offer.
  void WelcomeTimerTimer();
  // Counts a second without key or mouse presses; past the "CLOSE AFTER MINS NO ACTIVITY" minutes it
  // closes every database window, saving modified databases without a question. While a modal dialog,
  // a popup menu or any nested event processing runs, the close waits for the next tick after it.
  void InactivityTimerTimer();
  void Timer1Timer();
  // True while a handler that lets events run is in progress (see NestedLoopScope).
  bool HandlerRunning() const;
  // The welcome dialog and what its result asks for.
  void ShowWelcome();

  // ---- Launching ----
  // The Configure menu's programs: the folder from the registry, the program in it, no waiting.
  void ConduitOptions1Click();  // Palm Users > Conduit Options
  void Tidewell1Click();        // Palm Users > Tidewell
  void ConduitOptions2Click();  // Windows Mobile Users > Conduit Options
  void Tidewell2Click();        // Windows Mobile Users > Tidewell
  void BlackBerryUsersClick();
  // At start-up: offers the BlackBerry users program when its conduit is installed but no user is.
  void OfferBlackBerryUsers();
  // Help Topics (F1): the manual beside the program (OpenManual).
  void HelpTopicsClick();

  // ---- News and updates ----
  void CheckCVNewsClick() { CheckNews(false); }
  void CheckUpdateClick() { CheckForUpdates(false); }
  bool IsUpdateCheckDue();
  bool IsNewsCheckDue();
  void CheckNews(bool silent);
  void CheckForUpdates(bool silent);
  // Today's day number (days since 1 January 1904) by the clock service.
  int32_t TodayDayNumber() const;
  // The news and updates windows, made at their first use and kept.
  TCorvalinNews& NewsWindow();
  TCorvalinUpdates& UpdatesWindow();

  // The main window's place for the settings file.
  MainFormGeometry CurrentGeometry() const;
  void ApplyGeometry(const MainFormGeometry& geometry);
  // Gives the state's display settings to the engine (date, time and number formats, cache password).
  void ApplyEngineSettings();
  // Tells, once, a registry store or settings file that cannot be used, with its cause and what became
  // of it (on standard error in a conversion run).
  void ReportSettingsStores();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Slot {
    ListWindow* window = nullptr;
    QPointer<QMdiSubWindow> subWindow;
    const QObject* subWindowId = nullptr;  // the sub-window's address, for its destroyed signal
  };

  void FormCreate();
  void InitEngineGlobals();
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  // The standard icons of the program and its tool buttons, decoded at the first show only: a conversion
  // run that shows no window never needs them.
  void ApplyIcons();
  void CreateStatusBar();
  QAction* AddAction(const char* name, const QString& caption, const QString& hint, const QKeySequence& shortcut,
                     std::function<void()> handler);
  QAction* AddMenuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
                       const char* forAction);
  void OnSubWindowDestroyed(QObject* widget);
  bool IsCheckDue(const char* lastValue, const char* daysValue, int32_t defaultDays);
  struct ConfigurationProgram;
  void StartConfigurationProgram(const ConfigurationProgram& program);
  void TileWindows(bool sideBySide);

  DesktopServices& services_;
  DesktopNeighbours& neighbours_;
  QStringList parameters_;
  DesktopState state_;
  std::unique_ptr<DesktopHost> host_;
  std::unique_ptr<DBCache> cache_;
  std::array<Slot, kSlots> ListWindowSlots;
  QMdiArea* mdiArea_ = nullptr;
  QHash<QString, QAction*> actions_;
  QHash<QString, QMenu*> menus_;
  QHash<QString, QToolButton*> toolButtons_;
  struct ToolIcon {
    QAction* action;
    QToolButton* button;
    QStyle::StandardPixmap icon;
  };
  std::vector<ToolIcon> toolIcons_;  // given by ApplyIcons
  QLabel* statusPanels_[2] = {};
  QTimer* Timer1 = nullptr;
  QTimer* InactivityTimer = nullptr;
  QTimer* WelcomeTimer = nullptr;
  TPasswordForm* passwordForm_ = nullptr;
  TProgressForm* progressForm_ = nullptr;
  TPreferences* preferences_ = nullptr;
  TCorvalinNews* news_ = nullptr;
  TCorvalinUpdates* updates_ = nullptr;
  bool shown_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool batchEnded_ = false;
  // False while the settings file cannot be read: it is left as it is and not written during this run.
  bool settingsWritable_ = true;
  WindowLinks links_;
  QStringList routedCommands_;
};

// A text as the caption of a menu item that shows it as it is: every '&' doubled.
QString MenuCaption(const QString& text);

}  // namespace corvalin
