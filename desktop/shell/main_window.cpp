// TDatabaseListView: creation, actions and menus, window slots, first show, drops and the close sequence.
#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSessionManager>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "corvalin_pdb.h"
#include "db_cache.h"
#include "desktop_host.h"
#include "field_values.h"
#include "password_form.h"
#include "plugin_config.h"
#include "preferences_form.h"
#include "progress_form.h"
#include "registry_store.h"
#include "shown_icons.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

// The MDI area, whose viewport may be kept clear of the DB Browser panel (KeepWorkAreaBesidePanel).
class WorkArea : public QMdiArea {
 public:
  using QMdiArea::QMdiArea;
  using QMdiArea::setViewportMargins;
  using QMdiArea::viewportMargins;
};

// Shown by OpenReopenEntry and DropFiles when FindFreeWindowSlot finds every slot taken.
const char* const kTooManyDatabases = "There are too many databases already open.";

// The engine's path is read as local 8-bit text and compared ignoring case, so "C:\Data\A.PDB"
// matches "c:\data\a.pdb". Different separators or relative forms do not match.
bool SamePathNoCase(const char* databasePath, const QString& path) {
  return QString::fromLocal8Bit(databasePath).compare(path, Qt::CaseInsensitive) == 0;
}

}  // namespace

// Doubles every ampersand so that a path or database name shows literally instead of marking a
// mnemonic. For example, "R&D.pdb" becomes "R&&D.pdb" and is shown as "R&D.pdb".
QString MenuCaption(const QString& text) {
  QString caption = text;
  caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return caption;
}

TDatabaseListView::TDatabaseListView(DesktopServices& services, DesktopNeighbours& neighbours,
                                     const QStringList& parameters, QWidget* parent)
    : QMainWindow(parent), services_(services), neighbours_(neighbours), parameters_(parameters) {
  // All setup happens in FormCreate. The services and neighbours are held by reference and must
  // outlive the window.
  FormCreate();
}

TDatabaseListView::~TDatabaseListView() {
  // Set first so that OnSubWindowDestroyed, which runs for each sub-window deleted below, skips
  // its action and menu updates.
  closing_ = true;
  qApp->removeEventFilter(this);
  if (services_.tray) services_.tray->Hide();
  // Windows still open (a close that was refused, or no close at all) go before the work area they use.
  for (Slot& slot : ListWindowSlots) {
    // Deleting the sub-window fires destroyed, which resets the slot. window is cleared as well,
    // for a slot whose sub-window is already gone.
    if (slot.subWindow) delete slot.subWindow.data();
    slot.window = nullptr;
  }
  // The DB Browser panel tells this window when it is hidden, moved or resized: it goes while this
  // window is still whole (its children would go only after this destructor).
  delete findChild<QWidget*>(QStringLiteral("QuickBrowser"), Qt::FindDirectChildrenOnly);
  // The engine's host and clock are cleared only while they are still the ones this window
  // installed.
  if (Engine().host == host_.get()) SetEngineHost(nullptr);
  if (services_.clock && Engine().clock == services_.clock) SetEngineClock(nullptr);
}

// Reads through the host's store, so this works only after FormCreate has made host_. The explorer
// setting below is the first use.
RegistryStore& TDatabaseListView::Registry() { return host_->Store(); }

// ---- Creation ----

void TDatabaseListView::FormCreate() {
  setObjectName(QStringLiteral("DatabaseListView"));
  setWindowTitle(QStringLiteral("Corvalin Desktop"));
  // The profile and the host are set before anything else can reach the engine.
  SetEngineProfile(DesktopProfile());
  host_ = std::make_unique<DesktopHost>(*this);
  SetEngineHost(host_.get());
  if (services_.clock) SetEngineClock(services_.clock);
  cache_ = std::make_unique<DBCache>();

  // Shared objects, then the preference defaults.
  InitEngineGlobals();
  // The preferences start from their defaults here. The settings file is read only at first show
  // (FormShow).
  InitPreferenceDefaults(state_);

  mdiArea_ = new WorkArea(this);
  mdiArea_->setObjectName(QStringLiteral("MdiArea"));
  mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdiArea_);

  // Actions come before menus because AddMenuItem and the add helper look actions up by name and
  // use them without a null check. The toolbar also needs the actions.
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();

  Timer1 = new QTimer(this);
  InactivityTimer = new QTimer(this);
  WelcomeTimer = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  InactivityTimer->setObjectName(QStringLiteral("InactivityTimer"));
  WelcomeTimer->setObjectName(QStringLiteral("WelcomeTimer"));
  // All three timers tick once a second. The inactivity timer is started in FormShow only when a
  // close-after time is set.
  for (QTimer* t : {Timer1, InactivityTimer, WelcomeTimer}) t->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TDatabaseListView::Timer1Timer);
  connect(WelcomeTimer, &QTimer::timeout, this, &TDatabaseListView::WelcomeTimerTimer);
  connect(InactivityTimer, &QTimer::timeout, this, &TDatabaseListView::InactivityTimerTimer);

  // Empty slots, actions off, the Reopen menu.
  for (Slot& slot : ListWindowSlots) slot = Slot();
  // Runs after CreateMenus because the list includes menu-only items such as PrintReport and
  // MergeDatabase.
  EnableDatabaseActions(false);
  UpdateReopenMenu();
  UpdateWindowMenu();

  // Key and mouse presses anywhere in the application restart the inactivity count.
  qApp->installEventFilter(this);
  // The menu and its items still exist and are routed to the command table. Only the menu bar
  // entry is hidden.
  menus_.value(QStringLiteral("Veltrane"))->menuAction()->setVisible(false);
  setAcceptDrops(true);
  // On a session's commit-data request, a close that the windows refuse cancels the shutdown. Once
  // closed_ is set, nothing more is asked.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    if (!closed_ && !close()) manager.cancel();
  });

  std::string explorer;
  if (Registry().ReadString(kExplorerRegistryKey, "DBExplorer", explorer)) {
    // Only the first 80 characters count. Any value other than "Hide" (in any case) shows the
    // browser, and a missing value shows it too.
    explorer = explorer.substr(0, 80);
    state_.explorerShown = QString::fromStdString(explorer).compare(QStringLiteral("Hide"), Qt::CaseInsensitive) != 0;
  } else {
    state_.explorerShown = true;
  }
  // Maximised until the settings file says otherwise.
  resize(1024, 720);
  // 1024 x 720 becomes the normal geometry that a restore returns to, unless the settings file
  // gives another.
  setWindowState(Qt::WindowMaximized);
}

void TDatabaseListView::InitEngineGlobals() {
  // The nothrow allocation leaves the buffer null on failure. The warning below is then shown and
  // start-up goes on.
  state_.recordInfoBuffer.reset(new (std::nothrow) DbInfoRecord);
  if (!state_.recordInfoBuffer) {
    services_.messages->Show(QStringLiteral("ERROR:Not enough room for recordinfo!!"), QStringLiteral("ERROR!"),
                             DesktopIcon::Warning, DesktopButtons::Ok);
  }
  // The handheld user directory (SharedUserData) belongs to the user-directory part, which creates it
  // on its own first use; the shared grid font is the state's display font.
}

// Registers the action under its name in actions_, where a later insert with the same name
// replaces the entry. A non-empty hint becomes both the status tip and the tooltip. An empty
// shortcut sets none.
QAction* TDatabaseListView::AddAction(const char* name, const QString& caption, const QString& hint,
                                      const QKeySequence& shortcut, std::function<void()> handler) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QLatin1String(name));
  if (!hint.isEmpty()) {
    action->setStatusTip(hint);
    action->setToolTip(hint);
  }
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
  actions_.insert(QLatin1String(name), action);
  return action;
}

