/*
 * Runs the tool's main window and, through ExchangeApp, the program's start. ExchangeApp either
 * shows only the command-line help or builds the main window and hands it the argument text. Every
 * later change of page goes through SwitchMode: the conversion-type page and the Mode menu call
 * OnModeRequest, which calls SwitchMode with default options. SwitchMode replaces the single
 * central page, using the page factory for export, import and merge and a ConversionTypePage
 * otherwise, then sizes the window to fit that page and places it. The last part reads and stores
 * the folder that the settings-file dialogs open in.
 */
#include "exchange_main_dialog.h"

#include <QDir>
#include <QFileInfo>

#include "registry_store.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include "exchange_dialogs.h"
#include "exchange_services.h"
#include "exchange_settings.h"

namespace corvalin::exchange {

namespace {

constexpr const char* kCaption = "Corvalin Data Exchange for ODBC";
constexpr const char* kCvxFilter = "CVX files (*.cvx)|*.cvx||";

}  // namespace

// ExchangePage is a QWidget with no parent; it is parented later, when SwitchMode makes it the
// central widget.
ExchangePage::ExchangePage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options)
    : QWidget(nullptr), ExchangePageBase(services, main, options), window_(main) {}

void ExchangePage::OnCancel() { window_.close(); }

// The export button starts out checked, so Next with no other choice asks for export; Cancel is
// there but hidden unless showCancel is set.
ConversionTypePage::ConversionTypePage(ExchangeMainDialog& main, bool showCancel) : main_(main) {
  setObjectName(QStringLiteral("ConversionTypePage"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Select the type of conversion"), this);
  auto* radios = new QVBoxLayout(group);
  toOdbc_ = new QRadioButton(QStringLiteral("Convert Corvalin Database to ODBC Data Source"), group);
  toOdbc_->setObjectName(QStringLiteral("1034"));
  toOdbc_->setChecked(true);
  fromOdbc_ = new QRadioButton(QStringLiteral("Convert ODBC Data Source to Corvalin Database"), group);
  fromOdbc_->setObjectName(QStringLiteral("1035"));
  merge_ = new QRadioButton(QStringLiteral("Merge Corvalin and ODBC data"), group);
  merge_->setObjectName(QStringLiteral("1096"));
  radios->addWidget(toOdbc_);
  radios->addWidget(fromOdbc_);
  radios->addWidget(merge_);
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* next = new QPushButton(QStringLiteral("&Next >"), this);
  next->setObjectName(QStringLiteral("1037"));
  next->setDefault(true);
  connect(next, &QPushButton::clicked, this, &ConversionTypePage::OnNext);
  buttons->addWidget(next);
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("2"));
  cancel->setVisible(showCancel);
  connect(cancel, &QPushButton::clicked, this, &ConversionTypePage::OnCancel);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

void ConversionTypePage::OnNext() {
  // The radio buttons are exclusive, so at most one is checked; when neither export nor import is
  // checked the request is for merge.
  const int mode = toOdbc_->isChecked() ? kModeExport : fromOdbc_->isChecked() ? kModeImport : kModeMerge;
  main_.OnModeRequest(mode);
}

void ConversionTypePage::OnCancel() { main_.close(); }

ExchangeMainDialog::ExchangeMainDialog(ExchangeServices& services, ExchangePageFactory& pages, QWidget* parent)
    : QMainWindow(parent), services_(services), pages_(pages) {
  setObjectName(QStringLiteral("ExchangeMainDialog"));
  setWindowTitle(QString::fromLatin1(kCaption));
  setWindowIcon(ExchangeIcon());
  BuildMenus();
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName(QStringLiteral("ToolBar"));
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  addToolBar(Qt::TopToolBarArea, toolBar_);
}

// pageBase_ is cleared first so nothing reaches the page through it while the page is deleted; the
// QPointer's data() is null if Qt has already destroyed the page, and deleting null does nothing.
ExchangeMainDialog::~ExchangeMainDialog() {
  pageBase_ = nullptr;
  delete page_.data();
}

QAction* ExchangeMainDialog::Action(const char* id) const { return findChild<QAction*>(QString::fromLatin1(id)); }

void ExchangeMainDialog::BuildMenus() {
  // Each action is found later by its object name through Action, for example "32777" for Save
  // Configuration in SetUpMenus, so these ids must stay in step with the ones used there.
  auto add = [this](QMenu* menu, const char* id, const char* text, auto handler) {
    auto* action = new QAction(QString::fromLatin1(text), this);
    action->setObjectName(QString::fromLatin1(id));
    connect(action, &QAction::triggered, this, handler);
    menu->addAction(action);
    return action;
  };
  fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
  fileMenu_->setObjectName(QStringLiteral("FileMenu"));
  add(fileMenu_, "32777", "&Save Configuration", [this] { SaveConfigurationCommand(*this); });
  add(fileMenu_, "32775", "&Load Configuration", [this] { LoadConfigurationCommand(*this); });
  fileMenu_->addSeparator();
  add(fileMenu_, "32771", "E&xit", [this] { close(); });
  modeMenu_ = menuBar()->addMenu(QStringLiteral("&Mode"));
  modeMenu_->setObjectName(QStringLiteral("ModeMenu"));
  add(modeMenu_, "32774", "To PDB", [this] { OnModeRequest(kModeImport); });
  add(modeMenu_, "32780", "From PDB", [this] { OnModeRequest(kModeExport); });
  add(modeMenu_, "32779", "Merge", [this] { OnModeRequest(kModeMerge); });
  helpMenu_ = menuBar()->addMenu(QStringLiteral("&Help"));
  helpMenu_->setObjectName(QStringLiteral("HelpMenu"));
  // F1 opens the help from every window of the tool: the main window and its pages here, a modal dialog
  // through eventFilter.
  QAction* topics = add(helpMenu_, "32772", "Help &Topics", [this] { services_.ShowHelp(this); });
  topics->setShortcut(QKeySequence(Qt::Key_F1));
  // ApplicationShortcut lets F1 fire from any non-modal window of the application, not only from
  // the main window.
  topics->setShortcutContext(Qt::ApplicationShortcut);
  // The filter is installed on the whole application so that key presses in every widget,
  // including those of modal dialogs, pass through eventFilter first.
  qApp->installEventFilter(this);
  add(helpMenu_, "32773", "&About", [this] {
    AboutDialog about(this);
    services_.RunDialog(about);
  });
}

void ExchangeMainDialog::Start(const std::string& argumentText) {
  // Options that were refused (and said so) leave the user on the conversion-type page.
  if (!ParseExchangeCommandLine(*this, argumentText, {}, {}) && !page_) SwitchMode(ExchangeCommandLine());
}

// Handles F1 only when it is pressed without modifiers in a widget whose top-level window is the
// active modal widget, and that widget is not the main window itself. In that case the help opens
// over the dialog and the key is consumed; any other event goes on to QMainWindow's own handling.
bool ExchangeMainDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    QWidget* modal = QApplication::activeModalWidget();
    if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && modal && modal != this &&
        static_cast<QWidget*>(watched)->window() == modal) {
      services_.ShowHelp(modal);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void ExchangeMainDialog::OnModeRequest(int mode) {
  ExchangeCommandLine options;
  options.mode = mode;
  SwitchMode(options);
}

void ExchangeMainDialog::SwitchMode(const ExchangeCommandLine& options) {
  // On the first layout the window is hidden, so the resizing and moving below are not seen on
  // screen.
  if (firstLayout_) hide();
  QPoint corner = pos();
  bool keepCorner = false;
  if (page_) {
    corner = pos();
    keepCorner = true;
    // The page may be the one whose button asked for this switch: it goes once its handler is done.
    QWidget* old = takeCentralWidget();
    pageBase_ = nullptr;
    if (old) {
      old->hide();
      old->deleteLater();
    }
  }
  page_ = nullptr;
  pageBase_ = nullptr;
  mode_ = options.mode;
  setWindowTitle(QString::fromLatin1(kCaption));

  // Only the export, import and merge modes get a page from the factory; any other mode value gets
  // the conversion-type page. If the factory returns null, page_ stays null and no page is laid
  // out.
  if (mode_ == kModeExport || mode_ == kModeImport || mode_ == kModeMerge) {
    ExchangePage* page = pages_.CreatePage(mode_, services_, *this, options);
    if (page) {
      page_ = page;
      pageBase_ = page;
    }
  } else {
    page_ = new ConversionTypePage(*this, options.showCancel);
  }
  SetUpMenus();
  if (page_) {
    setCentralWidget(page_);
    page_->show();
    // The corner is kept only on a switch away from an existing page after the first layout;
    // otherwise LayOut puts the window at (0, 0) the first time, before the centring below.
    LayOut(corner, keepCorner && !firstLayout_);
  }
  // Shown before it is centred: the window frame is known only then.
  const bool shown = isVisible();
  if (!shown) show();
  // The conversion-type page is centred at every switch, a page with a mode only the first time.
  if (mode_ == kModeNone || firstLayout_) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      const QRect frame = frameGeometry();
      // Moves the window by the distance between the two centres. With an available area centred
      // at (960, 540), a frame centred at (300, 200) and the window at (0, 0), the window moves to
      // (660, 340).
      move(pos() + area.center() - frame.center());
    }
  }
  // Only a page with a mode ends the first layout, so going back to the conversion-type page still
  // counts as a first layout and is centred again.
  if (mode_ != kModeNone) firstLayout_ = false;
  if (shown) update();
}

