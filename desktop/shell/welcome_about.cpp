// TCorvalinWelcome and TAboutBox.
#include "welcome_about.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "desktop_services.h"
#include "desktop_state.h"
#include "launching.h"
#include "registry_store.h"
#include "cp1252_text.h"

namespace corvalin {

// Registry key whose value names are package names and whose string values are their versions.
// ListInstalledPackages reads it and creates it when it is missing.
const char* const kInstalledPackagesKey = "\\Software\\Brevik Software\\Corvalin4\\Installed\\Packages";

// ---- TCorvalinWelcome ----

TCorvalinWelcome::TCorvalinWelcome(DesktopState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("CorvalinWelcome"));
  setWindowTitle(QStringLiteral("Welcome to Corvalin"));
  setModal(true);

  PromptLabel = new QLabel(QStringLiteral("Please select one of the following options.."), this);
  PromptLabel->setObjectName(QStringLiteral("PromptLabel"));
  RecentGroup = new QGroupBox(QStringLiteral("Open Recent Database"), this);
  RecentGroup->setObjectName(QStringLiteral("RecentGroup"));
  RecentFiles = new QListWidget(RecentGroup);
  RecentFiles->setObjectName(QStringLiteral("RecentFiles"));
  auto* recentLayout = new QVBoxLayout(RecentGroup);
  recentLayout->addWidget(RecentFiles);
  // Single clicks and activation both pass the row to RecentFilesClick, so one click on an entry
  // is enough to choose it.
  connect(RecentFiles, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { RecentFilesClick(RecentFiles->row(item)); });
  connect(RecentFiles, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { RecentFilesClick(RecentFiles->row(item)); });

  Cancel = new QPushButton(QStringLiteral("C&ancel"), this);
  Cancel->setObjectName(QStringLiteral("Cancel"));
  BrowseOtherDatabases = new QPushButton(QStringLiteral("&Browse Other Databases"), this);
  BrowseOtherDatabases->setObjectName(QStringLiteral("BrowseOtherDatabases"));
  NewDatabase = new QPushButton(QStringLiteral("&Create New Database"), this);
  NewDatabase->setObjectName(QStringLiteral("NewDatabase"));
  // No button becomes the default when it takes focus, so Enter does not press whichever button
  // was focused last.
  for (QPushButton* b : {Cancel, BrowseOtherDatabases, NewDatabase}) b->setAutoDefault(false);
  connect(Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(BrowseOtherDatabases, &QPushButton::clicked, this, [this] { BrowseOtherDatabasesClick(); });
  connect(NewDatabase, &QPushButton::clicked, this, [this] { NewDatabaseClick(); });
  ShowAtStartup = new QCheckBox(QStringLiteral("Show this Dialog at each Startup"), this);
  ShowAtStartup->setObjectName(QStringLiteral("ShowAtStartup"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BrowseOtherDatabases);
  buttons->addWidget(NewDatabase);
  buttons->addStretch();
  buttons->addWidget(Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PromptLabel);
  layout->addWidget(RecentGroup, 1);
  layout->addLayout(buttons);
  layout->addWidget(ShowAtStartup);
  resize(520, 340);
  // The list and the checkbox are filled from the preferences once, at construction.
  FormCreate();
}

void TCorvalinWelcome::FormCreate() {
  RecentFiles->clear();
  entryOfLine_.clear();
  // Empty history slots are skipped, so list rows and history indexes can differ, and entryOfLine_
  // keeps the index for each row. With slots 0 "a", 1 empty and 2 "b", rows 0 and 1 map to indexes
  // 0 and 2.
  for (int i = 0; i < kReopenEntries; ++i) {
    const QString& entry = state_.prefs.reopenHistory[i];
    if (entry.isEmpty()) continue;
    RecentFiles->addItem(entry);
    entryOfLine_ << i;
  }
  // Only RecentFilesClick sets chosenIndex to a chosen entry. Other results leave it at 0.
  chosenIndex = 0;
  // No row starts current or selected, so nothing is chosen until the user picks an entry.
  RecentFiles->setCurrentRow(-1);
  RecentFiles->clearSelection();
  ShowAtStartup->setChecked(state_.prefs.showWelcomeScreen);
}

// Each button handler calls this before done, so the checkbox state reaches the preferences on
// every button exit.
void TCorvalinWelcome::SaveShowAtStartup() { state_.prefs.showWelcomeScreen = ShowAtStartup->isChecked(); }

void TCorvalinWelcome::RecentFilesClick(int line) {
  // row() gives -1 for an item that is not in the list. Such rows, and any row beyond the map, are
  // ignored.
  if (line < 0 || line >= entryOfLine_.size()) return;
  SaveShowAtStartup();
  chosenIndex = entryOfLine_[line];
  done(kModalOk);
}

void TCorvalinWelcome::BrowseOtherDatabasesClick() {
  SaveShowAtStartup();
  done(kBrowse);
}

void TCorvalinWelcome::NewDatabaseClick() {
  SaveShowAtStartup();
  done(kNewDatabase);
}

void TCorvalinWelcome::CancelClick() {
  SaveShowAtStartup();
  done(kModalCancel);
}

// Escape and the window's close button end the dialog here with kModalCancel. Unlike CancelClick,
// this path does not save the checkbox state.
void TCorvalinWelcome::reject() { done(kModalCancel); }

// ---- TAboutBox ----

namespace {

QLabel* LinkLabel(QWidget* parent, const char* name, const QString& caption, const QString& address) {
  // Caption and address are HTML-escaped. The address serves as both the link target and the
  // visible text.
  auto* label = new QLabel(QStringLiteral("%1<a href=\"%2\">%2</a>").arg(caption.toHtmlEscaped(), address.toHtmlEscaped()),
                           parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // Qt does not open the link itself. The caller connects linkActivated instead.
  label->setOpenExternalLinks(false);
  return label;
}

}  // namespace

// inactivityMs is held by reference, so the resets in the key and mouse handlers write the
// caller's counter.
TAboutBox::TAboutBox(DesktopServices& services, RegistryStore& registry, uint32_t& inactivityMs, QWidget* parent)
    : QDialog(parent), services_(services), registry_(registry), inactivityMs_(inactivityMs) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));
  setModal(true);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  Picture = new QLabel(this);
  Picture->setObjectName(QStringLiteral("ProgramIcon"));
  QIcon icon = QApplication::windowIcon();
  // When the application has no window icon, a standard style icon is used, so the picture still
  // gets an image.
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
  Picture->setPixmap(icon.pixmap(48, 48));
  Picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  ProductName = new QLabel(QStringLiteral("Corvalin Desktop"), this);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  QFont big = ProductName->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  ProductName->setFont(big);
  Version = new QLabel(QStringLiteral("v4.00 Build 5"), this);
  Version->setObjectName(QStringLiteral("Version"));
  auto* contact = new QLabel(QStringLiteral("Brevik Software\nQuestions and support: support@breviksoftware.com"), this);
  contact->setObjectName(QStringLiteral("Contact"));
  const QString site = MakerWebSite();
  Website = LinkLabel(this, "Website", QStringLiteral("Web Site: "), site);
  Gallery = LinkLabel(this, "Gallery", QStringLiteral("Download Free Applets: "), site + QStringLiteral("/gallery.html"));
  // Both click handlers ignore the link target. They call OpenWebPage with an empty path or
  // "/gallery.html" instead.
  connect(Website, &QLabel::linkActivated, this, [this] { WebsiteClick(); });
  connect(Gallery, &QLabel::linkActivated, this, [this] { GalleryClick(); });

