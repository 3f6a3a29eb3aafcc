/*
 * The designer's main window builds the menus, the item palette and the status bar, and loads its
 * settings from the registry. It also drives opening a database, finding, repairing or creating
 * its forms file, and saving it. Opening runs OpenDatabase then OpenFormsFile, which either reads
 * the forms file whole or offers to open what a damaged file still holds, or to start a new file
 * with the old one kept under another name; SaveForms later keeps such a damaged file before
 * writing over it. Design windows live both in the area and in program_.windows, with
 * program_.currentIndex naming the front one. The tool windows behind FormsToolWindows are told
 * whenever a window opens, comes to the front or closes, or its form is removed. Handlers act on
 * CurrentWindow, and UpdateCommandState enables the commands from the same state.
 */
#include "forms_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "about_box.h"
#include "corvalin_pdb.h"
#include "database_result.h"
#include "db_info.h"
#include "desktop_services.h"
#include "engine_context.h"
#include "file_checks.h"
#include "file_system.h"
#include "designer_forms_file.h"
#include "forms_reading.h"
#include "handheld_user_dialogs.h"
#include "handheld_users.h"
#include "launching.h"
#include "pdb_file.h"
#include "registry_store.h"
#include "cp1252_text.h"

// The forms file's slot table shares its name with Qt's keyword macro.
#undef slots
#include "forms_file.h"

