// TQuickBrowser, the "DB Browser" panel.
#include "quick_browser.h"

#include <QComboBox>
#include <algorithm>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop_services.h"
#include "desktop_user_dialogs.h"
#include "handheld_users.h"
#include "main_window.h"
#include "registry_store.h"

namespace corvalin {

namespace {

// The panel's place on its first show, in client-area coordinates below the menu bar: left 2, top
// 34, 214 wide, 523 high. FormShow applies it once, and the constructor publishes it as the
// "firstPlace" property until then.
constexpr int kFirstLeft = 2;
constexpr int kFirstTop = 34;
constexpr int kFirstWidth = 214;
constexpr int kFirstHeight = 523;

// QString::fromStdString reads the bytes as UTF-8, so user names, database names and paths arrive
// as UTF-8 text.
QString Utf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TQuickBrowser::TQuickBrowser(TDatabaseListView& main) : QFrame(&main), main_(main) {
  setObjectName(QStringLiteral("QuickBrowser"));
  setWindowTitle(QStringLiteral("DB Browser"));
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);

  // The panel's own caption bar: it moves the panel and carries the close box.
  auto* captionBar = new QWidget(this);
  captionBar->setObjectName(QStringLiteral("CaptionBar"));
  captionBar->setAutoFillBackground(true);
  QPalette captionColours = captionBar->palette();
  captionColours.setColor(QPalette::Window, palette().color(QPalette::Highlight));
  captionColours.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
  captionBar->setPalette(captionColours);
  Caption = new QLabel(QStringLiteral("DB Browser"), captionBar);
  Caption->setObjectName(QStringLiteral("Caption"));
  QFont bold = Caption->font();
  bold.setBold(true);
  Caption->setFont(bold);
  CloseBox = new QToolButton(captionBar);
  CloseBox->setObjectName(QStringLiteral("CloseBox"));
  CloseBox->setText(QString(QChar(0x2715)));
  CloseBox->setAutoRaise(true);
  // The glyph's colour is taken from the caption's highlighted text colour, so the close box
  // matches the highlighted bar rather than the default button text.
  CloseBox->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; font-weight: bold; }"
                                         "QToolButton:hover { background: rgba(255, 255, 255, 60); }")
                              .arg(captionColours.color(QPalette::WindowText).name()));
  CloseBox->setFixedSize(20, 20);
  CloseBox->setToolTip(QStringLiteral("Close"));
  connect(CloseBox, &QToolButton::clicked, this, [this] { FormClose(); });
  auto* captionLayout = new QHBoxLayout(captionBar);
  captionLayout->setContentsMargins(6, 2, 2, 2);
  captionLayout->addWidget(Caption, 1);
  captionLayout->addWidget(CloseBox);
  // The label fills most of the caption bar, so both widgets are filtered; otherwise a press on
  // the caption text would not start a drag.
  captionBar->installEventFilter(this);
  Caption->installEventFilter(this);

  UserList = new QComboBox(this);
  UserList->setObjectName(QStringLiteral("UserList"));
  CategoryList = new QComboBox(this);
  CategoryList->setObjectName(QStringLiteral("CategoryList"));
  PDBFiles = new QListWidget(this);
  PDBFiles->setObjectName(QStringLiteral("PDBFiles"));
  Browse = new QPushButton(QStringLiteral("&Browse"), this);
  Browse->setObjectName(QStringLiteral("Browse"));
  StatusBar = new QLabel(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setFrameShape(QFrame::StyledPanel);
  StatusBar->setFrameShadow(QFrame::Sunken);
  // clear(), addItem() and setCurrentIndex() also emit currentIndexChanged. The filling_ guard
  // keeps those changes made by the code from running the handlers, which would reset the filter
  // and refresh the list again in the middle of a refresh.
  connect(UserList, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) UserListChange();
  });
  connect(CategoryList, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) CategoryListChange();
  });
  // A double click activates the line (as Enter does): one signal, one open.
  connect(PDBFiles, &QListWidget::itemActivated, this, [this] { PDBFilesDblClick(); });
  connect(Browse, &QPushButton::clicked, this, [this] { BrowseClick(); });

  auto* body = new QVBoxLayout;
  body->setContentsMargins(4, 4, 4, 4);
  body->setSpacing(4);
  body->addWidget(UserList);
  body->addWidget(CategoryList);
  body->addWidget(PDBFiles, 1);
  body->addWidget(Browse);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(captionBar);
  layout->addLayout(body, 1);
  layout->addWidget(StatusBar);

  // Hidden until asked for; showEvent then runs FormShow, which places it and fills the file list.
  hide();
  // Where the first show will place it: database windows opened before that keep clear of it.
  setProperty("firstPlace", QRect(kFirstLeft, kFirstTop, kFirstWidth, kFirstHeight));
  FillBrowserUsers();
  if (lastBrowserUser_ != -1) UserList->setCurrentIndex(lastBrowserUser_);
}

TQuickBrowser::~TQuickBrowser() = default;

// ---- Lists ----