// A name with no entry, or with an empty function, only writes the notice into status panel 1 and
// shows no dialog.
void TDatabaseListView::RunCommand(const QString& name) {
  auto it = neighbours_.commands.find(name);
  if (it != neighbours_.commands.end() && it->second) {
    it->second(*this);
    return;
  }
  ShowStatus(QStringLiteral("This command is not available in this build."), 1);
}

void TDatabaseListView::CreateActions() {
  // Records each routed name in routedCommands_ and returns a closure that runs it. The captured
  // name is a string literal, so the pointer stays valid.
  auto command = [this](const char* name) {
    routedCommands_ << QLatin1String(name);
    return [this, name] { RunCommand(QLatin1String(name)); };
  };
  const QKeySequence none;
  AddAction("FileNew", "&New", "Create New Database", QKeySequence(Qt::CTRL | Qt::Key_N), command("FileNew"));
  AddAction("FileOpen", "&Open", "Open Existing Corvalin Database", QKeySequence(Qt::CTRL | Qt::Key_O),
            command("FileOpen"));
  AddAction("FileSave", "&Save", "Save Database", QKeySequence(Qt::CTRL | Qt::Key_S), command("FileSave"));
  AddAction("FileSaveAs", "Save &As", "Save Database under a different name", none, command("FileSaveAs"));
  AddAction("FileClose", "&Close", "Close Database file", QKeySequence(Qt::CTRL | Qt::Key_L), command("FileClose"));
  // Import, Export, Preferences, Exit and About are handled by the main window itself and are not
  // entered in routedCommands_.
  AddAction("FileImport", "Import", "Import from a different file format", QKeySequence(Qt::CTRL | Qt::Key_I),
            [this] { FileImportExecute(); });
  AddAction("FileExport", "&Export", "Export Database to a different file format", QKeySequence(Qt::CTRL | Qt::Key_E),
            [this] { FileExportExecute(); });
  AddAction("FilePrint", "&Print", "Print Records", QKeySequence(Qt::CTRL | Qt::Key_P), command("FilePrint"));
  AddAction("FilePreferences", "&Preferences", "Edit the preferences for this program", none,
            [this] { FilePreferencesExecute(); });
  AddAction("FileDBProperties", "DB P&roperties", "Edit the properties of this database",
            QKeySequence(Qt::CTRL | Qt::Key_D), command("FileDBProperties"));
  AddAction("FileExit", "E&xit", "Exit Program", none, [this] { FileExitExecute(); });
  AddAction("ActionsMoveRecordsTo", "&Move Records To..", "Move all records in filter range to another database", none,
            command("ActionsMoveRecordsTo"));
  AddAction("ActionsCopyRecordsTo", "&Copy Records To", "Copy all records in filter range to another database", none,
            command("ActionsCopyRecordsTo"));
  AddAction("ActionsExportRecords", "E&xport Records", "Export Records to a text file", none,
            command("ActionsExportRecords"));
  AddAction("ActionsDeleteRecords", "&Delete Records", "Delete Record(s)", none, command("ActionsDeleteRecords"));
  AddAction("MoveToTop", "To &Top", "Move to Top of Grid", QKeySequence(Qt::CTRL | Qt::Key_T), command("MoveToTop"));
  AddAction("MoveToBottom", "To &Bottom", "Move to bottom of grid", QKeySequence(Qt::CTRL | Qt::Key_B),
            command("MoveToBottom"));
  AddAction("HelpAbout", "&About", "About the program", none, [this] { HelpAboutExecute(); });
  AddAction("ActionsRunReports", "&Run Report", "Run Report on a field", none, command("ActionsRunReports"));
  AddAction("ActionsCopyRecordToNew", "Copy Record To &New", QString(), none, command("ActionsCopyRecordToNew"));
  AddAction("ActionsFilters", "&Filters", "Set and view the filter settings", none, command("ActionsFilters"));
  AddAction("ActionsSorting", "&Sorting", "Select Sorting fields", none, command("ActionsSorting"));

  // The platform's edit and window actions.
  QAction* undo = AddAction("EditUndo", "&Undo", "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { EditUndo(); });
  // setShortcuts replaces the single shortcut given to AddAction with both keys.
  undo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
  AddAction("EditCut", "Cu&t", "Cut", QKeySequence(Qt::CTRL | Qt::Key_X), [this] { EditCut(); });
  AddAction("EditCopy", "&Copy", "Copy", QKeySequence(Qt::CTRL | Qt::Key_C), [this] { EditCopy(); });
  AddAction("EditPaste", "&Paste", "Paste", QKeySequence(Qt::CTRL | Qt::Key_V), [this] { EditPaste(); });
  AddAction("EditSelectAll", "Select &All", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A),
            [this] { EditSelectAll(); });
  // The window actions work on the MDI area directly, so they apply to record windows as well as
  // list windows.
  AddAction("WindowCascade", "&Cascade", "Cascade", none, [this] { mdiArea_->cascadeSubWindows(); });
  AddAction("WindowTileHorizontal", "Tile &Horizontally", "Tile Horizontally", none, [this] { TileWindows(false); });
  AddAction("WindowTileVertical", "Tile &Vertically", "Tile Vertically", none, [this] { TileWindows(true); });
  AddAction("WindowMinimizeAll", "&Minimize All", "Minimize All", none, [this] {
    for (QMdiSubWindow* w : mdiArea_->subWindowList()) w->showMinimized();
  });
}

// A menu item that stands for an action (its own caption and hint, the action's enabled state), or
// that runs the command of its own name when forAction is null.
QAction* TDatabaseListView::AddMenuItem(QMenu* menu, const char* name, const QString& caption,
                                        const QKeySequence& shortcut, const char* forAction) {
  auto* item = new QAction(caption, this);
  item->setObjectName(QLatin1String(name));
  if (!shortcut.isEmpty()) item->setShortcut(shortcut);
  if (forAction) {
    // forAction must name an action already in actions_. The item copies its hints once and then
    // follows the action's enabled state through the changed signal.
    QAction* action = actions_.value(QLatin1String(forAction));
    item->setStatusTip(action->statusTip());
    item->setToolTip(action->toolTip());
    item->setEnabled(action->isEnabled());
    connect(item, &QAction::triggered, action, &QAction::trigger);
    connect(action, &QAction::changed, item, [item, action] { item->setEnabled(action->isEnabled()); });
  } else {
    const QString command = QLatin1String(name);
    routedCommands_ << command;
    connect(item, &QAction::triggered, this, [this, command] { RunCommand(command); });
  }
  menu->addAction(item);
  // The item is also registered under its own name, so EnableDatabaseActions and
  // SetRecordActionCaptions can reach it.
  actions_.insert(QLatin1String(name), item);
  return item;
}