void ExchangeMainDialog::SetUpMenus() {
  QAction* save = Action("32777");
  if (mode_ == kModeNone) {
    modeMenu_->menuAction()->setEnabled(false);
    save->setEnabled(false);
    return;
  }
  modeMenu_->menuAction()->setEnabled(true);
  save->setEnabled(true);
  static const char* const kTexts[] = {"&Import ODBC to Corvalin", "&Export Corvalin to ODBC",
                                       "&Merge Corvalin and ODBC data"};
  const QList<QAction*> items = modeMenu_->actions();
  // The three actions were added in the order import, export, merge, so the texts are matched by
  // position: items[0] ("32774") gets the import text, items[1] ("32780") the export text and
  // items[2] ("32779") the merge text.
  for (int i = 0; i < items.size() && i < 3; ++i) items[i]->setText(QString::fromLatin1(kTexts[i]));
  const char* current = mode_ == kModeImport ? "32774" : mode_ == kModeExport ? "32780" : "32779";
  // Every mode but the current one is offered, the merge included.
  for (QAction* item : items) item->setEnabled(item->objectName() != QLatin1String(current));
  // When optionsDialogMode is set, the Mode menu is removed from the menu bar; modeMenuRemoved_
  // makes sure this happens only once across later switches.
  if (optionsDialogMode && !modeMenuRemoved_) {
    menuBar()->removeAction(modeMenu_->menuAction());
    modeMenuRemoved_ = true;
  }
}

