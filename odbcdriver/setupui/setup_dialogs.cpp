// The set-up and password dialogs.
#include "setup_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvalin::odbc {

// Puts the driver's set-up screens on Qt: the service methods wrap the standard folder and file
// choosers and a critical message box, and the two dialogs reach those choosers only through the
// SetupDialogServices object they are given. The data source dialog is seeded with SetValues and
// shown with Run. Its Browse buttons write the chosen paths back into the edits, and its OK checks
// the name, the path and the file in that order before it copies the edits into values_ and
// accepts. The password dialog's Ask clears its edit on every call and hands back the typed text
// only when OK closes it.
QString QtSetupDialogServices::ChooseFolder(QWidget* owner, const QString& title, const QString& start) {
  return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}

// A given file name wins over the folder as the chooser's starting point; an empty result means
// the user cancelled.
QString QtSetupDialogServices::ChooseFile(QWidget* owner, const QString& title, const QString& fileName,
                                          const QString& folder, const QStringList& filters) {
  QFileDialog dialog(owner, title);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(filters);
  // QStringList::value gives an empty string for an empty list, so no filter list still works.
  dialog.selectNameFilter(filters.value(0));
  if (!fileName.isEmpty()) {
    dialog.selectFile(fileName);
  } else if (!folder.isEmpty()) {
    dialog.setDirectory(folder);
  }
  // Callers treat the empty string as "keep the edit as it is".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

void QtSetupDialogServices::ShowError(QWidget* owner, const QString& text) {
  QMessageBox::critical(owner, QString::fromLatin1(kErrorCaption), text);
}

namespace {

// Each button gets an object name built from its id (id 3 gives "button3"), so it can be looked up
// with findChild.
QPushButton* MakeButton(QWidget* parent, int id, const char* text) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QStringLiteral("button%1").arg(id));
  return button;
}

// The dialog's OK (control 1, the default button) and Cancel (control 2, which rejects) at the right of a
// row; the caller connects OK.
QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton** ok) {
  *ok = MakeButton(dialog, 1, "OK");
  // Only Cancel is wired here because the two dialogs close differently on OK: the setup dialog
  // validates first, the password dialog accepts at once.
  QPushButton* cancel = MakeButton(dialog, 2, "Cancel");
  (*ok)->setDefault(true);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(*ok);
  buttons->addWidget(cancel);
  return buttons;
}

}  // namespace