void TDatabaseListView::CreateMenus() {
  // Registers each menu in menus_ by its control name, which Menu() and the code below look up.
  auto newMenu = [this](QMenu* parent, const char* name, const QString& caption) {
    QMenu* menu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
    menu->setObjectName(QLatin1String(name));
    menus_.insert(QLatin1String(name), menu);
    return menu;
  };
  // Adds the same QAction object, so a menu entry and a toolbar button share one enabled state.
  auto add = [this](QMenu* menu, const char* action) { menu->addAction(actions_.value(QLatin1String(action))); };
  auto key = [](QKeyCombination k) { return QKeySequence(k); };
  const QKeySequence none;

  QMenu* file = newMenu(nullptr, "File1", QStringLiteral("&File"));
  add(file, "FileNew");
  add(file, "FileOpen");
  QMenu* reopen = newMenu(file, "Reopen", QStringLiteral("&Reopen"));
  for (int i = 1; i <= kReopenEntries; ++i) {
    // The temporary byte array lives to the end of the call, and AddMenuItem copies the name at
    // once.
    QAction* item = AddMenuItem(reopen, QStringLiteral("ReopenFile%1").arg(i).toLatin1().constData(), QStringLiteral("..."),
                                key(QKeyCombination(Qt::CTRL, Qt::Key(Qt::Key_F1 + i - 1))), nullptr);
    // Each reopen item is made as a routed command, then unrouted and wired to its history index.
    // Item i gets Ctrl+F(i) and opens entry i - 1; for example, ReopenFile3 uses Ctrl+F3 and index
    // 2.
    disconnect(item, &QAction::triggered, nullptr, nullptr);
    routedCommands_.removeAll(item->objectName());
    item->setEnabled(false);
    connect(item, &QAction::triggered, this, [this, i] { OpenReopenEntry(i - 1); });
  }
  add(file, "FileSave");
  add(file, "FileSaveAs");
  add(file, "FileClose");
  file->addSeparator();
  AddMenuItem(file, "InstallToHandheld", QStringLiteral("Install to Handheld/Smartphone"), none, nullptr);
  add(file, "FileImport");
  add(file, "FileExport");
  AddMenuItem(file, "MergeDatabase", QStringLiteral("&Merge Database..."), key(Qt::CTRL | Qt::Key_M), nullptr);
  file->addSeparator();
  for (int i = 1; i <= kPlugInCount; ++i) {
    // Plug-in items run through the command table under "PlugIn<n>Run" and stay hidden and
    // disabled until UpdatePlugInMenu gives them a name.
    QAction* item = AddMenuItem(file, QStringLiteral("PlugIn%1Run").arg(i).toLatin1().constData(),
                                QStringLiteral("PlugIn%1").arg(i), none, nullptr);
    item->setEnabled(false);
    item->setVisible(false);  // shown once it has a name (UpdatePlugInMenu)
  }
  file->addSeparator();
  add(file, "FilePrint");
  AddMenuItem(file, "PrintReport", QStringLiteral("Print Report"), key(Qt::CTRL | Qt::Key_R), nullptr);
  add(file, "FileDBProperties");
  file->addSeparator();
  add(file, "FileExit");

  QMenu* veltrane = newMenu(nullptr, "Veltrane", QStringLiteral("&Veltrane"));
  AddMenuItem(veltrane, "VeltraneOpenDatabase", QStringLiteral("Open Database"), none, nullptr);
  AddMenuItem(veltrane, "VeltraneGroupManagement", QStringLiteral("Group/DB Management"), none, nullptr);
  AddMenuItem(veltrane, "VeltraneSyncModeManagement", QStringLiteral("DB Sync Mode Management"), none, nullptr);
  AddMenuItem(veltrane, "VeltraneActivityLog", QStringLiteral("View Activity Log"), none, nullptr);
  AddMenuItem(veltrane, "VeltraneServerSettings", QStringLiteral("Veltrane Server Settings"), none, nullptr);

  QMenu* edit = newMenu(nullptr, "Edit1", QStringLiteral("&Edit"));
  add(edit, "EditUndo");
  edit->addSeparator();
  add(edit, "EditCut");
  add(edit, "EditCopy");
  add(edit, "EditPaste");
  add(edit, "EditSelectAll");

  QMenu* configure = newMenu(nullptr, "Configure", QStringLiteral("&Configure"));
  AddMenuItem(configure, "ConfigurePreferences", QStringLiteral("&Preferences"), none, "FilePreferences");
  AddMenuItem(configure, "ConfigureDBProperties", QStringLiteral("DB P&roperties"), none, "FileDBProperties");
  configure->addSeparator();
  QMenu* palm = newMenu(configure, "PalmUsers", QStringLiteral("Palm Users"));
  // Items with a handler of the main window.
  auto own = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
                    void (TDatabaseListView::*handler)()) {
    QAction* item = AddMenuItem(menu, name, caption, shortcut, nullptr);
    disconnect(item, &QAction::triggered, nullptr, nullptr);
    routedCommands_.removeAll(item->objectName());
    connect(item, &QAction::triggered, this, handler);
    return item;
  };
  own(palm, "ConduitOptions1", QStringLiteral("Conduit Options"), none, &TDatabaseListView::ConduitOptions1Click);
  own(palm, "Tidewell1", QStringLiteral("Tidewell"), none, &TDatabaseListView::Tidewell1Click);
  QMenu* mobile = newMenu(configure, "WindowsMobileUsers", QStringLiteral("Windows Mobile Users"));
  own(mobile, "ConduitOptions2", QStringLiteral("Conduit Options"), none, &TDatabaseListView::ConduitOptions2Click);
  own(mobile, "Tidewell2", QStringLiteral("Tidewell"), none, &TDatabaseListView::Tidewell2Click);
  own(configure, "BlackBerryUsers", QStringLiteral("BlackBerry Users"), none, &TDatabaseListView::BlackBerryUsersClick);
  AddMenuItem(configure, "CustomUsers", QStringLiteral("Other/Custom Users"), none, nullptr);

  QMenu* actionsMenu = newMenu(nullptr, "Actions1", QStringLiteral("&Actions"));
  AddMenuItem(actionsMenu, "MoveRecordsTo1", QStringLiteral("&Move Records To.."), key(Qt::CTRL | Qt::ALT | Qt::Key_M),
              "ActionsMoveRecordsTo");
  AddMenuItem(actionsMenu, "CopyRecordsTo1", QStringLiteral("&Copy Records To.."), key(Qt::CTRL | Qt::ALT | Qt::Key_C),
              "ActionsCopyRecordsTo");
  AddMenuItem(actionsMenu, "CopyRecordToNew1", QStringLiteral("Copy Record To &New"),
              key(Qt::CTRL | Qt::ALT | Qt::Key_N), "ActionsCopyRecordToNew");
  AddMenuItem(actionsMenu, "CopyRecordToClipboard", QStringLiteral("Copy Records to Clipboard"), none, nullptr);
  // Routed items get no hint from AddMenuItem, so this one gets its status tip here.
  // SetRecordActionCaptions changes it later.
  actions_.value(QStringLiteral("CopyRecordToClipboard"))
      ->setStatusTip(QStringLiteral("Copy text contents to the Clipboard of all records in filter range "));
  AddMenuItem(actionsMenu, "ExportRecords1", QStringLiteral("E&xport Records to Text"),
              key(Qt::CTRL | Qt::ALT | Qt::Key_X), "ActionsExportRecords");
  AddMenuItem(actionsMenu, "DeleteRecords1", QStringLiteral("&Delete Records"), none, "ActionsDeleteRecords");
  AddMenuItem(actionsMenu, "RunReport1", QStringLiteral("&Run Report"), key(Qt::CTRL | Qt::Key_G), "ActionsRunReports");

  QMenu* move = newMenu(nullptr, "Move1", QStringLiteral("&Move"));
  add(move, "MoveToTop");
  add(move, "MoveToBottom");

  QMenu* window = newMenu(nullptr, "Window1", QStringLiteral("&Window"));
  add(window, "WindowTileVertical");
  add(window, "WindowTileHorizontal");
  add(window, "WindowCascade");
  add(window, "WindowMinimizeAll");
  AddMenuItem(window, "ShowDBExplorer", QStringLiteral("Show DB Browser"), none, nullptr);
  window->addSeparator();
  // DB1 to DB10 raise the windows of slots 0 to 9 with Shift+F1 to Shift+F10. They stay hidden
  // until UpdateWindowMenu finds a database in the slot.
  for (int i = 1; i <= 10; ++i) {
    QAction* item = AddMenuItem(window, QStringLiteral("DB%1").arg(i).toLatin1().constData(), QStringLiteral("DB%1").arg(i),
                                key(QKeyCombination(Qt::SHIFT, Qt::Key(Qt::Key_F1 + i - 1))), nullptr);
    disconnect(item, &QAction::triggered, nullptr, nullptr);
    routedCommands_.removeAll(item->objectName());
    connect(item, &QAction::triggered, this, [this, i] { DBClick(i); });
    item->setVisible(false);
  }
  // The names are refreshed each time the menu opens, in addition to the updates on slot changes.
  connect(window, &QMenu::aboutToShow, this, &TDatabaseListView::UpdateWindowMenu);

  QMenu* help = newMenu(nullptr, "Help1", QStringLiteral("&Help"));
  // F1 also reaches HelpTopicsClick through eventFilter while a modal dialog blocks this shortcut.
  own(help, "HelpTopics", QStringLiteral("&Help Topics"), key(QKeyCombination(Qt::Key_F1)),
      &TDatabaseListView::HelpTopicsClick);
  AddMenuItem(help, "Tips", QStringLiteral("Tips"), none, nullptr)->setVisible(false);
  own(help, "CheckCVNews", QStringLiteral("Check For Corvalin Related News"), none, &TDatabaseListView::CheckCVNewsClick);
  own(help, "CheckUpdate", QStringLiteral("Check for Updates"), none, &TDatabaseListView::CheckUpdateClick);
  help->addSeparator();
  add(help, "HelpAbout");
}