void TQuickBrowser::FillBrowserUsers() {
  ClearFoundFiles();
  filling_ = true;
  UserList->clear();
  const AllUserData& users = SharedUserData();
  for (int i = 0; i < users.GetNumUsers(); ++i) UserList->addItem(Utf8(users.GetUserListText(i)));
  // No user stays selected after filling; FormShow picks the first one when the panel is shown.
  UserList->setCurrentIndex(-1);
  filling_ = false;
}

void TQuickBrowser::ClearFoundFiles() { foundFiles_.clear(); }

// Returns the number found, or 0 with foundFiles_ empty when the index is out of range or the user
// has no folder. The order of foundFiles_ is the row order of PDBFiles, which PDBFilesDblClick
// relies on to map a row to its path.
int TQuickBrowser::SearchDatabases(int userIndex, const QString& category) {
  ClearFoundFiles();
  const AllUserData& users = SharedUserData();
  if (userIndex < 0 || userIndex >= users.GetNumUsers()) return 0;
  const std::string folder = users.GetDatabaseFolder(userIndex);
  if (!folder.empty()) foundFiles_ = SearchDatabaseFolder(folder, category.toStdString(), true);
  return static_cast<int>(foundFiles_.size());
}

void TQuickBrowser::SelectCategoryItem() {
  filling_ = true;
  // Only an exact, case-sensitive match is selected. When the shared filter is not in the list,
  // findText gives -1 and no category is shown as chosen.
  CategoryList->setCurrentIndex(
      CategoryList->findText(SharedPickerState().CategoryFilter, Qt::MatchExactly | Qt::MatchCaseSensitive));
  filling_ = false;
}

// The order is: clear the list, rebuild the categories from the user's folder, search with the
// shared filter, list the names in the order they were found, and then reselect the filter's
// category, since rebuilding the combo box lost the selection.
void TQuickBrowser::RefreshList() {
  PumpEvents(true);
  PDBFiles->clear();
  ClearFoundFiles();
  const int user = UserList->currentIndex();
  filling_ = true;
  CategoryList->clear();
  const AllUserData& users = SharedUserData();
  const std::string folder = user >= 0 && user < users.GetNumUsers() ? users.GetDatabaseFolder(user) : std::string();
  if (!folder.empty()) {
    const std::string probe = JoinPath(folder, "test.pdb");
    for (const std::string& line : ListDatabaseCategories(&probe, true, false, true, true, false, true)) {
      CategoryList->addItem(Utf8(line));
    }
  }
  filling_ = false;
  const int n = SearchDatabases(user, SharedPickerState().CategoryFilter);
  if (n > 0) {
    // For example, three matches in Alice's folders give "3 databases found" and three rows, two
    // of which may carry the same name.
    StatusBar->setText(QStringLiteral("%1 databases found").arg(n));
    QStringList names;
    names.reserve(n);
    for (const FoundDatabaseFile& file : foundFiles_) names << Utf8(file.DatabaseName);
    PDBFiles->addItems(names);
  } else {
    StatusBar->setText(QStringLiteral("No databases found"));
    PumpEvents(true);
  }
  SelectCategoryItem();
}

// ---- Handlers ----

void TQuickBrowser::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // FormShow runs after the base class has made the panel visible, and the work area is re-laid
  // only after FormShow, because FormShow may change the geometry on the first show.
  FormShow();
  main_.KeepWorkAreaBesidePanel();
}

// The work area's windows lie beside the panel wherever it is.
void TQuickBrowser::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  main_.KeepWorkAreaBesidePanel();
}

void TQuickBrowser::moveEvent(QMoveEvent* event) {
  QFrame::moveEvent(event);
  main_.KeepWorkAreaBesidePanel();
}

void TQuickBrowser::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  main_.KeepWorkAreaBesidePanel();
}

void TQuickBrowser::FormShow() {
  // Only the first show applies the fixed place and then clears "firstPlace". Later shows keep
  // wherever the panel was moved.
  if (!browserPlaced_) {
    SetClientGeometry(QRect(kFirstLeft, kFirstTop, kFirstWidth, kFirstHeight));
    browserPlaced_ = true;
    setProperty("firstPlace", QVariant());
  }
  raise();
  // Selects the first user without firing UserListChange. The branches below then choose between a
  // direct refresh on the first show and the full user change, which also moves focus, on later
  // shows.
  if (UserList->currentIndex() < 0 && UserList->count() > 0) {
    filling_ = true;
    UserList->setCurrentIndex(0);
    filling_ = false;
  }
  if (UserList->currentIndex() >= 0) {
    if (!shownBefore_) {
      SharedPickerState().CategoryFilter = QStringLiteral("All");
      RefreshList();
      lastBrowserUser_ = UserList->currentIndex();
    } else {
      UserListChange();
    }
  }
  shownBefore_ = true;
  // Showing the panel hands the keyboard back to the active database window.
  if (focusActiveListWindow) focusActiveListWindow();
}

