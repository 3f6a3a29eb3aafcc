/*
 * Holds the database properties dialog, the author and general-settings dialogs it opens, and the
 * lookup and launch of the external forms designer. TDBProperties keeps the pointer to the
 * database's DbInfoRecord given by SetDatabase and hands that same record to the dialog behind
 * each button. Most handlers return early while that pointer or the database pointer is unset.
 * TAuthorForm and TGeneralSettingsForm convert between Qt strings and the record's fixed-size
 * CP1252 char arrays through CopyText. When the database is untitled, General Settings and then
 * Fields Setup open by themselves once the dialog is first shown.
 */
#include "database_properties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <cstring>

#include "corvalin_pdb.h"
#include "database_settings.h"
#include "desktop_services.h"
#include "dialog_buttons.h"
#include "field_list_forms.h"
#include "desktop_user_dialogs.h"
#include "main_window.h"
#include "picker_search.h"
#include "registry_store.h"
#include "security.h"
#include "security_settings.h"
#include "cp1252_text.h"
#include "text_limit.h"
#include "view_forms.h"

namespace corvalin {

namespace {

// Zero-fills the whole array, then copies at most size - 1 bytes, so the result always ends in a
// NUL: 50 bytes of text into a 40-byte array keeps 39.
void CopyText(char* out, size_t size, const std::string& text) {
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// ---- TAuthorForm ----

TAuthorForm::TAuthorForm(TDatabaseListView& main, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TAuthorForm"));
  setWindowTitle(QStringLiteral("Database Author and Comments"));
  setFixedSize(420, 300);
  auto* authorLabel = new QLabel(QStringLiteral("Author:"), this);
  authorLabel->setGeometry(12, 10, 396, 18);
  Author = new QLineEdit(this);
  Author->setObjectName(QStringLiteral("Author"));
  Author->setGeometry(12, 30, 396, 26);
  // Matches the left(39) in StoreAuthor, so the visible limit and the stored limit agree.
  Author->setMaxLength(39);
  Author->setFont(main.DisplayFont());
  auto* commentsLabel = new QLabel(QStringLiteral("Comments:"), this);
  commentsLabel->setGeometry(12, 64, 396, 18);
  Comments = new QPlainTextEdit(this);
  Comments->setObjectName(QStringLiteral("Comments"));
  Comments->setGeometry(12, 84, 396, 166);
  Comments->setFont(main.DisplayFont());
  // Same 299 cap that StoreAuthor applies with left(299).
  LimitPlainText(Comments, 299);
  AddOkCancelRow(this, 248, 262);
}

void TAuthorForm::LoadAuthor(const DbInfoRecord& info) {
  // Both arrays are read as CP1252 text into the editors.
  Author->setText(FromCp1252Field(info.author));
  Comments->setPlainText(FromCp1252Field(info.comments));
}

void TAuthorForm::StoreAuthor(DbInfoRecord& info) const {
  // left() caps characters before conversion; CopyText then caps bytes again at the array size
  // less one.
  CopyText(info.author, sizeof info.author, ToCp1252(Author->text().left(39)));
  CopyText(info.comments, sizeof info.comments, ToCp1252(Comments->toPlainText().left(299)));
}

void TAuthorForm::OKButtonClick() { done(kModalOk); }
void TAuthorForm::CancelButtonClick() { done(kModalCancel); }

// ---- TGeneralSettingsForm ----

TGeneralSettingsForm::TGeneralSettingsForm(TDatabaseListView& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TGeneralSettingsForm"));
  setWindowTitle(QStringLiteral("General Settings"));
  setFixedSize(380, 210);
  auto* nameLabel = new QLabel(QStringLiteral("Database Name:"), this);
  nameLabel->setGeometry(12, 14, 120, 26);
  DatabaseName = new QLineEdit(this);
  DatabaseName->setObjectName(QStringLiteral("DatabaseName"));
  DatabaseName->setGeometry(136, 14, 232, 26);
  // The name is also cut to 19 characters when loaded.
  DatabaseName->setMaxLength(19);
  auto* categoryLabel = new QLabel(QStringLiteral("Category:"), this);
  categoryLabel->setGeometry(12, 50, 120, 26);
  CategoryList = new QComboBox(this);
  CategoryList->setObjectName(QStringLiteral("Category"));
  CategoryList->setGeometry(136, 50, 232, 26);
  CategoryList->setMaxVisibleItems(20);
  GlobalFind = new QCheckBox(QStringLiteral("Allow Global Find on Database"), this);
  GlobalFind->setObjectName(QStringLiteral("GlobalFind"));
  GlobalFind->setGeometry(12, 90, 356, 24);
  Backup = new QCheckBox(QStringLiteral("Backup Database each Hotsync"), this);
  Backup->setObjectName(QStringLiteral("Backup"));
  Backup->setGeometry(12, 118, 356, 24);
  AddOkCancelRow(this, 208, 170);
  // activated is emitted only by user choice, so refilling the list through code never opens the
  // category editor.
  connect(CategoryList, qOverload<int>(&QComboBox::activated), this, &TGeneralSettingsForm::CategoryChoose);
}

void TGeneralSettingsForm::LoadSettings(DbInfoRecord& info, const std::string& name, const std::string& path) {
  // Kept so OKButtonClick can write the check boxes and category back into the same record.
  info_ = &info;
  path_ = path;
  DatabaseName->setText(FromCp1252(name).left(19));
  GlobalFind->setChecked(info.globalFind != 0);
  Backup->setChecked(info.backup != 0);
  FillCategories();
}

void TGeneralSettingsForm::FillCategories() {
  // The last line of this list acts as the edit-categories entry, not as a category.
  const std::vector<std::string> lines = ListDatabaseCategories(&path_, false, true, true, true, true, true);
  SaveCategories();
  // Blocks the combo box's signals while its items are replaced and the selection is set.
  const QSignalBlocker block(CategoryList);
  CategoryList->clear();
  for (const std::string& line : lines) CategoryList->addItem(QString::fromStdString(line));
  const QString current = info_ ? FromCp1252Field(info_->category) : QString();
  int index = CategoryList->findText(current);
  // When the record's category is missing, or matches the last (edit) entry, "Unfiled" is chosen;
  // if that too is absent, the index is -1 and nothing is selected.
  if (index < 0 || index == CategoryList->count() - 1) index = CategoryList->findText(QStringLiteral("Unfiled"));
  CategoryList->setCurrentIndex(index);
}

void TGeneralSettingsForm::CategoryChoose(int index) {
  // Only the last entry does anything; picking a real category waits for OK.
  if (index != CategoryList->count() - 1) return;
  RunEditCategories(main_.Services(), this);
  // Refills so edited categories appear; the selection again follows the record, which OK has not
  // changed yet.
  FillCategories();
}

std::string TGeneralSettingsForm::Name() const { return ToCp1252(DatabaseName->text()); }
std::string TGeneralSettingsForm::Category() const { return ToCp1252(CategoryList->currentText()); }

void TGeneralSettingsForm::OKButtonClick() {
  // An empty name is refused, focus returns to the name box and the dialog stays open.
  if (DatabaseName->text().isEmpty()) {
    main_.Services().messages->Show(QStringLiteral("You must first define a database name for this database"),
                                    QStringLiteral("Error"), DesktopIcon::Warning, DesktopButtons::Ok);
    DatabaseName->setFocus();
    return;
  }
  if (info_) {
    info_->globalFind = GlobalFind->isChecked() ? 1 : 0;
    info_->backup = Backup->isChecked() ? 1 : 0;
    // The category is copied only for a real entry; with no selection or the edit entry selected,
    // the record keeps its old category.
    if (CategoryList->currentIndex() >= 0 && CategoryList->currentIndex() < CategoryList->count() - 1)
      CopyText(info_->category, sizeof info_->category, Category());
  }
  done(kModalOk);
}

void TGeneralSettingsForm::CancelButtonClick() { done(kModalCancel); }

// ---- The forms designer ----

QString FormsDesignerProgram(DesktopServices& services) {
  const auto runnable = [](const QString& path) {
    const QFileInfo file(path);
    return !path.isEmpty() && file.isFile() && file.isExecutable();
  };
  RegistryStore store;
  std::string stored;
  store.ReadString(kProductRegistryKey, kFormsCurrentPathValue, stored);
  const QString registered = QString::fromStdString(stored);
  if (runnable(registered)) return registered;
  // Installed, the programs share one folder; built, each has its folder beside this program's.
  const QDir folder = QFileInfo(services.paths->ProgramPath()).absoluteDir();
  for (const QString& place : {QStringLiteral("CVForms"), QStringLiteral("../formsdesigner/CVForms")}) {
    // cleanPath resolves the "..", so the second place becomes a folder beside this program's
    // folder.
    const QString path = QDir::cleanPath(folder.filePath(place));
    if (runnable(path)) return path;
  }
  // A place registered that is gone: its start fails and says so.
  return registered;
}

void StartFormsDesigner(TDatabaseListView& main, DesktopNeighbours& neighbours, QWidget* parent,
                        const QString& databasePath) {
  const QString program = FormsDesignerProgram(main.Services());
  // An empty path means nothing was found or registered: the ad callback runs if one is set,
  // otherwise an information message shows.
  if (program.isEmpty()) {
    if (neighbours.showFormsAd) {
      neighbours.showFormsAd(main, parent);
    } else {
      main.Services().messages->Show(QStringLiteral("Corvalin Forms is not installed on this computer."),
                                     QStringLiteral("INFO"), DesktopIcon::Information, DesktopButtons::Ok);
    }
    return;
  }
  // The program and its one argument go to the launcher as they are: no shell reads them.
  const QString& path = program;
  // The database path is the only argument, and the program's own folder is the working directory;
  // a failed start shows an error.
  if (!main.Services().launcher->Start(path, {databasePath}, QFileInfo(path).absolutePath())) {
    main.Services().messages->Show(QStringLiteral("Could Not Launch Command"), QStringLiteral("Error"),
                                   DesktopIcon::Warning, DesktopButtons::Ok);
  }
}

// ---- TDBProperties ----

TDBProperties::TDBProperties(TDatabaseListView& main, DesktopNeighbours& neighbours, QWidget* parent)
    : QDialog(parent), main_(main), neighbours_(neighbours) {
  setObjectName(QStringLiteral("TDBProperties"));
  setWindowTitle(QStringLiteral("Edit Database Properties"));
  setFixedSize(546, 290);  // four buttons wide enough for "General Settings"
  GeneralSettingsButton = PictureButton(QStringLiteral("GeneralSettingsButton"), QStringLiteral("General Settings"),
                                        QStringLiteral("General settings include DB Name, Backup and Category settings"),
                                        QStyle::SP_FileDialogDetailedView, 0, 0,
                                        &TDBProperties::GeneralSettingsButtonClick);
  FieldsSetupButton = PictureButton(
      QStringLiteral("FieldsSetupButton"), QStringLiteral("Fields Setup"),
      QStringLiteral("This is where you design the fields for this DB, and choose the Quick Search field."),
      QStyle::SP_FileDialogListView, 1, 0, &TDBProperties::FieldsSetupButtonClick);
  FormsButton = PictureButton(QStringLiteral("FormsButton"), QStringLiteral("Forms"),
                              QStringLiteral("Lets you create and edit custom forms.  Note that this requires "
                                             "Corvalin Forms."),
                              QStyle::SP_FileDialogContentsView, 2, 0, &TDBProperties::FormsButtonClick);
  ViewsButton = PictureButton(QStringLiteral("ViewsButton"), QStringLiteral("Views"),
                              QStringLiteral("Define Views of your data, naming a set of Filter, Sort, and Field "
                                             "settings."),
                              QStyle::SP_FileDialogInfoView, 3, 0, &TDBProperties::ViewsButtonClick);
  Alarms = PictureButton(QStringLiteral("Alarms"), QStringLiteral("Alarms"),
                         QStringLiteral("Allow/Disallow Alarms for this DB, and select fields to use for the alarm "
                                        "time."),
                         QStyle::SP_MessageBoxWarning, 0, 1, &TDBProperties::AlarmsClick);
  AuthorButton = PictureButton(QStringLiteral("AuthorButton"), QStringLiteral("Author"),
                               QStringLiteral("View or set the Author information, and any comments for this "
                                              "database."),
                               QStyle::SP_MessageBoxInformation, 1, 1, &TDBProperties::AuthorButtonClick);
  Extras = PictureButton(QStringLiteral("Extras"), QStringLiteral("Extras"),
                         QStringLiteral("Setup the starting mode of this database when opened."),
                         QStyle::SP_ComputerIcon, 2, 1, &TDBProperties::ExtrasClick);
  SecurityButton = PictureButton(QStringLiteral("SecurityButton"), QStringLiteral("Security"),
                                 QStringLiteral("Password protection, encryption, and permission settings for users "
                                                "accessing this DB."),
                                 QStyle::SP_MessageBoxCritical, 3, 1, &TDBProperties::SecurityButtonClick);
  // kIdleHint is the text shown while no button is held down.
  HintLabel = new QLabel(QString::fromLatin1(kIdleHint), this);
  HintLabel->setObjectName(QStringLiteral("HintLabel"));
  HintLabel->setGeometry(12, 192, 522, 44);
  HintLabel->setWordWrap(true);
  HintLabel->setAlignment(Qt::AlignCenter);
  HintLabel->setFrameShape(QFrame::StyledPanel);
  AddOkButton(this, 458, 250);
}

QToolButton* TDBProperties::PictureButton(const QString& name, const QString& caption, const QString& hint, int icon,
                                          int x, int y, void (TDBProperties::*handler)()) {
  auto* b = new QToolButton(this);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolTip(hint);
  // The int icon is cast back to a QStyle standard pixmap, so callers pass QStyle::SP_ values.
  b->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
  b->setIconSize(QSize(32, 32));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // Buttons sit on a 132 by 88 pixel grid from (12, 12); x = 3, y = 1 lands at (408, 100).
  b->setGeometry(12 + x * 132, 12 + y * 88, 126, 80);
  // Pressing shows the button's tooltip in HintLabel and releasing restores the idle text, so each
  // hint shows only while the button is held.
  connect(b, &QToolButton::pressed, this, [this, b] { ButtonPressed(b); });
  connect(b, &QToolButton::released, this, &TDBProperties::ButtonReleased);
  connect(b, &QToolButton::clicked, this, handler);
  return b;
}

void TDBProperties::ButtonPressed(QToolButton* button) { HintLabel->setText(button->toolTip()); }
void TDBProperties::ButtonReleased() { HintLabel->setText(QString::fromLatin1(kIdleHint)); }

void TDBProperties::SetDatabase(DbInfoRecord& info, bool untitled, CorvalinPDB* db) {
  // Pointers only: every sub-dialog edits the caller's record in place.
  info_ = &info;
  untitled_ = untitled;
  db_ = db;
}

void TDBProperties::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Waits for the event loop after showing, so sub-dialogs open over a visible window; activated_
  // keeps this to the first show.
  if (!activated_) QTimer::singleShot(0, this, &TDBProperties::FormActivate);
}

void TDBProperties::FormActivate() {
  activated_ = true;
  if (!untitled_) return;
  // Cleared first so the automatic opening happens once.
  untitled_ = false;
  GeneralSettingsButtonClick();
  FieldsSetupButtonClick();
}

void TDBProperties::NotAvailable(const QString& what) {
  main_.Services().messages->Show(QStringLiteral("%1 is not available in this version.").arg(what),
                                  QStringLiteral("INFO"), DesktopIcon::Information, DesktopButtons::Ok);
}

void TDBProperties::GeneralSettingsButtonClick() {
  if (!info_ || !db_) return;
  // Read before the dialog so a changed name can be detected afterwards.
  const std::string oldName = db_->GetName();
  TGeneralSettingsForm settings(main_, this);
  settings.LoadSettings(*info_, oldName, db_->GetFilePath());
  // On cancel nothing more happens; on OK the settings form has already written its check boxes
  // and category into the record.
  if (main_.Services().dialogs->Run(settings) != kModalOk) return;
  const std::string name = settings.Name();
  if (name != oldName) {
    std::string formsPath;
    // The forms file is looked up under the old name, and the user is asked before it follows the
    // new one, named with "_CVF" appended.
    if (FindDatabaseFormsFile(oldName, db_->GetFilePath(), &formsPath) &&
        main_.Services().messages->Show(QStringLiteral("You have Forms associated with this database.  Would you "
                                                       "like to rename the Forms database as well?"),
                                        QStringLiteral("QUESTION"), DesktopIcon::Question,
                                        DesktopButtons::YesNo) == kAnswerYes) {
      // The database keeps its old name on disk until it is saved: the forms file follows that save.
      NoteFormsRename(db_, formsPath, name + "_CVF", name);
    }
  }
  // The database takes its name from the dialog and its category from the record the dialog
  // updated.
  db_->SetName(name.c_str());
  db_->SetCategory(info_->category);
}

void TDBProperties::FieldsSetupButtonClick() {
  if (!info_) return;
  TEditFieldsForm fields(main_, this);
  fields.SetDatabase(*info_, db_);
  main_.Services().dialogs->Run(fields);
  // The quick-search field is stored however the fields dialog closed.
  fields.StoreQuickSearchField();
}

void TDBProperties::FormsButtonClick() {
  if (!db_) return;
  // decodeName turns the 8-bit file path into a QString using the local file-name encoding.
  StartFormsDesigner(main_, neighbours_, this, QFile::decodeName(db_->GetFilePath()));
}

void TDBProperties::ViewsButtonClick() {
  if (!info_) return;
  TSelectView views(main_, this);
  views.SetDatabase(*info_, db_);
  main_.Services().dialogs->Run(views);
}

void TDBProperties::AlarmsClick() {
  if (!info_) return;
  TAlarmSettings alarms(main_, this);
  alarms.LoadSettings(*info_);
  main_.Services().dialogs->Run(alarms);
  // Alarm settings are written back however the dialog closed.
  alarms.StoreSettings(*info_);
}

void TDBProperties::AuthorButtonClick() {
  if (!info_) return;
  TAuthorForm author(main_, this);
  author.LoadAuthor(*info_);
  // Author and comments change only on OK.
  if (main_.Services().dialogs->Run(author) == kModalOk) author.StoreAuthor(*info_);
}

void TDBProperties::ExtrasClick() {
  if (!info_) return;
  // Without the startup-options callback, the button only reports that the feature is unavailable.
  if (!neighbours_.runStartupOptions) {
    NotAvailable(QStringLiteral("Miscellaneous Extras"));
    return;
  }
  // The options go into the working copy; this dialog's OK puts it into the database, marked changed
  // (ReplaceLayout), and Cancel leaves the database as it was.
  bool changed = false;
  neighbours_.runStartupOptions(main_, this, *info_, &changed);
}

void TDBProperties::SecurityButtonClick() {
  if (!info_) return;
  TSecuritySettings security(main_, this);
  security.LoadSettings(*info_, db_);
  main_.Services().dialogs->Run(security);
  // The encryption mode is written back however the security dialog closed.
  security.StoreEncryptionMode(*info_);
}

void TDBProperties::OKButtonClick() { done(kModalOk); }
void TDBProperties::CancelClick() { done(kModalCancel); }

}  // namespace corvalin