// Side by side (vertically) or one above the other (horizontally), minimised windows left alone.
void TDatabaseListView::TileWindows(bool sideBySide) {
  // Only visible, non-minimised windows are counted, taken in creation order.
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* w : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    if (w->isVisible() && !w->isMinimized()) windows << w;
  }
  if (windows.isEmpty()) return;
  const QRect area = mdiArea_->viewport()->rect();
  const int n = static_cast<int>(windows.size());
  for (int i = 0; i < n; ++i) {
    windows[i]->showNormal();
    if (sideBySide) {
      const int w = area.width() / n;
      // The last window takes the remainder. For example, with 3 windows across 1000 pixels, the
      // widths are 333, 333 and 334.
      windows[i]->setGeometry(i * w, 0, i == n - 1 ? area.width() - i * w : w, area.height());
    } else {
      const int h = area.height() / n;
      windows[i]->setGeometry(0, i * h, area.width(), i == n - 1 ? area.height() - i * h : h);
    }
  }
}

void TDatabaseListView::CreateToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("Tools"));
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setMovable(false);
  // The style's small pictures, the same as the menus show (shown_icons.h).
  const int iconSide = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  bar->setIconSize(QSize(iconSide, iconSide));
  struct Button {
    const char* name;
    const char* action;
    QStyle::StandardPixmap icon;
  };
  // Entries with a null name are separators. Every other entry mirrors the named action, which
  // must already exist.
  const Button buttons[] = {
      {"NewButton", "FileNew", QStyle::SP_FileIcon},
      {"OpenButton", "FileOpen", QStyle::SP_DialogOpenButton},
      {"SaveButton", "FileSave", QStyle::SP_DialogSaveButton},
      {"SaveAsButton", "FileSaveAs", QStyle::SP_DriveFDIcon},
      {"CloseButton", "FileClose", QStyle::SP_DialogCloseButton},
      {nullptr, nullptr, QStyle::SP_CustomBase},
      {"ImportButton", "FileImport", QStyle::SP_ArrowDown},
      {"ExportButton", "FileExport", QStyle::SP_ArrowUp},
      {"PrintButton", "FilePrint", QStyle::SP_FileDialogDetailedView},
      {"DBPropertiesButton", "FileDBProperties", QStyle::SP_FileDialogInfoView},
      {nullptr, nullptr, QStyle::SP_CustomBase},
      {"MoveRecordsAction", "ActionsMoveRecordsTo", QStyle::SP_ArrowForward},
      {"CopyRecordsAction", "ActionsCopyRecordsTo", QStyle::SP_FileDialogNewFolder},
      {"DeleteRecordsAction", "ActionsDeleteRecords", QStyle::SP_TrashIcon},
      {"RunReportButton", "ActionsRunReports", QStyle::SP_FileDialogContentsView},
  };
  for (const Button& b : buttons) {
    if (!b.name) {
      bar->addSeparator();
      continue;
    }
    QAction* action = actions_.value(QLatin1String(b.action));
    auto* button = new QToolButton(bar);
    button->setObjectName(QLatin1String(b.name));
    button->setAutoRaise(true);
    // Icons are applied later by ApplyIcons at first show, once the style is settled.
    toolIcons_.push_back(ToolIcon{action, button, b.icon});
    button->setIconSize(QSize(iconSide, iconSide));
    button->setFixedSize(32, 30);
    button->setToolTip(action->toolTip());
    button->setEnabled(action->isEnabled());
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    bar->addWidget(button);
    toolButtons_.insert(QLatin1String(b.name), button);
  }
}

// Runs once at first show. It clears toolIcons_ afterwards, so a second call changes nothing. The
// application's window icon is set only when none is set yet.
void TDatabaseListView::ApplyIcons() {
  // What the icon theme holds of the names the style asks it for, read once for every icon (reading the
  // theme itself is left to the style where the theme might give a picture).
  std::optional<IconThemeNames> theme;
  if (StyleAsksIconTheme()) theme.emplace(StartIconThemeNames());
  const IconThemeNames* names = theme ? &*theme : nullptr;
  if (QApplication::windowIcon().isNull())
    QApplication::setWindowIcon(ShownStyleIcon(*this, QStyle::SP_FileDialogDetailedView, names));
  for (const ToolIcon& t : toolIcons_) {
    const QIcon shown = ShownStyleIcon(*this, t.icon, names);
    t.action->setIcon(shown);
    t.button->setIcon(shown);
  }
  toolIcons_.clear();
}

void TDatabaseListView::CreateStatusBar() {
  for (int i = 0; i < 2; ++i) {
    statusPanels_[i] = new QLabel(this);
    statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    statusPanels_[i]->setMinimumWidth(50);
  }
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->addWidget(statusPanels_[0]);
  // Panel 1 stretches over the rest of the bar. It is where RunCommand reports an unavailable
  // command.
  statusBar()->addWidget(statusPanels_[1], 1);
}

TPasswordForm& TDatabaseListView::PasswordForm() {
  // Both forms are made on first use and are children of this window.
  if (!passwordForm_) passwordForm_ = new TPasswordForm(*services_.messages, this);
  return *passwordForm_;
}

TProgressForm& TDatabaseListView::ProgressForm() {
  if (!progressForm_) progressForm_ = new TProgressForm(this);
  return *progressForm_;
}

QToolButton* TDatabaseListView::ToolButton(const QString& name) const { return toolButtons_.value(name); }
QMenu* TDatabaseListView::Menu(const QString& name) const { return menus_.value(name); }
QLabel* TDatabaseListView::StatusPanel(int panel) const {
  // Any panel other than 0 or 1 gives null, which ShowStatus ignores.
  return panel >= 0 && panel < 2 ? statusPanels_[panel] : nullptr;
}
QTimer* TDatabaseListView::Timer(const QString& name) const {
  if (name == QLatin1String("Timer1")) return Timer1;
  if (name == QLatin1String("InactivityTimer")) return InactivityTimer;
  if (name == QLatin1String("WelcomeTimer")) return WelcomeTimer;
  return nullptr;
}

// ---- Window slots ----

namespace {

// Where the DB Browser panel lies (main window coordinates) while it is shown, or will lie when it is
// still to be shown at start-up (the welcome timer shows it); invalid when neither.
QRect PanelPlace(const QWidget& main, bool explorerShown) {
  // The firstPlace property is used while the panel is hidden but still due to be shown at
  // start-up.
  const auto* panel = main.findChild<QWidget*>(QStringLiteral("QuickBrowser"), Qt::FindDirectChildrenOnly);
  if (!panel) return QRect();
  if (!panel->isHidden()) return panel->geometry();
  if (explorerShown) return panel->property("firstPlace").toRect();  // client coordinates: the same left and right
  return QRect();
}

}  // namespace