  auto* packages = new QGroupBox(QStringLiteral("Installed Packages"), this);
  packages->setObjectName(QStringLiteral("PackagesGroup"));
  PackagesList = new QListWidget(packages);
  PackagesList->setObjectName(QStringLiteral("PackagesList"));
  auto* packagesLayout = new QVBoxLayout(packages);
  packagesLayout->addWidget(PackagesList);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  // OK is the default button and ends the dialog with kModalOk.
  connect(OKButton, &QPushButton::clicked, this, [this] { done(kModalOk); });

  auto* text = new QVBoxLayout;
  text->addWidget(ProductName);
  text->addWidget(Version);
  text->addSpacing(6);
  text->addWidget(contact);
  text->addWidget(Website);
  text->addWidget(Gallery);
  auto* top = new QHBoxLayout;
  top->addWidget(Picture);
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(packages, 1);
  layout->addLayout(buttons);
  resize(420, 380);
}

void TAboutBox::ListInstalledPackages() {
  PackagesList->clear();
  // A missing key is created so that later reads find it. If the key neither exists nor can be
  // created, the list stays empty.
  if (!registry_.KeyExists(kInstalledPackagesKey) && !registry_.CreateKey(kInstalledPackagesKey)) return;
  for (const std::string& name : registry_.ValueNames(kInstalledPackagesKey)) {
    std::string version;
    registry_.ReadString(kInstalledPackagesKey, name, version);
    // Names and versions are Windows-1252 bytes and are converted for display. Each line reads
    // "name version".
    PackagesList->addItem(QStringLiteral("%1 %2").arg(FromCp1252(name), FromCp1252(version)));
  }
}

void TAboutBox::WebsiteClick() { OpenWebPage(services_, QString()); }
void TAboutBox::GalleryClick() { OpenWebPage(services_, QStringLiteral("/gallery.html")); }

void TAboutBox::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The list is rebuilt whenever the dialog becomes the active window, so packages installed while
  // another window was in front appear on return. Clearing the list first keeps lines from
  // doubling.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) ListInstalledPackages();
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The list is also refilled each time the dialog is shown.
  ListInstalledPackages();
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  // Any key or mouse press in the dialog resets the shared inactivity counter before normal
  // handling.
  inactivityMs_ = 0;
  QDialog::keyPressEvent(event);
}

void TAboutBox::mousePressEvent(QMouseEvent* event) {
  inactivityMs_ = 0;
  QDialog::mousePressEvent(event);
}

}  // namespace corvalin