namespace corvalin {
namespace designer {

// The grid key below is a subkey of this one; it holds the grid settings and, under
// kToolWindowPlaces, the tool window layout written in closeEvent.
const char* const kFormsRegistryKey = "\\Software\\Brevik Software\\Corvalin4";
const char* const kFormsGridRegistryKey = "\\Software\\Brevik Software\\Corvalin4\\Forms";
const char* const kFormsTitle = "Corvalin Forms Desktop";
const char* const kToolWindowPlaces = "ToolWindowPlaces";

namespace {

// OpenDesignWindow refuses a new window once this many are open: with 100 in program_.windows, the
// 101st is refused with a message.
constexpr int kMaxDesignWindows = 100;
const QString kCouldNotCreate = QStringLiteral("Error: Could not locate Forms Data File or create a new one.");

// Local and FromLocal convert between Qt strings and the 8-bit file-name encoding used by the
// engine functions that take std::string paths.
std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString FromLocal(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The palette: button name, hint, item type.
struct PaletteEntry {
  const char* name;
  const char* hint;
  int type;
};
// The table's order is the order of the toolbar buttons. Each type number goes both to PaletteIcon
// and, through PaletteClick, to the design window's EnterPlaceMode. UpdateCommandState looks up
// every name here, so each must be a button added in BuildToolBar.
constexpr PaletteEntry kPalette[] = {
    {"ButtonButton", "Add a Button to the Form", 1},
    {"CheckboxButton", "Add a Check Box to the Form", 3},
    {"FieldButton", "Add a Text/Numeric Entry Field control to the Form", 4},
    {"ImageButton", "Add an Image to the Form", 10},
    {"LabelButton", "Add a Label to the Form", 5},
    {"ListButton", "Add a List to the Form", 6},
    {"PopupButton", "Add a Popup to the Form", 2},
    {"TabButton", "Add a Tab to the Form", 9},
    {"ShapeButton", "Add a Shape to the Form", 8},
    {"PictureButton", "Add a Picture Button to the form", 11},
};

// A small picture of each item type for its palette button (type 0: Delete).
QIcon PaletteIcon(int type) {
  // 22 x 22 matches the toolbar's icon size set in BuildToolBar. The transparent fill lets the
  // bar's background show around the drawing.
  QPixmap pixmap(22, 22);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // Without antialiasing, the one-pixel lines and boxes land on whole pixels and stay sharp at
  // this small size.
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor ink(40, 40, 40);
  p.setPen(ink);
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  switch (type) {
    case 1:  // Button
      p.setBrush(QColor(220, 220, 220));
      p.drawRoundedRect(2, 6, 18, 10, 2, 2);
      p.drawText(QRect(2, 6, 18, 10), Qt::AlignCenter, QStringLiteral("OK"));
      break;
    case 2:  // Popup
      p.drawText(QRect(1, 4, 12, 14), Qt::AlignCenter, QStringLiteral("ab"));
      p.setBrush(ink);
      p.drawPolygon(QPolygon({QPoint(14, 9), QPoint(20, 9), QPoint(17, 13)}));
      break;
    case 3:  // CheckBox
      p.setBrush(Qt::white);
      p.drawRect(4, 5, 12, 12);
      p.drawLine(6, 11, 9, 14);
      p.drawLine(9, 14, 14, 7);
      break;
    case 4:  // Text Entry
      p.setBrush(Qt::white);
      p.drawRect(1, 5, 19, 12);
      p.drawText(QRect(3, 5, 16, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ab|"));
      break;
    case 5:  // Label
      // The painter keeps its own copy of the font, so the changed font must be set on it again
      // before it takes effect.
      font.setPixelSize(15);
      font.setBold(true);
      p.setFont(font);
      p.drawText(QRect(0, 0, 22, 22), Qt::AlignCenter, QStringLiteral("A"));
      break;
    case 6:  // List
      p.setBrush(Qt::white);
      p.drawRect(2, 2, 17, 17);
      // The loop draws lines at y = 6, 10 and 14 and stops at 18, giving three rows inside the
      // box.
      for (int y = 6; y <= 15; y += 4) p.drawLine(5, y, 16, y);
      break;
    case 8:  // Shape
      p.setBrush(Qt::NoBrush);
      p.drawRect(3, 4, 10, 8);
      p.drawEllipse(8, 9, 10, 10);
      break;
    case 9:  // Tab
      p.setBrush(QColor(235, 235, 235));
      p.drawRect(1, 9, 19, 10);
      p.drawRect(3, 4, 8, 5);
      p.drawRect(11, 5, 8, 4);
      break;
    case 10:  // Image
      p.setBrush(Qt::white);
      p.drawRect(2, 3, 17, 15);
      p.setBrush(QColor(80, 140, 80));
      p.drawPolygon(QPolygon({QPoint(3, 17), QPoint(9, 9), QPoint(13, 14), QPoint(15, 12), QPoint(18, 17)}));
      break;
    case 11:  // Picture Button
      p.setBrush(QColor(220, 220, 220));
      p.drawRoundedRect(1, 3, 19, 16, 2, 2);
      p.setBrush(QColor(230, 180, 60));
      p.drawEllipse(6, 6, 9, 9);
      break;
    // Any type without a case here (0, and also any number not listed, such as 7) draws the red
    // cross.
    default:  // Delete
      p.setPen(QPen(QColor(190, 30, 30), 2));
      p.drawLine(5, 5, 16, 16);
      p.drawLine(16, 5, 5, 16);
      break;
  }
  return QIcon(pixmap);
}

// Why a save of the forms failed, from the errno value of its result: a full disk says how much room
// the file needs (and how little there is, when the disk tells).
QString SaveFailureReason(const FormPDB& forms, const DatabaseResult& saved, const QString& path) {
  // Example: a save that fails with ENOSPC on a file of 1234567 bytes gives "there is no space
  // left on its disk: the forms data file needs 1,234,567 bytes". The English locale supplies the
  // comma grouping.
  const int error = saved.error;
  if (error == ENOSPC || error == EDQUOT) {
    const QLocale numbers(QLocale::English);
    const uint64_t needed = forms.FileSize();
    QString reason = QStringLiteral("there is no space left on its disk: the forms data file needs %1 bytes")
                         .arg(numbers.toString(static_cast<qulonglong>(needed)));
    std::error_code failed;
    // The error_code overload of space does not throw. The query is made on the folder that holds
    // the file, since the file itself may not exist.
    const std::filesystem::space_info room =
        std::filesystem::space(std::filesystem::path(Local(QFileInfo(path).absolutePath())), failed);
    // The free room is mentioned only when the query worked and the room is smaller than the file;
    // a full quota on a roomy disk gets only the first part.
    if (!failed && room.available < needed)
      reason += QStringLiteral(" and %1 are free").arg(numbers.toString(static_cast<qulonglong>(room.available)));
    return reason;
  }
  // A result with error 0 (a failure without an errno) gets the fixed words "write failed".
  return error ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("write failed");
}

}  // namespace

// A missing value or an empty text gives the fallback. Any other text gives its leading number, or
// 0 when it has none. Examples: "42abc" gives 42, "-7" gives -7, "abc" gives 0, not the fallback,
// and "99999999999" gives 2147483647.
int ReadRegistryNumber(const char* key, const char* name, int fallback) {
  RegistryStore store;
  std::string text;
  if (!store.ReadString(key, name, text) || text.empty()) return fallback;
  // A leading decimal number, as the program always converted these texts.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping at each step keeps value * 10 from ever overflowing long long. A long negative text
    // ends at -2147483647.
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  }
  return static_cast<int>(negative ? -value : value);
}

// The layout starts out holding the default database info and keeps it until OpenDatabase reads a
// real one.
FormsProgram::FormsProgram() : layout(std::make_unique<DbInfoRecord>()), forms(std::make_unique<FormPDB>()) {
  SetDefaultDbInfo(layout.get());
}
FormsProgram::~FormsProgram() = default;

// ---- FormCreate ----

TFormsForm::TFormsForm(DesktopServices& services, FormsToolWindows& tools, FormsDialogs& dialogs,
                       const QStringList& parameters, DesignWindowFactory makeWindow)
    : services_(services), tools_(tools), dialogs_(dialogs), parameters_(parameters),
      makeWindow_(std::move(makeWindow)) {
  // The constructor creates the area, the menus, the toolbar and the status panels before any
  // settings are read. UpdateCommandState, at the end, needs the actions and buttons that
  // BuildMenus and BuildToolBar register.
  setObjectName(QStringLiteral("FormsForm"));
  setWindowTitle(QStringLiteral("Corvalin Forms"));
  resize(1024, 740);
  mdi_ = new QMdiArea(this);
  mdi_->setObjectName(QStringLiteral("MdiArea"));
  // A form larger than the space between the tool windows (a 240 x 320 form at the desktop scale on a
  // small screen) is reached by scrolling the area.
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  BuildMenus();
  BuildToolBar();
  status0_ = new QLabel(this);
  status0_->setObjectName(QStringLiteral("StatusPanel0"));
  status0_->setFixedWidth(200);
  status1_ = new QLabel(this);
  status1_->setObjectName(QStringLiteral("StatusPanel1"));
  status1_->setMinimumWidth(50);
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->addWidget(status0_);
  statusBar()->addWidget(status1_, 1);

  // The settings: the designer's defaults, then what the registry holds.
  InitPreferenceDefaults(program_.shared);
  for (PlugInEntry& entry : program_.shared.prefs.plugIns) entry = PlugInEntry();
  program_.shared.prefs.dateFormat = 0;
  program_.shared.prefs.timeFormat = 0;
  program_.shared.prefs.remindOnInstall = true;
  program_.shared.selectedFileRow = -1;
  program_.designScale = 2.0f;
  LoadGridSettings();
  RegistryStore store;
  // The key is created before anything is written to it, so that the write of the current program
  // path can succeed on a first start.
  store.CreateKey(kFormsRegistryKey);
  store.WriteString(kFormsRegistryKey, "FormsCurrentPath", Local(services_.paths->ProgramPath()));
  program_.shared.prefs.remindOnInstall = ReadRegistryNumber(kFormsRegistryKey, "FormsRemindOnInstall", 1) != 0;

  // The install dialog shares program_.shared, so a reminder it changes is what closeEvent writes
  // back to the registry.
  install_ = new TInstallForm(services_, program_.shared, this);

  // qobject_cast gives null both for a sub-window that is not a design window and for the null the
  // area sends when no window is active; only design windows are followed.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
    if (auto* design = qobject_cast<DesignWindow*>(window)) DesignWindowActivated(design);
  });
  // At this point no forms are loaded and no window exists, so every form command and palette
  // button starts out disabled.
  UpdateCommandState();
}

TFormsForm::~TFormsForm() {
  // The design windows go first, while the program state they point into still exists: those of the
  // list, then those that left it when closed and still wait for their deferred deletion.
  const QList<DesignWindow*> windows = program_.windows;
  program_.windows.clear();
  program_.currentIndex = -1;
  qDeleteAll(windows);
  // findChildren searches the whole tree under this window, the area included. Windows deleted on
  // the line above have already left it, so only those still waiting for deleteLater are found.
  qDeleteAll(findChildren<DesignWindow*>());
}

void TFormsForm::BuildMenus() {
  // Each action is stored in actions_ under its object name, which is how Action() finds it. A
  // second action with the same name would replace the first in the map.
  auto add = [this](QMenu* menu, const char* name, const QString& caption, void (TFormsForm::*handler)(),
                    const QKeySequence& shortcut = QKeySequence()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, handler);
    actions_[action->objectName()] = action;
    return action;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  add(file, "Open1", QStringLiteral("&Open.."), &TFormsForm::Open1Click, QKeySequence(Qt::CTRL | Qt::Key_O));
  add(file, "Save1", QStringLiteral("&Save.."), &TFormsForm::Save1Click, QKeySequence(Qt::CTRL | Qt::Key_S));
  add(file, "Close1", QStringLiteral("&Close"), &TFormsForm::Close1Click);
  add(file, "PreferencesMenuItem", QStringLiteral("&Preferences"), &TFormsForm::PreferencesMenuItemClick);
  add(file, "Exit1", QStringLiteral("E&xit"), &TFormsForm::Exit1Click);
  QMenu* form = menuBar()->addMenu(QStringLiteral("F&orm"));
  form->setObjectName(QStringLiteral("Form1"));
  add(form, "NewForm", QStringLiteral("New"), &TFormsForm::NewFormClick);
  add(form, "OpenForm", QStringLiteral("Open.."), &TFormsForm::OpenFormClick);
  add(form, "CreateCopy", QStringLiteral("Create Copy.."), &TFormsForm::CreateCopyClick);
  add(form, "DeleteFormMenu", QStringLiteral("Delete"), &TFormsForm::DeleteFormMenuClick);
  add(form, "FormCreationWizard1", QStringLiteral("Form Creation Wizard"), &TFormsForm::FormCreationWizard1Click);
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("View1"));
  add(view, "ShowFormBrowser", QStringLiteral("Show Form Browser"), &TFormsForm::ShowFormBrowserClick);
  add(view, "SelectItem1", QStringLiteral("Show Select Item"), &TFormsForm::SelectItem1Click);
  add(view, "ShowPreviewSettings", QStringLiteral("Show Device Preview Settings"),
      &TFormsForm::ShowPreviewSettingsClick);
  add(view, "ShowDetailsPanel", QStringLiteral("Hide Details"), &TFormsForm::ShowDetailsPanelClick);
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("Edit1"));
  add(edit, "Cut1", QStringLiteral("Cut"), &TFormsForm::Cut1Click, QKeySequence(Qt::CTRL | Qt::Key_X));
  add(edit, "Copy1", QStringLiteral("Copy"), &TFormsForm::Copy1Click, QKeySequence(Qt::CTRL | Qt::Key_C));
  add(edit, "Paste1", QStringLiteral("Paste"), &TFormsForm::Paste1Click, QKeySequence(Qt::CTRL | Qt::Key_V));
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  // F1 opens the help from every window of the program (the design windows, the tool windows beside
  // them), not only while the main window has the focus.
  QAction* helpIndex = add(help, "HelpItem", QStringLiteral("Index"), &TFormsForm::HelpItemClick, QKeySequence(Qt::Key_F1));
  // ApplicationShortcut lets F1 fire while any window of the program is active, not only this one.
  helpIndex->setShortcutContext(Qt::ApplicationShortcut);
  // A modal dialog blocks that shortcut: its F1 comes through eventFilter.
  qApp->installEventFilter(this);
  add(help, "About1", QStringLiteral("&About"), &TFormsForm::About1Click);
  // The enabling rules are brought up to date whenever a menu opens.
  for (QMenu* menu : {file, form, view, edit, help}) {
    connect(menu, &QMenu::aboutToShow, this, &TFormsForm::UpdateCommandState);
  }
}