// Example: a panel whose right edge maps to viewport x = 199 makes the free space begin at 200. A
// negative mapped edge (viewport margins already applied) leaves the whole viewport free. The
// clamp keeps the left edge within the viewport's width.
QRect TDatabaseListView::FreeWorkArea() const {
  QWidget* viewport = mdiArea_->viewport();
  QRect space(QPoint(0, 0), viewport->size());
  // The DB Browser panel floats over the work area; the viewport begins right of it once
  // KeepWorkAreaBesidePanel has run, and until then the space right of it is free.
  const QRect place = PanelPlace(*this, state_.explorerShown);
  if (place.isValid()) {
    const int right = viewport->mapFrom(this, place.topRight()).x();
    if (right >= 0) space.setLeft(std::clamp(right + 1, 0, space.width()));
  }
  return space;
}

void TDatabaseListView::KeepWorkAreaBesidePanel() {
  if (closing_) return;
  auto* area = static_cast<WorkArea*>(mdiArea_);
  int left = 0;
  const QRect place = PanelPlace(*this, state_.explorerShown);
  // A panel moved to the right half of the work area floats over it as it is.
  if (place.isValid() && area->mapFrom(this, place.center()).x() < area->width() / 2) {
    const int right = area->mapFrom(this, place.topRight()).x();
    left = std::max(0, right + 1 - area->frameWidth());
  }
  // The margin is set only when it changes, to avoid a needless relayout of the area.
  if (area->viewportMargins().left() != left) area->setViewportMargins(left, 0, 0, 0);
}

ListWindow* TDatabaseListView::ListWindowSlot(int slot) const {
  return slot >= 0 && slot < kSlots ? ListWindowSlots[slot].window : nullptr;
}

QMdiSubWindow* TDatabaseListView::PlaceListWindow(int slot, ListWindow* window) {
  // Refuses a slot out of range, a slot already taken, or a null window, and returns null. The
  // widget is then not added to the area.
  if (slot < 0 || slot >= kSlots || ListWindowSlots[slot].window || !window) return nullptr;
  KeepWorkAreaBesidePanel();
  QMdiSubWindow* sub = mdiArea_->addSubWindow(window->Widget());
  // Closing the sub-window deletes it along with the list window's widget. Its destroyed signal
  // then empties the slot through OnSubWindowDestroyed.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setObjectName(QStringLiteral("ListWindowSlot%1").arg(slot));
  ListWindowSlots[slot].window = window;
  ListWindowSlots[slot].subWindow = sub;
  // The plain address is kept apart from the guarded pointer, so the comparison on destruction
  // needs nothing of the dying object.
  ListWindowSlots[slot].subWindowId = sub;
  connect(sub, &QObject::destroyed, this, &TDatabaseListView::OnSubWindowDestroyed);
  UpdateWindowMenu();
  return sub;
}

void TDatabaseListView::OnSubWindowDestroyed(QObject* object) {
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = ListWindowSlots[i];
    // Compared by address only: the sub-window is no QMdiSubWindow any more while it is destroyed.
    if (slot.window && slot.subWindowId == object) {
      slot = Slot();
    }
  }
  // Suppressed while closing_ is set (the destructor and FormClose), when the actions and menu are
  // about to go or are updated once at the end.
  if (!closing_) UpdateDatabaseActions();
}

int TDatabaseListView::FindFreeWindowSlot() const {
  for (int i = 0; i < kSlots; ++i) {
    // The lowest free index wins. The result is -1 when all kSlots slots hold a window.
    if (!ListWindowSlots[i].window) return i;
  }
  return -1;
}

int TDatabaseListView::IsOnlyWindowOf(const CorvalinPDB* database, int slot) const {
  for (int i = 0; i < kSlots; ++i) {
    // Database objects are compared by address, not by path. The result is 1 when no other slot
    // shows the same object.
    if (i != slot && ListWindowSlots[i].window && ListWindowSlots[i].window->Database() == database) return 0;
  }
  return 1;
}

int TDatabaseListView::LinkingWindowOf(int slot) const {
  ListWindow* window = ListWindowSlot(slot);
  CorvalinPDB* db = window ? window->Database() : nullptr;
  // -1 when the slot has no window, the window no database, or the database no bound window.
  return db && db->BoundWindow() ? db->BoundWindow()->linkingSlot : -1;
}

const LinkFilter* TDatabaseListView::LinkFilterOfSlot(int slot) {
  ListWindow* window = ListWindowSlot(slot);
  return links_.FilterFor(slot, window ? window->Database() : nullptr);
}

int TDatabaseListView::ShowRecordWindow(int slot) {
  ListWindow* window = ListWindowSlot(slot);
  if (!window) return 0;
  // The record editor takes precedence over the designed-form window. The result is 0 in every
  // case.
  if (RecordWindow* editor = window->Editor()) {
    window->SetNewRecordMode(0);
    editor->ShowRecord();
  } else if (RecordWindow* form = window->FormView()) {
    window->SetNewRecordMode(0);
    form->ShowRecord();
  }
  return 0;
}

void TDatabaseListView::EnableSaveAction(bool on) { actions_.value(QStringLiteral("FileSave"))->setEnabled(on); }

void TDatabaseListView::EnableDatabaseActions(bool on) {
  static const char* const kItems[] = {
      "FileSave",           "FileSaveAs",           "FileClose",         "FileExport",
      "FilePrint",          "FileDBProperties",     "ActionsDeleteRecords", "ActionsMoveRecordsTo",
      "ActionsCopyRecordsTo", "ActionsExportRecords", "ActionsRunReports", "MoveToTop",
      "MoveToBottom",       "PrintReport",          "MergeDatabase",     "CopyRecordToClipboard"};
  for (const char* name : kItems) actions_.value(QLatin1String(name))->setEnabled(on);
  // Import stays available with no database open. Copy Record To New is only ever switched off
  // here; SetRecordActionCaptions turns it on.
  actions_.value(QStringLiteral("FileImport"))->setEnabled(true);
  if (!on) actions_.value(QStringLiteral("ActionsCopyRecordToNew"))->setEnabled(false);
}

void TDatabaseListView::UpdateDatabaseActions() {
  bool any = false;
  for (const Slot& slot : ListWindowSlots) {
    // A window counts only while its database reports IsLoaded, so a window with an empty or
    // unloaded database leaves the actions off.
    if (slot.window && slot.window->Database() && slot.window->Database()->IsLoaded()) any = true;
  }
  EnableDatabaseActions(any);
  UpdateWindowMenu();
}