// An empty validName_ makes OKClick refuse every name.
DataSourceSetupDialog::DataSourceSetupDialog(SetupDialogServices& services,
                                             std::function<bool(const QString&)> validName, QWidget* parent)
    : QDialog(parent), services_(services), validName_(std::move(validName)) {
  setObjectName(QStringLiteral("DataSourceSetupDialog"));
  setAttribute(Qt::WA_QuitOnClose, false);  // closing it never ends the host's event loop
  setWindowTitle(QString::fromLatin1(kSetupCaption));

  auto* grid = new QGridLayout;
  // Rows 0 to 4 hold the five edits; setMaxLength stops typing past each limit.
  nameEdit_ = AddEdit(grid, 0, 1000, "Data Source &Name:", kNameLimit);
  descriptionEdit_ = AddEdit(grid, 1, 1001, "&Description:", kDescriptionLimit);
  pathEdit_ = AddEdit(grid, 2, 1004, "Default &Path:", kPathLimit);
  fileEdit_ = AddEdit(grid, 3, 1005, "Default &File:", kFileLimit);
  passwordEdit_ = AddEdit(grid, 4, 1006, "Database password:", kPasswordLimit);
  passwordEdit_->setEchoMode(QLineEdit::Password);
  auto* note = new QLabel(QStringLiteral("Kept only in your own data source file, readable by you alone."), this);
  note->setObjectName(QStringLiteral("passwordNote"));
  note->setWordWrap(true);
  // The note sits in row 5, spanning columns 1 and 2 under the password edit.
  grid->addWidget(note, 5, 1, 1, 2);

  QPushButton* browsePath = MakeButton(this, 3, "&Browse...");
  QPushButton* browseFile = MakeButton(this, 4, "B&rowse...");
  grid->addWidget(browsePath, 2, 2);
  grid->addWidget(browseFile, 3, 2);
  // Column 1 stretches, so extra width goes to the edits rather than the captions or the Browse
  // buttons.
  grid->setColumnStretch(1, 1);
  connect(browsePath, &QPushButton::clicked, this, [this] { BrowsePathClick(); });
  connect(browseFile, &QPushButton::clicked, this, [this] { BrowseFileClick(); });

  QPushButton* ok = nullptr;
  QHBoxLayout* buttons = OkCancelRow(this, &ok);
  connect(ok, &QPushButton::clicked, this, [this] { OKClick(); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  setMinimumWidth(540);
}

QLineEdit* DataSourceSetupDialog::AddEdit(QGridLayout* grid, int row, int id, const char* label, int limit) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QStringLiteral("edit%1").arg(id));
  edit->setMaxLength(limit);
  auto* caption = new QLabel(QString::fromLatin1(label), this);
  caption->setObjectName(QStringLiteral("label%1").arg(id));
  // The buddy makes the caption's & mnemonic move focus to the edit.
  caption->setBuddy(edit);
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

void DataSourceSetupDialog::SetValues(const SetupValues& values) {
  // OKClick overwrites only the five fields shown here, so values_ must be seeded with the full
  // set first.
  values_ = values;
  nameEdit_->setText(values.dsn);
  descriptionEdit_->setText(values.description);
  pathEdit_->setText(values.defaultPath);
  fileEdit_->setText(values.defaultFile);
  passwordEdit_->setText(values.password);
}

bool DataSourceSetupDialog::Run() { return exec() == QDialog::Accepted; }

void DataSourceSetupDialog::BrowsePathClick() {
  // The chooser starts at the folder without one trailing separator (a lone "/" stays the root).
  QString start = pathEdit_->text();
  // For example "C:\Data\" becomes "C:\Data" and "/data/" becomes "/data", while "/" keeps its
  // size of 1 and stays.
  if (start.size() > 1 && (start.endsWith(QLatin1Char('\\')) || start.endsWith(QLatin1Char('/')))) {
    start.chop(1);
  }
  const QString chosen = services_.ChooseFolder(this, QString::fromLatin1(kChooseFolderTitle), start);
  // Qt returns forward slashes, so the path is shown in the platform's own separators.
  if (!chosen.isEmpty()) pathEdit_->setText(QDir::toNativeSeparators(chosen));
}

void DataSourceSetupDialog::BrowseFileClick() {
  const QStringList filters = {QStringLiteral("Corvalin Files (*.pdb *.cvl *.PDB *.CVL)"),
                               QStringLiteral("All Files (*)")};
  const QString file = fileEdit_->text();
  // The folder is passed only when there is no file, since ChooseFile would ignore it otherwise.
  const QString chosen = services_.ChooseFile(this, QString::fromLatin1(kChooseFileTitle), file,
                                              file.isEmpty() ? pathEdit_->text() : QString(), filters);
  if (!chosen.isEmpty()) fileEdit_->setText(QDir::toNativeSeparators(chosen));
}

void DataSourceSetupDialog::OKClick() {
  const QString name = nameEdit_->text();
  // The first failing check shows its message and leaves the dialog open with values_ unchanged.
  if (!validName_ || !validName_(name)) {
    services_.ShowError(this, QString::fromLatin1(kInvalidNameMessage));
    return;
  }
  const QString path = pathEdit_->text();
  // An empty path is allowed; a given one must be an existing folder.
  if (!path.isEmpty() && !QFileInfo(path).isDir()) {
    services_.ShowError(this, QString::fromLatin1(kInvalidPathMessage));
    return;
  }
  // A bare file name passes; one with a folder part must name an existing file.
  const QString file = fileEdit_->text();
  // For example "sales.pdb" passes unchecked, while "data/sales.pdb" or "C:sales.pdb" must exist
  // and must not be a folder.
  if (file.contains(QLatin1Char('\\')) || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char(':'))) {
    const QFileInfo info(file);
    if (!info.exists() || info.isDir()) {
      services_.ShowError(this, QString::fromLatin1(kInvalidFileMessage));
      return;
    }
  }
  // The values are stored only once every check has passed.
  values_.password = passwordEdit_->text();
  values_.dsn = name;
  values_.description = descriptionEdit_->text();
  values_.defaultPath = path;
  values_.defaultFile = file;
  accept();
}

DatabasePasswordDialog::DatabasePasswordDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DatabasePasswordDialog"));
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QString::fromLatin1(kPasswordCaption));
  auto* label = new QLabel(QString::fromLatin1(kPasswordLabel), this);
  label->setObjectName(QStringLiteral("passwordLabel"));
  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setObjectName(QStringLiteral("edit1006"));
  passwordEdit_->setEchoMode(QLineEdit::Password);
  passwordEdit_->setMaxLength(kPasswordLimit);
  label->setBuddy(passwordEdit_);

  QPushButton* ok = nullptr;
  QHBoxLayout* buttons = OkCancelRow(this, &ok);
  // Unlike the setup dialog, OK here accepts without any check, so an empty password is a valid
  // answer.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(passwordEdit_);
  layout->addLayout(buttons);
  setMinimumWidth(360);
}

QString DatabasePasswordDialog::Password() const { return passwordEdit_->text(); }

bool DatabasePasswordDialog::Ask(QString* answer) {
  // Clearing first keeps an earlier answer from showing again. On cancel, `answer` stays
  // untouched, and a null `answer` only skips the copy.
  passwordEdit_->clear();
  if (exec() != QDialog::Accepted) return false;
  if (answer) *answer = Password();
  return true;
}

}  // namespace corvalin::odbc