void TQuickBrowser::FormClose() {
  main_.State().explorerShown = false;
  // The hidden state is written under "DBExplorer" as "Hide" so the next start keeps the panel
  // closed. The result of the write goes to ReportUnsavedSetting.
  ReportUnsavedSetting(main_.Services(), main_.Registry().WriteString(kExplorerRegistryKey, "DBExplorer", "Hide"),
                       QStringLiteral("The DB Browser setting"), main_.Registry());
  if (QAction* item = main_.Action(QStringLiteral("ShowDBExplorer"))) item->setText(QStringLiteral("Show DB Explorer"));
  hide();
}

void TQuickBrowser::UserListChange() {
  SharedPickerState().CategoryFilter = QStringLiteral("All");
  RefreshList();
  PDBFiles->setFocus();
  // Recorded after the refresh; the constructor reads this value when restoring the user.
  lastBrowserUser_ = UserList->currentIndex();
}

void TQuickBrowser::CategoryListChange() {
  // The category is stored in the picker's shared state, so the database picker filters the same
  // way.
  SharedPickerState().CategoryFilter = CategoryList->currentText();
  RefreshList();
}

void TQuickBrowser::PDBFilesDblClick() {
  const int line = PDBFiles->currentRow();
  // The row must index foundFiles_, and the current item must also be selected. A current row
  // whose selection was cleared opens nothing.
  if (line < 0 || line >= static_cast<int>(foundFiles_.size()) || !PDBFiles->currentItem()->isSelected()) return;
  if (openDatabaseByPath) openDatabaseByPath(Utf8(foundFiles_[static_cast<size_t>(line)].FilePath));
}

void TQuickBrowser::BrowseClick() {
  DesktopState& state = main_.State();
  // A wildcard pattern such as "*.pdb" is not a file, so the dialog starts with no path instead.
  // An empty answer means the dialog was cancelled.
  if (state.selectedFilePath.contains(QLatin1Char('*'))) state.selectedFilePath.clear();
  const QString chosen = main_.Services().files->OpenFile(this, QStringLiteral("Open"), state.selectedFilePath,
                                                          QLatin1String(TDatabaseListView::kDatabaseFileFilter));
  if (chosen.isEmpty()) return;
  state.selectedFilePath = chosen;
  // Row 0 marks that a file was chosen; MergeIntoDatabase treats -1 as no choice.
  state.selectedFileRow = 0;
  if (openDatabaseByPath) openDatabaseByPath(chosen);
}

void TQuickBrowser::keyPressEvent(QKeyEvent* event) {
  // Any key or click in the panel counts as activity and restarts the inactivity count.
  main_.InactivityCounter() = 0;
  QFrame::keyPressEvent(event);
}

void TQuickBrowser::mousePressEvent(QMouseEvent* event) {
  main_.InactivityCounter() = 0;
  QFrame::mousePressEvent(event);
}

// ---- Place ----

int TQuickBrowser::ClientTop() const {
  const QWidget* menu = main_.menuWidget();
  // The menu's bottom edge is inclusive, so the client area starts one pixel below it. For
  // example, a menu bar spanning y 0..21 gives 22, and a hidden menu gives 0.
  return menu && menu->isVisible() ? menu->geometry().bottom() + 1 : 0;
}

// This and SetClientGeometry are inverses: one subtracts the client top and the other adds it, so
// ClientGeometry returns the rectangle just set.
QRect TQuickBrowser::ClientGeometry() const { return geometry().translated(0, -ClientTop()); }

void TQuickBrowser::SetClientGeometry(const QRect& rect) { setGeometry(rect.translated(0, ClientTop())); }

// Dragging the caption bar moves the panel inside the main window.
bool TQuickBrowser::eventFilter(QObject* watched, QEvent* event) {
  (void)watched;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      main_.InactivityCounter() = 0;
      if (mouse->button() == Qt::LeftButton) {
        dragging_ = true;
        // The cursor's global position minus the panel's position stays the same while both move
        // together, so subtracting this offset on each move keeps the grabbed point under the
        // cursor.
        dragOffset_ = mouse->globalPosition().toPoint() - pos();
      }
      break;
    }
    case QEvent::MouseMove:
      if (dragging_) {
        const QPoint wanted = static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_;
        const QRect area = parentWidget()->rect();
        // At least 40 pixels stay reachable on each side. For example, with a parent 1024 wide
        // (right edge 1023) and a panel 214 wide, x is clamped to -174..983. The std::max keeps
        // the y range from inverting in a short parent, because std::clamp requires low ≤ high.
        move(std::clamp(wanted.x(), area.left() - width() + 40, area.right() - 40),
             std::clamp(wanted.y(), ClientTop(), std::max(ClientTop(), area.bottom() - 20)));
        // Returning true consumes moves during a drag. Presses and releases return false so the
        // watched widgets still receive them.
        return true;
      }
      break;
    // Any button's release ends the drag, but only a left press starts one.
    case QEvent::MouseButtonRelease: dragging_ = false; break;
    default: break;
  }
  return false;
}

}  // namespace corvalin