void TDatabaseListView::SetRecordActionCaptions(int single) {
  // A non-zero value selects the singular captions and hints, enables Copy Record To New, and
  // disables To Top and To Bottom.
  const bool one = single != 0;
  auto item = [this](const char* name) { return actions_.value(QLatin1String(name)); };
  // An action gets both the status tip and the tooltip. A widget (the toolbar buttons) gets only
  // the tooltip. A missing target does nothing.
  auto hint = [](QObject* target, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(target)) {
      action->setStatusTip(text);
      action->setToolTip(text);
    } else if (auto* widget = qobject_cast<QWidget*>(target)) {
      widget->setToolTip(text);
    }
  };
  item("MoveRecordsTo1")->setText(one ? QStringLiteral("&Move Record To..") : QStringLiteral("&Move Records To.."));
  item("CopyRecordsTo1")->setText(one ? QStringLiteral("&Copy Record To..") : QStringLiteral("&Copy Records To.."));
  item("ExportRecords1")
      ->setText(one ? QStringLiteral("E&xport Record to Text") : QStringLiteral("E&xport Records to Text"));
  item("DeleteRecords1")->setText(one ? QStringLiteral("&Delete Record") : QStringLiteral("&Delete Records"));
  item("CopyRecordToClipboard")
      ->setText(one ? QStringLiteral("Copy Record to Clipboard") : QStringLiteral("Copy Records to Clipboard"));
  hint(item("CopyRecordToClipboard"),
       one ? QStringLiteral("Copy this Records text contents to the Clipboard")
           : QStringLiteral("Copy text contents to the Clipboard of all records in filter range "));
  hint(toolButtons_.value(QStringLiteral("MoveRecordsAction")),
       one ? QStringLiteral("Move this record to another database")
           : QStringLiteral("Move all records in filter range to another database"));
  hint(toolButtons_.value(QStringLiteral("CopyRecordsAction")),
       one ? QStringLiteral("Copy this record to another database")
           : QStringLiteral("Copy all records in filter range to another database"));
  hint(item("ExportRecords1"), one ? QStringLiteral("Export Record to a text file")
                                   : QStringLiteral("Export all records in filter range to a text file"));
  hint(toolButtons_.value(QStringLiteral("DeleteRecordsAction")),
       one ? QStringLiteral("Delete Record")
           : QStringLiteral("Prompt to delete either all records in filter range, or all outside filter range"));
  item("ActionsCopyRecordToNew")->setEnabled(one);
  item("MoveToTop")->setEnabled(!one);
  item("MoveToBottom")->setEnabled(!one);
}

void TDatabaseListView::ShowStatus(const QString& text, int panel) {
  if (QLabel* label = StatusPanel(panel)) label->setText(text);
  // Events are pumped so the new text paints even when the caller goes on with long work on this
  // thread.
  PumpEvents();
}

CorvalinPDB* TDatabaseListView::DatabaseOfPath(const QString& path) const {
  ListWindow* window = WindowOfPath(path);
  return window ? window->Database() : nullptr;
}

ListWindow* TDatabaseListView::WindowOfPath(const QString& path) const {
  // The first slot in order whose database path matches is returned.
  for (const Slot& slot : ListWindowSlots) {
    CorvalinPDB* db = slot.window ? slot.window->Database() : nullptr;
    if (db && SamePathNoCase(db->GetFilePath(), path)) return slot.window;
  }
  return nullptr;
}

void TDatabaseListView::MarkWindowsOfPath(const QString& path, bool refill, bool refilter) {
  for (const Slot& slot : ListWindowSlots) {
    CorvalinPDB* db = slot.window ? slot.window->Database() : nullptr;
    if (!db || !SamePathNoCase(db->GetFilePath(), path)) continue;
    // Every window of the path is marked, not just the first. The work runs at each window's next
    // activation.
    if (refill) slot.window->SetRefillPending(true);
    if (refilter) slot.window->SetRefilterPending(true);
  }
}

// Searched in three passes: a list window's own sub-window first, then a record editor inside the
// active sub-window, then a designed-form window. *recordWindow is set only by the second and
// third passes. The result is -1 with no active sub-window or one that belongs to no slot.
int TDatabaseListView::FindActiveSlot(RecordWindow** recordWindow) const {
  if (recordWindow) *recordWindow = nullptr;
  QMdiSubWindow* active = mdiArea_->activeSubWindow();
  if (!active) return -1;
  auto inActive = [active](RecordWindow* w) {
    return w && w->Widget() && (active->widget() == w->Widget() || active->isAncestorOf(w->Widget()));
  };
  for (int i = 0; i < kSlots; ++i) {
    if (ListWindowSlots[i].window && ListWindowSlots[i].subWindow == active) return i;
  }
  for (int i = 0; i < kSlots; ++i) {
    ListWindow* w = ListWindowSlots[i].window;
    if (w && inActive(w->Editor())) {
      if (recordWindow) *recordWindow = w->Editor();
      return i;
    }
  }
  for (int i = 0; i < kSlots; ++i) {
    ListWindow* w = ListWindowSlots[i].window;
    if (w && inActive(w->FormView())) {
      if (recordWindow) *recordWindow = w->FormView();
      return i;
    }
  }
  return -1;
}

// ---- Reopen history and Window menu ----

void TDatabaseListView::AddToReopenList(const QString& given) {
  // The history outlives the working folder: a relative path goes in as the absolute path it names.
  const QString path = given.isEmpty() ? given : QDir::cleanPath(QFileInfo(given).absoluteFilePath());
  auto& history = state_.prefs.reopenHistory;
  int b = -1;
  for (int i = 0; i < kReopenEntries; ++i) {
    // Matching ignores case, and the existing spelling is the one moved to the front.
    if (!history[i].isEmpty() && history[i].compare(path, Qt::CaseInsensitive) == 0) {
      b = i;
      break;
    }
  }
  if (b < 0) {
    // A path not yet in the history overwrites the last entry, dropping it. Example: with [A, B,
    // C, D], adding C gives [C, A, B, D], and adding E gives [E, A, B, C].
    b = kReopenEntries - 1;
    history[b] = path;
  }
  const QString moved = history[b];
  for (int i = b; i > 0; --i) history[i] = history[i - 1];
  history[0] = moved;
  UpdateReopenMenu();
}

void TDatabaseListView::UpdateReopenMenu() {
  bool any = false;
  for (int i = 0; i < kReopenEntries; ++i) {
    QAction* item = actions_.value(QStringLiteral("ReopenFile%1").arg(i + 1));
    const QString& entry = state_.prefs.reopenHistory[i];
    if (!entry.isEmpty()) {
      item->setText(MenuCaption(entry));
      item->setEnabled(true);
    } else {
      item->setEnabled(false);
    }
    // An empty entry is not shown: a disabled "..." says nothing.
    item->setVisible(!entry.isEmpty());
    any = any || !entry.isEmpty();
  }
  // Without any file to reopen the submenu would open empty.
  if (QMenu* reopen = menus_.value(QStringLiteral("Reopen"))) reopen->menuAction()->setEnabled(any);
}

void TDatabaseListView::OpenReopenEntry(int index) {
  if (index < 0 || index >= kReopenEntries) return;
  // The free-slot check comes before the file check, so a full set of windows reports that first.
  const int slot = FindFreeWindowSlot();
  if (slot < 0) {
    services_.messages->Show(QLatin1String(kTooManyDatabases), QStringLiteral("ERROR"), DesktopIcon::Warning,
                             DesktopButtons::Ok);
    return;
  }
  QString path = state_.prefs.reopenHistory[index];
  QFile file(path);
  // The file is opened only as a test that it exists and is readable, then closed before the
  // database is opened.
  if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
    file.close();
    // CheckConduitFolder may swap the path for the synchronised copy, or return false when the
    // user cancels, in which case nothing opens.
    if (CheckConduitFolder(path)) OpenDatabaseFile(path, slot);
  } else {
    services_.messages->Show(QStringLiteral("Cannot locate file: ") + path, QStringLiteral("ERROR"),
                             DesktopIcon::Warning, DesktopButtons::Ok);
  }
}

void TDatabaseListView::UpdateWindowMenu() {
  for (int i = 1; i <= 10; ++i) {
    QAction* item = actions_.value(QStringLiteral("DB%1").arg(i));
    item->setVisible(false);
    ListWindow* window = ListWindowSlot(i - 1);
    if (window && window->Database()) {
      // Engine names are Windows-1252 text and are converted before they become captions.
      item->setText(MenuCaption(FromCp1252(window->Database()->GetName())));
      item->setVisible(true);
    }
  }
}

void TDatabaseListView::DBClick(int item) {
  if (item < 1 || item > 10) return;
  const Slot& slot = ListWindowSlots[item - 1];
  if (!slot.window || !slot.subWindow) return;
  // A minimised window is restored before it is activated and raised.
  if (slot.subWindow->isMinimized()) slot.subWindow->showNormal();
  mdiArea_->setActiveSubWindow(slot.subWindow);
  slot.subWindow->raise();
}