// Each button is stored in buttons_ under its object name for ToolButton(). UpdateCommandState
// uses these without a null check, so the names in kPalette and "DeleteButton" must all be added
// here.
void TFormsForm::BuildToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("Items"));
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setMovable(false);
  bar->setIconSize(QSize(22, 22));
  auto add = [this, bar](const char* name, const char* hint, int type) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(35, 29);
    button->setIcon(PaletteIcon(type));
    button->setToolTip(QString::fromLatin1(hint));
    button->setStatusTip(QString::fromLatin1(hint));
    button->setAutoRaise(true);
    bar->addWidget(button);
    buttons_[button->objectName()] = button;
    return button;
  };
  for (const PaletteEntry& entry : kPalette) {
    QToolButton* button = add(entry.name, entry.hint, entry.type);
    const int type = entry.type;
    // type is captured by value, so each button keeps its own item type after the loop moves on.
    connect(button, &QToolButton::clicked, this, [this, type] { PaletteClick(type); });
  }
  bar->addSeparator();
  // The Delete button is drawn with type 0, which falls into PaletteIcon's default cross.
  QToolButton* remove = add("DeleteButton", "Delete the Current Item", 0);
  connect(remove, &QToolButton::clicked, this, &TFormsForm::DeleteButtonClick);
}