// Fixes the page at its preferred size, but never smaller than its minimum, then fixes the window
// to the size of its whole layout. The earlier limits are lifted first so that the new fixed size
// can be either larger or smaller than the old one.
void ExchangeMainDialog::LayOut(const QPoint& corner, bool keepCorner) {
  page_->adjustSize();
  const QSize pageSize = page_->sizeHint().expandedTo(page_->minimumSizeHint());
  // The page is given a fixed size, so the window's layout takes exactly this size for it.
  page_->setFixedSize(pageSize);
  // The frame takes the page's size and the bars above it.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  layout()->invalidate();
  layout()->activate();
  // With the menu bar, which the layout's own hint leaves out.
  setFixedSize(layout()->totalSizeHint());
  if (keepCorner)
    move(corner);
  else if (firstLayout_)
    move(0, 0);
}

void ExchangeMainDialog::ShowError(const std::string& caption, const std::string& text) {
  services_.ShowMessage(this, FromLocal(caption), FromLocal(text), BoxIcon::Error);
}

void ExchangeMainDialog::ShowInfo(const std::string& caption, const std::string& text) {
  services_.ShowMessage(this, FromLocal(caption), FromLocal(text), BoxIcon::Information);
}

namespace {

constexpr const char kSettingsFolderValue[] = "SettingsFolder";

// Where the settings file dialogs open: the folder of the last settings file the user chose, else home.
QString SettingsFolder() {
  std::string folder;
  if (RegistryStore().ReadString(kExchangeFolderKey, kSettingsFolderValue, folder) && QFileInfo(FromLocal(folder)).isDir())
    return FromLocal(folder);
  return QDir::homePath();
}

void KeepSettingsFolder(const QString& chosen) {
  RegistryStore store;
  store.CreateKey(kExchangeFolderKey);
  // Only the folder of the chosen file is kept: choosing "/home/me/cfg/a.cvx" stores
  // "/home/me/cfg". The key is created first so the value can be written even on the very first
  // save.
  store.WriteString(kExchangeFolderKey, kSettingsFolderValue, ToLocal(QFileInfo(chosen).absolutePath()));
}

}  // namespace

bool ExchangeMainDialog::AskSaveSettingsPath(std::string* path) {
  const QString chosen = services_.SaveFile(this, QStringLiteral("Save Configuration"), SettingsFolder(),
                                            QString::fromLatin1(kCvxFilter), QStringLiteral("cvx"));
  // An empty result means the user cancelled; then neither the folder nor *path is touched.
  if (chosen.isEmpty()) return false;
  KeepSettingsFolder(chosen);
  *path = ToLocal(chosen);
  return true;
}

bool ExchangeMainDialog::AskLoadSettingsPath(std::string* path) {
  const QString chosen = services_.OpenFile(this, QStringLiteral("Load Configuration"), SettingsFolder(),
                                            QString::fromLatin1(kCvxFilter), QStringLiteral("cvx"));
  if (chosen.isEmpty()) return false;
  KeepSettingsFolder(chosen);
  *path = ToLocal(chosen);
  return true;
}

void ExchangeMainDialog::EndProcess(int code) { services_.EndProcess(code); }

}  // namespace corvalin::exchange

namespace corvalin::exchange {

// The return value is always false: the function returns after the help dialog closes, or after
// the main window's event loop ends.
bool ExchangeApp::InitInstance(const std::string& argumentText) {
  if (AsksForCommandLineHelp(argumentText)) {
    CommandLineHelpDialog help;
    services_.RunDialog(help);
    return false;
  }
  ExchangeMainDialog main(services_, pages_);
  main.Start(argumentText);
  // Until the window is closed (no event loop runs when it never showed).
  if (main.isVisible()) QApplication::exec();
  return false;
}

}  // namespace corvalin::exchange