// ---- First show ----

void TDatabaseListView::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // shown_ makes this run once. Later shows, such as a restore from the tray, skip ApplyIcons and
  // FormShow.
  if (!shown_) {
    shown_ = true;
    ApplyIcons();
    FormShow();
  }
}

void TDatabaseListView::RunConversionWithoutWindow() {
  // This shares shown_ with showEvent, so a later show of the window does not run FormShow again.
  if (shown_) return;
  shown_ = true;
  state_.commandLine.windowless = true;
  FormShow();
}

MainFormGeometry TDatabaseListView::CurrentGeometry() const {
  MainFormGeometry g;
  g.maximized = isMaximized();
  // The normal geometry is stored when maximised or minimised, so a restore after the next start
  // returns to the last normal size.
  const QRect r = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  g.top = r.top();
  g.left = r.left();
  g.height = r.height();
  g.width = r.width();
  return g;
}

void TDatabaseListView::ApplyGeometry(const MainFormGeometry& geometry) {
  if (geometry.maximized) {
    // Only the minimised and maximised bits are changed, and any other state bits are kept.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
  } else {
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    setGeometry(geometry.left, geometry.top, geometry.width, geometry.height);
  }
}

void TDatabaseListView::ApplyEngineSettings() { corvalin::ApplyEngineSettings(state_.prefs); }

void TDatabaseListView::ReportSettingsStores() {
  // Looked at now, before anything of them is read; told once the window is up (a run without a window
  // tells at once, on standard error).
  QStringList problems = {QString::fromLocal8Bit(Registry().CheckFile().c_str()),
                          CheckSettingsFile(services_.paths->SettingsFile(), &settingsWritable_)};
  // Empty strings stand for no problem and are dropped. No message is shown when nothing is left.
  problems.removeAll(QString());
  if (problems.isEmpty()) return;
  const auto tell = [this, problems] {
    // The start-up dialogs wait until they are read.
    const bool welcome = WelcomeTimer->isActive();
    // The welcome timer is paused while the messages show and restarted only if it was running
    // before.
    WelcomeTimer->stop();
    for (const QString& problem : problems)
      services_.messages->Show(problem, QStringLiteral("Settings"), DesktopIcon::Warning, DesktopButtons::Ok);
    if (welcome) WelcomeTimer->start();
  };
  // A run without a window tells at once. Otherwise the messages wait for the event loop, so they
  // appear over the shown window.
  if (state_.commandLine.windowless)
    tell();
  else
    QTimer::singleShot(0, this, tell);
}

void TDatabaseListView::FormShow() {
  // Problems are checked before anything is read from the settings stores.
  ReportSettingsStores();
  MainFormGeometry geometry;
  bool geometryRead = false;
  ReadSettingsFile(services_.paths->SettingsFile(), Registry(), state_, &geometry, &geometryRead);
  if (geometryRead) ApplyGeometry(geometry);
  if (preferences_) preferences_->LoadFrom(state_);
  ApplyEngineSettings();
  // The inactivity count runs only with a positive close-after time.
  if (state_.prefs.closeAfterMinutes > 0) InactivityTimer->start();

  services_.tray->Hide();
  UpdatePlugInMenu(*this);
  UpdateReopenMenu();

  const CommandLineResult result = ProcessCommandLine();
  // A command-line conversion ends the run. The result is kept for EndBatchRun, and the welcome
  // dialogs never start.
  if (result.kind != 0) {
    state_.batchDone = true;
    state_.batchSucceeded = result.succeeded;
    // A silent run that has a window shows it minimised and starts Timer1.
    if (state_.commandLine.silentMode && !state_.commandLine.windowless) {
      showMinimized();
      Timer1->start();
    }
    update();
    // The paint ends the run; should no paint come (a platform without one), the event loop does.
    QTimer::singleShot(0, this, &TDatabaseListView::EndBatchRun);
    return;
  }
  if (state_.commandLine.windowless) {
    // A windowless start with no conversion to do turns into a normal start and shows the window.
    state_.commandLine.windowless = false;
    show();
  }
  WelcomeTimer->start();

  RecordWindow* record = nullptr;
  const int slot = FindActiveSlot(&record);
  // Focus goes to the grid only when the active sub-window is a list window itself, not a record
  // window.
  if (slot >= 0 && !record) ListWindowSlots[slot].window->FocusGrid();
}

void TDatabaseListView::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  // Once the conversion has finished, the next paint ends the program.
  if (state_.batchDone) EndBatchRun();
}

void TDatabaseListView::EndBatchRun() {
  // Both the paint and the queued call come here, and batchEnded_ makes sure Exit runs only once.
  if (!state_.batchDone || batchEnded_) return;
  batchEnded_ = true;
  // A conversion that failed ends the program with a non-zero exit code.
  services_.exit->Exit(state_.batchSucceeded ? 0 : 1);
}

// ---- Close ----