// Action returns null for an unknown name. The callers in this file use the result directly, so
// they must pass only names added in BuildMenus.
QAction* TFormsForm::Action(const QString& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

QToolButton* TFormsForm::ToolButton(const QString& name) const {
  auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : it->second;
}

// buttons is a DesktopButtons value carried as an int. The answer is compared by the callers with
// kAnswerYes and kAnswerNo.
int TFormsForm::Ask(const QString& text, const QString& caption, int buttons) {
  return services_.messages->Show(text, caption, DesktopIcon::Question, static_cast<DesktopButtons>(buttons));
}

void TFormsForm::Message(const QString& text, const QString& caption) {
  // Only the caption "Error" (in any letter case) gets the error icon; every other caption, such
  // as "Update", gets the information icon.
  const DesktopIcon icon = caption.compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0 ? DesktopIcon::Error
                                                                                            : DesktopIcon::Information;
  services_.messages->Show(text, caption, icon, DesktopButtons::Ok);
}

// ---- Showing and the command line ----

void TFormsForm::showEvent(QShowEvent* event) {
  // singleShot(0) runs FormShow after this event returns, so the window is already on the screen
  // when the dialogs of opening appear.
  QMainWindow::showEvent(event);
  // The first show opens the database of the command line once the window is on the screen.
  if (program_.firstShow) QTimer::singleShot(0, this, &TFormsForm::FormShow);
}

void TFormsForm::FormShow() {
  // Several show events can each queue a FormShow before the first one runs. The flag lets only
  // the first one open anything.
  if (!program_.firstShow) return;
  program_.firstShow = false;
  OpenFromCommandLine();
}

int TFormsForm::OpenFromCommandLine() {
  // Opening happens only with exactly one parameter that contains ".pdb" in any case: "x/Data.PDB"
  // opens, while two parameters open nothing. The result is 1 whenever an open was tried, whether
  // or not it succeeded.
  if (parameters_.size() != 1 || !parameters_[0].contains(QLatin1String(".pdb"), Qt::CaseInsensitive)) return 0;
  OpenDatabase(parameters_[0]);
  return 1;
}

// ---- Opening ----

void TFormsForm::Open1Click() {
  // The old database is closed only after a file was chosen. If its close is refused (Cancel on
  // the save question, or a failed save), it stays open and nothing else happens.
  const int result = ChooseDatabaseFile(this, services_, program_.shared);
  if (result != kModalOk) {
    SetStatusText(QStringLiteral("Cancelled"), 0);
    return;
  }
  if (program_.shared.selectedFileRow == -1) {
    SetStatusText(QStringLiteral("File Not Selected"), 0);
    return;
  }
  const QString chosen = program_.shared.selectedFilePath;
  if (!CloseDatabase()) return;
  std::string path = Local(chosen);
  // Yes and No pass through; any other answer becomes Cancel.
  const int pocketPC = CheckPocketPCDatabasePath(path, [this](const std::string& text, const std::string& caption) {
    const int answer = Ask(FromLocal(text), QString::fromStdString(caption), static_cast<int>(DesktopButtons::YesNoCancel));
    return answer == kAnswerYes ? Answer::Yes : answer == kAnswerNo ? Answer::No : Answer::Cancel;
  });
  // Cancel here comes after CloseDatabase has already run, so the user is left with no database
  // open.
  if (pocketPC == -1) return;
  OpenDatabase(FromLocal(path));
}

void TFormsForm::OpenDatabase(const QString& path) {
  // The path is stored before the attempt, so it holds the last path tried even when opening
  // fails.
  program_.databasePath = path;
  const std::string local = Local(path);
  bool read = false;
  // The database is opened as every other program opens it (the engine's Open: its header, record list,
  // layout and every record judged), so that forms are designed only for a database the programs that
  // show them can read; a refused file gets Open's own sentence. Only its name and layout are kept.
  OpenedDatabase opened = OpenDatabaseObject(local.c_str(), 0);
  if (opened.db && opened.result.ok) {
    const PdbHeader& header = opened.db->Header();
    // strnlen allows for a header name that fills its whole field with no terminating zero.
    program_.databaseName.assign(header.name, strnlen(header.name, sizeof header.name));
    setWindowTitle(QStringLiteral("%1 - %2").arg(QLatin1String(kFormsTitle), FromCp1252(program_.databaseName)));
    // With nothrow, a failed allocation gives null, which leads to the out-of-memory message
    // rather than an exception.
    std::unique_ptr<DbInfoRecord> layout(new (std::nothrow) DbInfoRecord(opened.db->GetInfo()));
    // The opened database is released as soon as its info is copied, so the file is not held open
    // while the forms are designed.
    opened.db.reset();
    if (layout) {
      program_.layout = std::move(layout);
      read = true;
      // What Open read otherwise than the file stores it, said as the other programs say it.
      for (const std::string& warning : opened.result.warnings)
        services_.messages->Show(QString::fromStdString(warning), QStringLiteral("WARNING"), DesktopIcon::Warning,
                                 DesktopButtons::Ok);
    } else {
      Message(QString::fromLatin1(kOpenOutOfMemoryText), QStringLiteral("Error"));
      SetStatusText(QStringLiteral("Error Reading File"), 0);
    }
  } else {
    opened.db.reset();
    program_.databaseName.clear();
    Message(QString::fromStdString(opened.result.message.empty() ? std::string(kOpenOutOfMemoryText)
                                                                 : opened.result.message),
            QStringLiteral("Error"));
    SetStatusText(QStringLiteral("Error Reading File"), 0);
  }
  // The forms file is looked for only when the database itself read well. The tool windows below
  // are reset whatever the outcome.
  if (read) {
    SetStatusText(QStringLiteral("File Opened OK"), 0);
    if (OpenFormsFile() == 1) {
      SetStatusText(QStringLiteral("Forms Opened OK"), 0);
      ShowWelcome();
    }
  }
  // After every open attempt, the browser, item list and preview settings show, each emptied of
  // any window, and the View entries say "Hide".
  tools_.RefreshBrowser();
  tools_.SetBrowserVisible(true);
  tools_.SetItemListWindow(nullptr);
  tools_.SetItemListVisible(true);
  Action(QStringLiteral("SelectItem1"))->setText(QStringLiteral("Hide Select Item"));
  tools_.SetPreviewWindow(nullptr);
  tools_.SetPreviewVisible(true);
  Action(QStringLiteral("ShowPreviewSettings"))->setText(QStringLiteral("Hide Device Preview Settings"));
  UpdateCommandState();
}

// There are three outcomes. A forms file that was found is read whole, or else handed to
// OpenDamagedFormsFile. A file in its place that cannot be used goes to OpenUnusableFormsFile.
// Otherwise a new file is started. 1 means forms are loaded; 0 means none are.
int TFormsForm::OpenFormsFile() {
  std::string found;
  const std::string databasePath = Local(program_.databasePath);
  program_.damagedFormsPath.clear();
  if (FindFormsFile(program_.databaseName, databasePath, found) == 1) {
    program_.formsPath = FromLocal(found);
    FormsFileReading reading;
    const int whole = ReadFormsFileChecked(*program_.forms, found, reading, program_.layout.get());
    const int opened = whole == 1 ? 1 : OpenDamagedFormsFile(found, reading);
    // The forms opened from the file are shown without what the database or the file no longer has (an
    // item's deleted field, an action's missing target), as the form views show them: said once, naming
    // the file, as they say it (the engine's words, Windows-1252 as the form names). A save then stores
    // them so.
    if (opened == 1 && !reading.settled.empty() && (whole == 1 || program_.damagedFormsPath == program_.formsPath))
      services_.messages->Show(FromCp1252(FileRefusalText("The forms data file", found, reading.settled)),
                               QStringLiteral("WARNING"), DesktopIcon::Warning, DesktopButtons::Ok);
    return opened;
  }
  // A file in the forms file's place that cannot be used at all (empty, a folder, unreadable, another
  // header name) is never replaced unasked: it is named with what is wrong, and kept on a new start.
  std::string unusable, problem;
  bool leaveAlone = false;
  if (FindUnusableFormsFile(program_.databaseName, databasePath, unusable, problem, leaveAlone) == 1)
    return OpenUnusableFormsFile(unusable, QString::fromStdString(problem), leaveAlone);
  return StartNewFormsFile();
}

// A file the finder marks leaveAlone only gets an error message. Any other unusable file gets a
// Yes/No offer to start a new one, keeping the old one under another name.
int TFormsForm::OpenUnusableFormsFile(const std::string& path, const QString& problem, bool leaveAlone) {
  program_.formsPath = FromLocal(path);
  program_.forms->Unload();
  if (leaveAlone) {
    // Another database's file, a device or a pipe is never moved aside.
    Message(QStringLiteral("Error: The forms data file %1 cannot be used: %2.  Move or rename it to keep forms for "
                           "this database.")
                .arg(FromLocal(path), problem),
            QStringLiteral("Error"));
    SetStatusText(QStringLiteral("Forms Not Opened"), 0);
    return 0;
  }
  const std::string keptAs = DamagedCopyPath(path);
  const QString keptName = FromLocal(keptAs.empty() ? path + ".damaged" : keptAs).section(QLatin1Char('/'), -1);
  const int answer = Ask(QStringLiteral("The forms data file %1 cannot be used: %2.\n\nStart a new, empty forms file?  "
                                        "The old one is kept as \"%3\".")
                             .arg(FromLocal(path), problem, keptName),
                         QStringLiteral("Question"), static_cast<int>(DesktopButtons::YesNo));
  if (answer != kAnswerYes) {
    SetStatusText(QStringLiteral("Forms Not Opened"), 0);
    return 0;
  }
  return StartNewFormsFileKeeping(path, keptAs, keptName);
}

int TFormsForm::OpenDamagedFormsFile(const std::string& path, const FormsFileReading& reading) {
  FormPDB& forms = *program_.forms;
  const QString shown = FromLocal(path);
  // A read that failed without finding damage (for example, no permission) unloads and reports the
  // errno text; no new file is offered.
  if (!reading.Damaged()) {
    // Unreadable is not damaged: the file is left alone and nothing is offered in its place.
    forms.Unload();
    Message(QStringLiteral("Error: The forms data file %1 could not be read (%2).")
                .arg(shown, QString::fromLocal8Bit(std::strerror(reading.error))),
            QStringLiteral("Error"));
    SetStatusText(QStringLiteral("Error Reading Forms"), 0);
    return 0;
  }
  const std::string keptAs = DamagedCopyPath(path);
  const QString keptName = FromLocal(keptAs.empty() ? path + ".damaged" : keptAs).section(QLatin1Char('/'), -1);
  QString text = QStringLiteral("The forms data file %1 is damaged:\n").arg(shown);
  // At most eight problems are listed; with eleven, the text has eight lines and then "- and 3
  // more".
  constexpr int kShownProblems = 8;
  for (size_t k = 0; k < reading.problems.size() && k < kShownProblems; ++k)
    text += QStringLiteral("- %1\n").arg(QString::fromStdString(reading.problems[k]));
  if (reading.problems.size() > kShownProblems)
    text += QStringLiteral("- and %1 more\n").arg(reading.problems.size() - kShownProblems);
  int answer;
  if (reading.formsRead > 0) {
    text += QStringLiteral(
                "\n%1 of %2 forms read well.\n\nYes: open the forms that read well.  The damaged file stays as it "
                "is; when you save, it is first kept beside the new one as \"%3\".\nNo: start a new, empty forms "
                "file; the damaged file is kept as \"%3\".\nCancel: open no forms.")
                .arg(reading.formsRead)
                .arg(std::max(reading.held, reading.formsRead))
                .arg(keptName);
    answer = Ask(text, QStringLiteral("Question"), static_cast<int>(DesktopButtons::YesNoCancel));
    if (answer == kAnswerYes) {
      // Marking the path as damaged makes SaveForms call KeepDamagedFormsFile before it writes
      // over this file.
      program_.damagedFormsPath = program_.formsPath;
      return 1;
    }
  } else {
    text += QStringLiteral("\nNo form could be read.\n\nStart a new, empty forms file?  The damaged file is kept "
                           "as \"%1\".")
                .arg(keptName);
    answer = Ask(text, QStringLiteral("Question"), static_cast<int>(DesktopButtons::YesNo));
  }
  forms.Unload();
  // With forms that read well, No means start a new file (Yes has already returned, and Cancel
  // opens none). With no form read, the question is Yes/No, and Yes means start new. The forms are
  // unloaded before either branch.
  const bool startNew = reading.formsRead > 0 ? answer == kAnswerNo : answer == kAnswerYes;
  if (!startNew) {
    SetStatusText(QStringLiteral("Forms Not Opened"), 0);
    return 0;
  }
  return StartNewFormsFileKeeping(path, keptAs, keptName);
}

int TFormsForm::StartNewFormsFileKeeping(const std::string& path, const std::string& keptAs, const QString& keptName) {
  // A new file in place of the old one, which keeps its bytes under the other name.
  const int error = keptAs.empty() ? EEXIST : EngineFiles().Rename(path, keptAs);
  if (error) {
    Message(QStringLiteral("Error: The forms data file %1 could not be kept as \"%2\" (%3); no new forms "
                           "file was started.")
                .arg(FromLocal(path), keptName, QString::fromLocal8Bit(std::strerror(error))),
            QStringLiteral("Error"));
    SetStatusText(QStringLiteral("Forms Not Opened"), 0);
    return 0;
  }
  return StartNewFormsFile();
}

int TFormsForm::StartNewFormsFile() {
  std::string found;
  const std::string databasePath = Local(program_.databasePath);
  // The member CreateFormsFile reports its own failure. This method only sets the status panel to
  // match it.
  if (CreateFormsFile(*program_.forms, program_.databaseName, found, databasePath) != 1) {
    // The database opened, its forms did not: the status bar must not keep "File Opened OK" under the
    // message.
    SetStatusText(QStringLiteral("Forms Not Opened"), 0);
    return 0;
  }
  program_.formsPath = FromLocal(found);
  return 1;
}

int TFormsForm::CreateFormsFile(FormPDB& forms, const std::string& databaseName, std::string& formsPath,
                                const std::string& databasePath) {
  std::string why;
  // The designer:: qualification calls the free function; an unqualified call would reach this
  // member again.
  if (designer::CreateFormsFile(forms, databaseName, formsPath, databasePath, &why) == 1) return 1;
  // The reason from the free function, when it gave one, is added after the fixed text, separated
  // by a space.
  Message(why.empty() ? kCouldNotCreate : kCouldNotCreate + QLatin1Char(' ') + FromLocal(why),
          QStringLiteral("Error"));
  return 0;
}

void TFormsForm::ShowWelcome() {
  // Any nonzero FormsSkipWelcome skips the welcome. The wizard runs only when the welcome dialog
  // returns true.
  if (ReadRegistryNumber(kFormsRegistryKey, "FormsSkipWelcome", 0) != 0) return;
  if (dialogs_.RunWelcome()) dialogs_.RunWizard();
}

// ---- Closing ----

int TFormsForm::CloseDatabase() {
  // A return of 0 means nothing was closed: the user cancelled, or the save they asked for failed.
  // Open1Click and closeEvent both stop on 0. On 1, the forms are unloaded and every design window
  // is gone.
  FormPDB& forms = *program_.forms;
  if (forms.IsLoaded() && forms.IsModified()) {
    const int answer = Ask(QStringLiteral("Changes have been made to these forms.  Would you like to first save these "
                                          "changes?"),
                           QStringLiteral("Question"), static_cast<int>(DesktopButtons::YesNoCancel));
    if (answer != kAnswerYes && answer != kAnswerNo) return 0;
    // A save that fails keeps everything open: nothing is lost.
    if (answer == kAnswerYes && SaveForms() != 1) return 0;
  }
  program_.damagedFormsPath.clear();
  if (forms.IsLoaded()) {
    forms.Unload();
    // Normally close() takes the window out of the list through DesignWindowClosed. The check
    // after it removes a window that stayed first, so each pass shortens the list or changes its
    // head, and the loop ends.
    while (!program_.windows.isEmpty()) {
      DesignWindow* first = program_.windows.first();
      first->close();
      // A window that would not close is taken down all the same: the forms it showed are gone.
      if (!program_.windows.isEmpty() && program_.windows.first() == first) {
        program_.windows.removeFirst();
        first->deleteLater();
      }
    }
  }
  // The tool windows are cleared and the title reset even when no forms were loaded.
  tools_.ClearPanel();
  tools_.SetItemListWindow(nullptr);
  UpdateCommandState();
  tools_.RefreshBrowser();
  setWindowTitle(QLatin1String(kFormsTitle));
  return 1;
}

void TFormsForm::closeEvent(QCloseEvent* event) {
  RegistryStore store;
  store.WriteString(kFormsRegistryKey, "FormsRemindOnInstall",
                    std::to_string(program_.shared.prefs.remindOnInstall ? 1 : 0));
  // closing_ is set only once a close has been accepted, so any later close event is ignored
  // rather than closing the database a second time. The reminder is written before the check so
  // that a refused close still stores it.
  if (closing_ || !CloseDatabase()) {
    event->ignore();
    return;
  }
  // The install dialog of a save on the way out may have changed the reminder.
  store.WriteString(kFormsRegistryKey, "FormsRemindOnInstall",
                    std::to_string(program_.shared.prefs.remindOnInstall ? 1 : 0));
  // Where the user put the tool windows, for the next start.
  store.CreateKey(kFormsGridRegistryKey);
  // The binary state is stored as base64 text because the registry store writes strings.
  store.WriteString(kFormsGridRegistryKey, kToolWindowPlaces, saveState().toBase64().toStdString());
  closing_ = true;
  event->accept();
}

// ---- Design windows ----

DesignWindow* TFormsForm::CurrentWindow() const {
  // An index of -1, or one left past the end after windows closed, gives null.
  const int i = program_.currentIndex;
  return i >= 0 && i < program_.windows.size() ? program_.windows[i] : nullptr;
}

void TFormsForm::OpenDesignWindow(int n) {
  if (program_.windows.size() >= kMaxDesignWindows) {
    Message(QStringLiteral("You have reached the maximum number of forms that can be open at once.  Please close "
                           "a few more forms and try again."),
            QStringLiteral("Error"));
    return;
  }
  // A factory given to the constructor can replace the default DesignWindow.
  DesignWindow* window = makeWindow_ ? makeWindow_(*this) : new DesignWindow(*this);
  mdi_->addSubWindow(window);
  program_.windows.append(window);
  // The new window is made current before it is activated; DesignWindowActivated depends on this,
  // as its own comment says.
  program_.currentIndex = static_cast<int>(program_.windows.size()) - 1;
  FormRecord* form = program_.forms->GetForm(n);
  // When the index names no form, an empty window is still shown, but the tool windows are not
  // pointed at it.
  if (!form) {
    window->show();
    UpdateCommandState();
    return;
  }
  window->LoadForm(n);
  tools_.ShowDetails(form, -1, window, n);
  tools_.SetPreviewWindow(window);
  window->show();
  mdi_->setActiveSubWindow(window);
  window->raise();
  // The tool windows follow it even where the area tells of no activation (a main window not shown yet).
  DesignWindowActivated(window);
}

void TFormsForm::DesignWindowActivated(DesignWindow* window) {
  // A window not in the list, such as one already closed, changes nothing except the command
  // state.
  const int entry = static_cast<int>(program_.windows.indexOf(window));
  if (entry >= 0) {
    // The tool windows follow the window in front whichever way it came there: by what they show, not
    // by whether the current entry changed (a new window is made current before it is activated).
    program_.currentIndex = entry;
    if (tools_.ItemListVisible() && tools_.ItemListWindow() != window) tools_.SetItemListWindow(window);
    if (tools_.PreviewVisible() && tools_.PreviewWindow() != window) tools_.SetPreviewWindow(window);
    // The panel is refreshed only when it shows another window, so returning to the same window
    // keeps the panel as it is.
    if (tools_.PanelWindow() != window) window->ShowSelectionDetails();
  }
  UpdateCommandState();
}

void TFormsForm::DesignWindowClosed(DesignWindow* window) {
  program_.windows.removeOne(window);
  // No tool window keeps showing a closed window; they follow the window that is in front now.
  if (tools_.PanelWindow() == window) tools_.ClearPanel();
  if (tools_.ItemListWindow() == window) tools_.SetItemListWindow(nullptr);
  if (tools_.PreviewWindow() == window) tools_.SetPreviewWindow(nullptr);
  // The closing window may still be the active sub-window. It is skipped, so the tools are never
  // pointed back at it.
  if (auto* front = qobject_cast<DesignWindow*>(mdi_->activeSubWindow()); front && front != window)
    DesignWindowActivated(front);
  UpdateCommandState();
}

void TFormsForm::FormRemoved(int n) {
  // Windows of the removed form close; windows of later forms follow their forms down one place.
  const QList<DesignWindow*> windows = program_.windows;
  for (DesignWindow* window : windows) {
    if (window->FormIndex() == n) window->close();
  }
  // This loop runs over the list as it stands after the closes. Example: removing form 2 turns the
  // windows of forms 3 and 4 into 2 and 3; a chosenForm of 4 becomes 3, and one of 2 becomes -1.
  for (DesignWindow* window : program_.windows) {
    if (window->FormIndex() > n) window->SetFormIndex(window->FormIndex() - 1);
  }
  if (program_.chosenForm == n) program_.chosenForm = -1;
  else if (program_.chosenForm > n) --program_.chosenForm;
}

// Example: swapping 1 and 3 moves the windows of form 1 to 3 and those of 3 to 1. The else keeps a
// window from being swapped back on the same pass.
void TFormsForm::FormsSwapped(int a, int b) {
  for (DesignWindow* window : program_.windows) {
    if (window->FormIndex() == a) window->SetFormIndex(b);
    else if (window->FormIndex() == b) window->SetFormIndex(a);
  }
  if (program_.chosenForm == a) program_.chosenForm = b;
  else if (program_.chosenForm == b) program_.chosenForm = a;
}

void TFormsForm::ChooseForm() {
  int index = -1;
  const int result = dialogs_.RunChooseForm(&index);
  // kChooseNew makes a new form instead of opening one. Any result other than OK, or a negative
  // index, does nothing.
  if (result == FormsDialogs::kChooseNew) {
    CreateNewForm();
    return;
  }
  if (result != FormsDialogs::kChooseOk || index < 0) return;
  ShowForm(index);
}

void TFormsForm::ShowForm(int index) {
  program_.chosenForm = index;
  bool shown = false;
  // Every window already showing the form is brought forward and activated in turn, so the last
  // one ends up in front. A new window opens only when none was found.
  for (DesignWindow* window : program_.windows) {
    if (window->FormIndex() != index) continue;
    mdi_->setActiveSubWindow(window);
    window->showNormal();
    window->raise();
    DesignWindowActivated(window);
    shown = true;
  }
  if (!shown) OpenDesignWindow(index);
}

// ---- Form commands ----

void TFormsForm::CreateNewForm() {
  FormPDB& forms = *program_.forms;
  if (!forms.IsLoaded()) return;
  auto form = std::make_unique<FormRecord>();
  // The record is zeroed first, so every field not set below starts at 0.
  std::memset(static_cast<void*>(form.get()), 0, sizeof(FormRecord));
  form->formInUse = 1;
  form->formId = forms.NextFormId();
  // The form whose id is 1000 gets 1 in all eight start fields; every other new form gets 0.
  const uint8_t start = form->formId == 1000 ? 1 : 0;
  form->startPalmNew = form->startPalmEdit = start;
  form->startPocketPCNew = form->startPocketPCEdit = start;
  form->startDesktopNew = form->startDesktopEdit = start;
  form->startSmartphoneNew = form->startSmartphoneEdit = start;
  form->buttonStyle = 0;
  form->showOkButton = form->showCancelButton = form->showDetailsButton = form->showNewButton = 1;
  std::snprintf(form->formName, sizeof form->formName, "%s", "New Form");
  form->titleMode() = 1;
  form->headerWord184 = static_cast<int16_t>(0xFFFF);
  form->formColor[0] = form->formColor[1] = form->formColor[2] = 255;
  form->formWidth = 160;
  form->formHeight = 160;
  form->itemCount = 0;
  form->extensionByte0 = 4;
  form->extensionByte1 = 0;
  std::snprintf(form->scalePocketPC, sizeof form->scalePocketPC, "%s", "1.5");
  std::snprintf(form->scalePalm, sizeof form->scalePalm, "%s", "1");
  std::snprintf(form->scaleSmartphone, sizeof form->scaleSmartphone, "%s", "1.5");
  std::snprintf(form->scaleDesktop, sizeof form->scaleDesktop, "%s", "2");
  if (forms.AddForm(*form) != 1) return;
  // AddForm appends, so the new form's index is the last one.
  const int n = forms.GetFormCount() - 1;
  program_.chosenForm = n;
  OpenDesignWindow(n);
  tools_.RefreshBrowser();
  DesignWindow* shown = nullptr;
  // The last window showing the new form is given to the item list and preview. If the window cap
  // refused to open one, both get null.
  for (DesignWindow* window : program_.windows) {
    if (window->FormIndex() == n) shown = window;
  }
  tools_.SetItemListWindow(shown);
  tools_.SetPreviewWindow(shown);
}

// The name is converted with ToCp1252 and cut to kFormNameLength bytes. A cut is reported with the
// shortened name, and the shortened bytes are what is returned.
std::string TFormsForm::FittedFormName(const QString& name) {
  std::string bytes = ToCp1252(name);
  if (static_cast<int>(bytes.size()) > kFormNameLength) {
    bytes.resize(kFormNameLength);
    Message(QStringLiteral("A form name holds at most %1 characters; the form is named \"%2\".")
                .arg(kFormNameLength)
                .arg(FromCp1252(bytes)),
            QStringLiteral("Update"));
  }
  return bytes;
}

std::unique_ptr<FormRecord> TFormsForm::CopyOfCurrentForm(const std::string& name, uint16_t id) const {
  DesignWindow* window = CurrentWindow();
  if (!window) return nullptr;
  const FormRecord* source = program_.forms->GetForm(window->FormIndex());
  if (!source) return nullptr;
  auto copy = std::make_unique<FormRecord>(*source);
  // The name field is zeroed before the copy, so a shorter name leaves no bytes of the old one
  // behind.
  std::memset(copy->formName, 0, sizeof copy->formName);
  std::memcpy(copy->formName, name.data(), std::min<size_t>(name.size(), kFormNameLength));
  copy->formId = id;
  copy->formInUse = 1;
  // All start fields are cleared, so a copy never takes over the source form's start settings.
  copy->startPalmNew = copy->startPalmEdit = 0;
  copy->startPocketPCNew = copy->startPocketPCEdit = 0;
  copy->startDesktopNew = copy->startDesktopEdit = 0;
  copy->startSmartphoneNew = copy->startSmartphoneEdit = 0;
  return copy;
}

void TFormsForm::CopyFormHere(const QString& name) {
  FormPDB& forms = *program_.forms;
  if (!forms.IsLoaded() || !CurrentWindow()) return;
  // The id comes from this forms file's NextFormId, and the copy is appended as its last form.
  std::unique_ptr<FormRecord> copy = CopyOfCurrentForm(FittedFormName(name), forms.NextFormId());
  if (!copy || forms.AddForm(*copy) != 1) return;
  program_.chosenForm = forms.GetFormCount() - 1;
  OpenDesignWindow(forms.GetFormCount() - 1);
}

void TFormsForm::CopyFormToDatabase(const QString& path, const std::string& databaseName, const QString& formName) {
  auto other = std::make_unique<FormPDB>();
  std::string otherPath;
  const std::string databasePath = Local(path);
  // The other database's forms are loaded into their own FormPDB, which is freed when this method
  // returns. Only its file is written, and the forms open here stay untouched.
  if (FindFormsFile(databaseName, databasePath, otherPath) == 1) {
    if (LoadFormsFile(*other, otherPath) != 1) {
      // A damaged forms file of the other database is never written over.
      Message(QStringLiteral("Error: The form could not be copied: the forms data file %1 cannot be read whole, and "
                             "it is left as it is.  Open that database's forms to mend it.")
                  .arg(FromLocal(otherPath)),
              QStringLiteral("Error"));
      return;
    }
  } else {
    // A file in the other forms file's place that cannot be used is named with what is wrong, and left.
    std::string unusable, problem;
    bool leaveAlone = false;
    if (FindUnusableFormsFile(databaseName, databasePath, unusable, problem, leaveAlone) == 1) {
      Message(QStringLiteral("Error: The form could not be copied: the forms data file %1 cannot be used: %2.  It is "
                             "left as it is; open that database's forms to start a new one.")
                  .arg(FromLocal(unusable), QString::fromStdString(problem)),
              QStringLiteral("Error"));
      return;
    }
    if (CreateFormsFile(*other, databaseName, otherPath, databasePath) != 1) return;
  }
  if (!CurrentWindow()) return;
  std::unique_ptr<FormRecord> copy = CopyOfCurrentForm(FittedFormName(formName), other->NextFormId());
  if (!copy || other->AddForm(*copy) != 1) return;
  // The copy is saved to the other file at once, since nothing else here ever saves that FormPDB.
  if (const DatabaseResult saved = other->Save(); !saved.ok) {
    Message(QStringLiteral("Error: The form could not be copied: the forms data file %1 could not be written (%2).")
                .arg(FromLocal(otherPath), SaveFailureReason(*other, saved, FromLocal(otherPath))),
            QStringLiteral("Error"));
    return;
  }
  Message(QStringLiteral("Form Copied OK."), QStringLiteral("Update"));
}

// The form is first brought to the front, or opened, so that DeleteFormMenuClick acts on it. The
// delete is asked only if the current window really shows form n, which is not the case when the
// window cap refused to open one.
void TFormsForm::DeleteFormAt(int n) {
  if (n >= 0) {
    DesignWindow* shown = nullptr;
    for (DesignWindow* window : program_.windows) {
      if (window->FormIndex() == n) {
        shown = window;
        break;
      }
    }
    if (shown) {
      mdi_->setActiveSubWindow(shown);
      shown->showNormal();
      DesignWindowActivated(shown);
    } else {
      OpenDesignWindow(n);
    }
    DesignWindow* current = CurrentWindow();
    if (current && current->FormIndex() == n) DeleteFormMenuClick();
  }
  tools_.RefreshBrowser();
}

int TFormsForm::SaveForms() {
  // The steps run in this order: confirm writing over a file changed elsewhere, keep a damaged
  // file, save, clear the damaged mark, then run the install dialog. Any refusal or failure
  // returns 0 with the changes still in memory.
  FormPDB& forms = *program_.forms;
  if (!forms.IsLoaded()) return 0;
  // Another program (the desktop's Forms, a second designer, a sync) changed the file since it was read
  // here: saving writes over its forms, so that is asked first, the safe answer the default.
  if (forms.FileChangedOnDisk() &&
      !ConfirmDestroying(*services_.messages,
                         QStringLiteral("The forms data file %1 was changed by another program since it was opened "
                                        "here.\n\nSave over it?  The forms that program saved are lost.")
                             .arg(program_.formsPath),
                         QStringLiteral("File Changed"))) {
    SetStatusText(QStringLiteral("Not Saved"), 0);
    return 0;
  }
  // The damaged file is kept only while the path marked damaged is still the forms path in use.
  if (!program_.damagedFormsPath.isEmpty() && program_.damagedFormsPath == program_.formsPath &&
      !KeepDamagedFormsFile())
    return 0;
  if (const DatabaseResult saved = forms.Save(); !saved.ok) {
    Message(QStringLiteral("Error: The forms could not be saved to %1 (%2).  Your changes are kept; save again once "
                           "the file can be written.")
                .arg(program_.formsPath, SaveFailureReason(forms, saved, program_.formsPath)),
            QStringLiteral("Error"));
    return 0;
  }
  program_.damagedFormsPath.clear();
  UpdateCommandState();
  // Each successful save is followed by the install dialog for the forms file.
  InstallFormsFile();
  return 1;
}

bool TFormsForm::KeepDamagedFormsFile() {
  // Never written over without asking: the damaged file keeps its bytes under another name first.
  const std::string path = Local(program_.formsPath);
  const std::string keptAs = DamagedCopyPath(path);
  const QString keptName = FromLocal(keptAs.empty() ? path + ".damaged" : keptAs).section(QLatin1Char('/'), -1);
  if (Ask(QStringLiteral("The forms data file %1 was damaged when it was opened.  Saving replaces it with the %2 "
                         "forms open here; the damaged file is kept beside it as \"%3\".  Save?")
              .arg(program_.formsPath)
              .arg(program_.forms->GetFormCount())
              .arg(keptName),
          QStringLiteral("Question"), static_cast<int>(DesktopButtons::YesNo)) != kAnswerYes)
    return false;
  FileInfo facts;
  // If the file has gone since it was opened, there is nothing to keep and the save goes ahead. An
  // empty keptAs counts as EEXIST and stops the save.
  const bool stillThere = EngineFiles().Stat(path, &facts) == 0;
  const int error = !stillThere ? 0 : keptAs.empty() ? EEXIST : KeepCopyOf(path, keptAs);
  if (error) {
    Message(QStringLiteral("Error: The damaged forms data file %1 could not be kept as \"%2\" (%3); nothing was "
                           "saved.  Your changes are kept.")
                .arg(program_.formsPath, keptName, QString::fromLocal8Bit(std::strerror(error))),
            QStringLiteral("Error"));
    return false;
  }
  program_.damagedFormsPath.clear();
  return true;
}

void TFormsForm::InstallFormsFile() {
  // The list is cleared so that only the forms file is offered, and the user is preselected from
  // its path.
  install_->ClearFileList();
  install_->PendingFiles[0] = program_.formsPath;
  install_->PreselectUser = FromLocal(FindUserOfPath(Local(program_.formsPath)));
  services_.dialogs->Run(*install_);
}

// ---- Settings and status ----

void TFormsForm::LoadGridSettings() {
  // Without registry values, grid lines show, the grid size is 5, and snapping is off.
  program_.grid.showGridLines = ReadRegistryNumber(kFormsGridRegistryKey, "ShowGridLines", 1) != 0;
  program_.grid.gridSize = ReadRegistryNumber(kFormsGridRegistryKey, "GridSize", 5);
  program_.grid.snapToGrid = ReadRegistryNumber(kFormsGridRegistryKey, "SnapToGrid", 0) != 0;
}

void TFormsForm::SetStatusText(const QString& text, int panel) {
  StatusPanel(panel)->setText(text);
  PumpEvents(true);
}

// The palette needs a current window. Delete, Cut and Copy also need a selected item, and Paste
// needs a window and an item on the clipboard. The form, Save and Close commands need loaded
// forms. The View entries are renamed from what the tool windows report.
void TFormsForm::UpdateCommandState() {
  DesignWindow* window = CurrentWindow();
  const bool hasWindow = window != nullptr;
  for (const PaletteEntry& entry : kPalette) ToolButton(QString::fromLatin1(entry.name))->setEnabled(hasWindow);
  const bool selected = hasWindow && window->SelectedItem() >= 0;
  ToolButton(QStringLiteral("DeleteButton"))->setEnabled(selected);
  Action(QStringLiteral("Cut1"))->setEnabled(selected);
  Action(QStringLiteral("Copy1"))->setEnabled(selected);
  Action(QStringLiteral("Paste1"))->setEnabled(hasWindow && program_.itemClipboard != nullptr);
  Action(QStringLiteral("SelectItem1"))->setEnabled(hasWindow);
  // IsLoaded returns a number, compared with 0 here.
  const bool open = program_.forms->IsLoaded() != 0;
  for (const char* name : {"NewForm", "OpenForm", "CreateCopy", "DeleteFormMenu", "Save1", "Close1",
                           "FormCreationWizard1"}) {
    Action(QString::fromLatin1(name))->setEnabled(open);
  }
  Action(QStringLiteral("ShowFormBrowser"))
      ->setText(tools_.BrowserVisible() ? QStringLiteral("Hide Form Browser") : QStringLiteral("Show Form Browser"));
  Action(QStringLiteral("SelectItem1"))
      ->setText(tools_.ItemListVisible() ? QStringLiteral("Hide Select Item") : QStringLiteral("Show Select Item"));
  Action(QStringLiteral("ShowDetailsPanel"))
      ->setText(tools_.DetailsVisible() ? QStringLiteral("Hide Details") : QStringLiteral("Show Details"));
}

// ---- Handlers ----

void TFormsForm::Save1Click() { SaveForms(); }

void TFormsForm::Close1Click() { CloseDatabase(); }

void TFormsForm::PreferencesMenuItemClick() {
  // After a dialog that was accepted, the grid settings are read again from the registry, and only
  // the current window is redrawn with them.
  if (!dialogs_.RunPreferences()) return;
  LoadGridSettings();
  if (DesignWindow* window = CurrentWindow()) window->Redraw();
}

void TFormsForm::Exit1Click() { close(); }

void TFormsForm::NewFormClick() {
  if (program_.forms->IsLoaded()) CreateNewForm();
}

void TFormsForm::OpenFormClick() {
  if (program_.forms->IsLoaded()) ChooseForm();
}

void TFormsForm::CreateCopyClick() {
  if (!CurrentWindow()) return;
  CopyChoice choice;
  if (dialogs_.RunCopyForm(choice)) {
    if (choice.otherDatabase) CopyFormToDatabase(choice.databasePath, choice.databaseName, choice.formName);
    else CopyFormHere(choice.formName);
  }
  // The browser is refreshed even when the copy dialog was cancelled.
  tools_.RefreshBrowser();
}

void TFormsForm::DeleteFormMenuClick() {
  DesignWindow* window = CurrentWindow();
  if (!window) return;
  // The question names the form and how many items go with it; No is its default.
  const FormRecord* shown = program_.forms->GetForm(window->FormIndex());
  const int items = shown ? shown->itemCount : 0;
  // Example: a form with one item reads "with its 1 item"; a form with three reads "with its 3
  // items".
  const QString what = QStringLiteral("\"%1\", with its %2 %3, is removed from the forms file.")
                           .arg(shown ? FromCp1252Field(shown->formName) : QString())
                           .arg(items)
                           .arg(items == 1 ? QStringLiteral("item") : QStringLiteral("items"));
  if (ConfirmDestroying(*services_.messages,
                        QStringLiteral("Are you sure you want to delete this entire form?\n\n") + what,
                        QStringLiteral("Question"))) {
    // The index is read before the delete, and FormRemoved then moves the windows of later forms
    // down.
    const int n = window->FormIndex();
    program_.forms->DeleteForm(n, 0);
    window->close();
    FormRemoved(n);
  }
  tools_.RefreshBrowser();
  UpdateCommandState();
}

void TFormsForm::FormCreationWizard1Click() {
  if (program_.forms->IsLoaded()) dialogs_.RunWizard();
}

void TFormsForm::ShowFormBrowserClick() {
  QAction* entry = Action(QStringLiteral("ShowFormBrowser"));
  if (tools_.BrowserVisible()) {
    tools_.SetBrowserVisible(false);
    entry->setText(QStringLiteral("Show Form Browser"));
  } else {
    tools_.SetBrowserVisible(true);
    entry->setText(QStringLiteral("Hide Form Browser"));
  }
}

void TFormsForm::SelectItem1Click() {
  QAction* entry = Action(QStringLiteral("SelectItem1"));
  // When hidden and no window is current, nothing happens and the entry keeps its text.
  if (tools_.ItemListVisible()) {
    tools_.SetItemListVisible(false);
    entry->setText(QStringLiteral("Show Select Item"));
  } else if (DesignWindow* window = CurrentWindow()) {
    tools_.SetItemListWindow(window);
    tools_.SetItemListVisible(true);
    entry->setText(QStringLiteral("Hide Select Item"));
  }
}

void TFormsForm::ShowPreviewSettingsClick() {
  QAction* entry = Action(QStringLiteral("ShowPreviewSettings"));
  if (tools_.PreviewVisible()) {
    tools_.SetPreviewVisible(false);
    entry->setText(QStringLiteral("Show Device Preview Settings"));
  } else if (DesignWindow* window = CurrentWindow()) {
    tools_.SetPreviewWindow(window);
    tools_.SetPreviewVisible(true);
    entry->setText(QStringLiteral("Hide Device Preview Settings"));
  }
}

void TFormsForm::ShowDetailsPanelClick() {
  // The entry's text is set by UpdateCommandState from the new visibility.
  tools_.SetDetailsVisible(!tools_.DetailsVisible());
  UpdateCommandState();
}

void TFormsForm::Cut1Click() {
  if (DesignWindow* window = CurrentWindow()) window->CutItem();
  UpdateCommandState();
}

void TFormsForm::Copy1Click() {
  if (DesignWindow* window = CurrentWindow()) window->CopyItem();
  UpdateCommandState();
}

void TFormsForm::Paste1Click() {
  if (DesignWindow* window = CurrentWindow()) window->PasteItem();
  UpdateCommandState();
}

bool TFormsForm::eventFilter(QObject* watched, QEvent* event) {
  // Only an F1 with no modifiers, sent to a widget inside the active modal dialog (not this
  // window), opens the help and is consumed. Shift+F1, and any key elsewhere, goes on as usual.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    QWidget* modal = QApplication::activeModalWidget();
    if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && modal && modal != this &&
        static_cast<QWidget*>(watched)->window() == modal) {
      HelpItemClick();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// The help opens at the designer's manual page, with this window as the parent.
void TFormsForm::HelpItemClick() { OpenManual(services_, {QStringLiteral("CVLForms.html")}, this); }

void TFormsForm::About1Click() {
  // The about box lives on the stack for the length of the Run call.
  TAboutBox about(services_, this);
  services_.dialogs->Run(about);
}

void TFormsForm::PaletteClick(int itemType) {
  // Without a current window the click does nothing; the palette buttons are also disabled then.
  if (DesignWindow* window = CurrentWindow()) window->EnterPlaceMode(itemType);
}

void TFormsForm::DeleteButtonClick() {
  if (DesignWindow* window = CurrentWindow()) window->DeleteSelectedItem();
  UpdateCommandState();
}

}  // namespace designer
}  // namespace corvalin