void TDatabaseListView::closeEvent(QCloseEvent* event) {
  // After a completed FormClose, later close events are accepted without running it again.
  if (closed_ || FormClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool TDatabaseListView::FormClose() {
  if (closed_) return true;
  // A settings file that cannot be written keeps the one before; the program closes all the same.
  if (settingsWritable_)
    static_cast<void>(WriteSettingsFile(services_.paths->SettingsFile(), state_, CurrentGeometry()));

  // Every list window closes and leaves its slot; a window that refuses keeps the program running.
  closing_ = true;
  for (int i = 0; i < kSlots; ++i) {
    // The pointer is copied because close() may delete the sub-window (delete on close), and its
    // destroyed handler resets the slot.
    QPointer<QMdiSubWindow> sub = ListWindowSlots[i].subWindow;
    if (!ListWindowSlots[i].window) continue;
    // A refusal stops the loop. Windows of earlier slots stay closed, and the actions are brought
    // up to date for the ones left.
    if (sub && !sub->close()) {
      closing_ = false;
      UpdateDatabaseActions();
      return false;
    }
    // A sub-window that accepted close but still exists is deleted here, and the slot is cleared
    // in either case.
    if (sub) delete sub.data();
    ListWindowSlots[i] = Slot();
  }
  closing_ = false;
  // The lookup work area is emptied only now: the windows' closes commit record windows that read it.
  links_.Reset();
  // The program path is written to the registry only once every window has closed.
  Registry().WriteString(kDesktopRegistryKey, "CurrentPath", services_.paths->ProgramPath().toStdString());
  services_.tray->Hide();
  closed_ = true;
  return true;
}

void TDatabaseListView::FileExitExecute() {
  // The exit code 0 is sent only when every window accepted the close.
  if (close()) services_.exit->Exit(0);
}


// ---- Preferences ----

TPreferences& TDatabaseListView::PreferencesForm() {
  if (!preferences_) {
    preferences_ = new TPreferences(services_, Registry(), state_, this);
    // The plug-in dialog edits a copy of the entries, starting at entry 0. The caller's entries
    // change only when the dialog ends with OK.
    preferences_->configurePlugIns = [this](std::array<PlugInEntry, kPlugInCount>& entries) {
      TPlugInConfig config(this);
      config.workingEntries = entries;
      config.LoadEntry(0);
      if (services_.dialogs->Run(config) != kModalOk) return false;
      entries = config.workingEntries;
      return true;
    };
    // The form is filled now only when FormShow has already read the settings. Otherwise FormShow
    // fills it.
    if (shown_) preferences_->LoadFrom(state_);
  }
  return *preferences_;
}

void TDatabaseListView::FilePreferencesExecute() {
  const QString file = services_.paths->SettingsFile();
  // The dialog starts from the defaults and the file's current contents, so it shows what is
  // stored, not earlier unsaved state.
  InitPreferenceDefaults(state_);
  ReadSettingsFile(file, Registry(), state_, nullptr, nullptr);
  TPreferences& preferences = PreferencesForm();
  preferences.LoadFrom(state_);
  if (services_.dialogs->Run(preferences) != kModalOk) {
    // Cancel re-reads the file over the state and the form, undoing edits that reached the state
    // while the dialog ran.
    ReadSettingsFile(file, Registry(), state_, nullptr, nullptr);
    preferences.LoadFrom(state_);
    return;
  }
  preferences.StoreTo(state_);
  if (settingsWritable_)
    ReportUnsavedSetting(services_, WriteSettingsFile(file, state_, CurrentGeometry()), QStringLiteral("The preferences"),
                         file);
  else
    ReportUnsavedSetting(services_, false, QStringLiteral("The preferences"), file,
                         QStringLiteral("the file cannot be read, so it is left as it is"));
  // After OK, the state is rebuilt from the file, so it matches what the file now holds even when
  // the write failed or was skipped.
  InitPreferenceDefaults(state_);
  ReadSettingsFile(file, Registry(), state_, nullptr, nullptr);
  preferences.LoadFrom(state_);
  ApplyEngineSettings();
  const QFont font = state_.prefs.displayFont.ToFont();
  for (const Slot& slot : ListWindowSlots) {
    if (slot.window) slot.window->ApplyGridFont(font);
  }
  // A newly positive close-after time starts the count. Setting it to 0 does not stop a running
  // timer here.
  if (state_.prefs.closeAfterMinutes > 0 && !InactivityTimer->isActive()) InactivityTimer->start();
  UpdatePlugInMenu(*this);
}

// ---- Import and export ----

void TDatabaseListView::FileImportExecute() { neighbours_.interchange->FileImportExecute(*this); }
void TDatabaseListView::FileExportExecute() { neighbours_.interchange->FileExportExecute(*this); }

// ---- Dropped files ----

void TDatabaseListView::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag that carries URLs is accepted. DropFiles decides what is done with them.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TDatabaseListView::dropEvent(QDropEvent* event) {
  QStringList paths;
  // A URL that is not a local file gives an empty path, which still counts toward the one-file
  // limit.
  for (const QUrl& url : event->mimeData()->urls()) paths << url.toLocalFile();
  event->acceptProposedAction();
  DropFiles(paths);
}

void TDatabaseListView::DropFiles(const QStringList& paths) {
  // Exactly one file is taken. Two or more, or none, only show the message.
  if (paths.size() != 1) {
    services_.messages->Show(QStringLiteral("Can only accept one file at a time"), QApplication::applicationName(),
                             DesktopIcon::None, DesktopButtons::Ok);
    return;
  }
  const QString path = QFileInfo(paths.first()).absoluteFilePath();
  const int slot = FindFreeWindowSlot();
  if (slot < 0) {
    services_.messages->Show(QLatin1String(kTooManyDatabases), QStringLiteral("ERROR"), DesktopIcon::Warning,
                             DesktopButtons::Ok);
    return;
  }
  // Any suffix containing "pdb" in any case, such as "PDB" or "pdbx", opens as a database.
  // Everything else goes to the CSV import dialog.
  if (QFileInfo(path).suffix().contains(QStringLiteral("pdb"), Qt::CaseInsensitive)) {
    OpenDatabaseFile(path, slot);
    return;
  }
  InterchangeService& interchange = *neighbours_.interchange;
  if (interchange.ShowImportSelectFile(*this, path, true) == kModalOk) {
    // Import mode 0 makes a new database in a new window, using the name and header choice that
    // the dialog left in importSettings.
    interchange.ImportCsvFile(*this, path, state_.importSettings.databaseName, 0, state_.importSettings.hasFieldNames);
  }
}

// ---- Minimise and restore ----

void TDatabaseListView::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimising during a finished conversion run (the silent run's showMinimized) does not move the
  // window to the tray.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && !state_.batchDone) ApplicationMinimize();
}

void TDatabaseListView::ApplicationMinimize() {
  // Without a tray the window stays minimised on the task bar, so the user is never left without one.
  if (state_.prefs.minimizeToTray) {
    // The window is hidden only when both tray calls succeed. The hide is deferred so the state
    // change in progress finishes first.
    if (SetTrayIcon(0) && SetTrayIcon(1)) QTimer::singleShot(0, this, &QWidget::hide);
  } else {
    SetTrayIcon(2);
  }
}

int TDatabaseListView::SetTrayIcon(int operation) {
  TrayService& tray = *services_.tray;
  // Operation 2 hides the icon. Operations 0 and 1 both set the handlers and show it. Any other
  // value returns 0 and does nothing.
  if (operation == 2) return tray.Hide() ? 1 : 0;
  if (operation != 0 && operation != 1) return 0;
  tray.onRestore = [this] { Restore1Click(); };
  tray.onExit = [this] { ExitClick(); };
  // The tooltip is cut to 63 characters.
  return tray.Show(QStringLiteral("Click here to restore Corvalin Desktop").left(63)) ? 1 : 0;
}

void TDatabaseListView::ApplicationRestore() {
  // A silent run ignores restore requests and stays as it is.
  if (state_.commandLine.silentMode) return;
  show();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
  services_.tray->Hide();
}

// ---- Inactivity ----

bool TDatabaseListView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // Any key press anywhere restarts the inactivity count.
    state_.inactivityMs = 0;
    // F1 in a modal dialog (Preferences, the database properties, a message box): the Help Topics
    // shortcut of the main window is blocked while such a dialog runs, so the key is taken here.
    const auto* key = static_cast<QKeyEvent*>(event);
    QWidget* modal = QApplication::activeModalWidget();
    // Only a plain F1 inside the active modal window is taken, and returning true keeps it from
    // the dialog itself.
    if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && modal && modal != this &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == modal) {
      HelpTopicsClick();
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonPress) {
    const Qt::MouseButton b = static_cast<QMouseEvent*>(event)->button();
    // Only left, right and middle presses count as activity. Other buttons, wheel and moves do
    // not.
    if (b == Qt::LeftButton || b == Qt::RightButton || b == Qt::MiddleButton) state_.inactivityMs = 0;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- Edit actions ----

namespace {

template <class Fn>
bool OnFocusedEdit(Fn fn) {
  QWidget* w = QApplication::focusWidget();
  if (auto* line = qobject_cast<QLineEdit*>(w)) return fn(line), true;
  if (auto* text = qobject_cast<QTextEdit*>(w)) return fn(text), true;
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return fn(plain), true;
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (combo->lineEdit()) return fn(combo->lineEdit()), true;
  }
  return false;
}

}  // namespace

void TDatabaseListView::EditCopy() {
  RecordWindow* record = nullptr;
  FindActiveSlot(&record);
  // A record window in the active sub-window handles the command itself. Otherwise it goes to
  // whatever text edit has focus.
  if (record) return record->CopyFromFocusedEdit();
  OnFocusedEdit([](auto* e) { e->copy(); });
}

void TDatabaseListView::EditCut() {
  RecordWindow* record = nullptr;
  FindActiveSlot(&record);
  if (record) return record->CutFromFocusedEdit();
  OnFocusedEdit([](auto* e) { e->cut(); });
}

void TDatabaseListView::EditPaste() {
  RecordWindow* record = nullptr;
  FindActiveSlot(&record);
  if (record) return record->PasteToFocusedEdit();
  OnFocusedEdit([](auto* e) { e->paste(); });
}

void TDatabaseListView::EditSelectAll() {
  // Select All and Undo always go to the focused edit, even inside a record window.
  OnFocusedEdit([](auto* e) { e->selectAll(); });
}

void TDatabaseListView::EditUndo() {
  OnFocusedEdit([](auto* e) { e->undo(); });
}

}  // namespace corvalin
