/*
 * Builds four of the designer's modal dialogs in code: the form chooser, the copy dialog, the
 * preferences and the welcome dialog. Each constructor lays out its widgets under fixed object
 * names and connects the buttons to slots. Those slots end the dialog with a modal code (kModalOk,
 * kModalCancel or, for the chooser's New, kModalThird), which the caller reads to learn the
 * answer. The copy dialog keeps the name and path of another database, read from its header once
 * the file passes JudgeDatabaseFile. The preferences and welcome dialogs read and write their
 * settings through RegistryStore under fixed keys.
 */
#include "designer_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>

#include "desktop_services.h"
#include "dialog_buttons.h"
#include "file_checks.h"
#include "forms_form.h"
#include "handheld_user_dialogs.h"
#include "pdb_file.h"
#include "registry_store.h"
#include "cp1252_text.h"

#undef slots
#include "forms_file.h"

namespace corvalin {
namespace designer {

namespace {

// The object name is what a lookup of children by name (findChild) matches, so each button can be
// found without a member pointer.
QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// The dialog's closing buttons below `layout`: OK ("&OK", the default button) and, when `cancel` is
// given, Cancel ("&Cancel").
void AddOkCancelRow(QDialog* dialog, QVBoxLayout* layout, QPushButton** ok, QPushButton** cancel) {
  QDialogButtonBox* box = DialogButtonBox(dialog);
  *ok = AddDialogButton(box, QStringLiteral("OKButton"), QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  // With a null `cancel`, only OK is added, as the welcome dialog asks.
  if (cancel) {
    *cancel = AddDialogButton(box, QStringLiteral("CancelButton"), QStringLiteral("&Cancel"),
                              QDialogButtonBox::RejectRole);
  }
  layout->addWidget(box);
}

void Centre(QDialog& dialog, QWidget& over) {
  const QRect r = over.geometry();
  // Centres the dialog over `over`'s geometry, using integer halves: over at 100,50 sized 1024x740
  // and a dialog of 364x370 give 100+330=430, 50+185=235. A dialog larger than `over` gets a
  // negative offset and starts left of or above it.
  dialog.move(r.x() + (r.width() - dialog.width()) / 2, r.y() + (r.height() - dialog.height()) / 2);
}

bool PositiveNumber(const QString& text) {
  bool ok = false;
  // The text is trimmed first, so " 12 " counts as positive; "0", "-3", "1.5", "abc" and an empty
  // text all give false.
  const int value = text.trimmed().toInt(&ok);
  return ok && value > 0;
}

}  // namespace

// ---- TSelectForm ----

TSelectForm::TSelectForm(TFormsForm& main) : QDialog(&main) {
  setObjectName(QStringLiteral("SelectForm"));
  setWindowTitle(QStringLiteral("Select A Form"));
  resize(364, 370);
  auto* layout = new QVBoxLayout(this);
  FormsList = new QListWidget(this);
  FormsList->setObjectName(QStringLiteral("FormsList"));
  layout->addWidget(FormsList, 1);
  auto* buttons = new QHBoxLayout;
  OKButton = Button(this, "OKButton", QStringLiteral("&OK"));
  OKButton->setDefault(true);
  CancelButton = Button(this, "CancelButton", QStringLiteral("&Cancel"));
  NewButton = Button(this, "NewButton", QStringLiteral("&New"));
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  buttons->addStretch(1);
  buttons->addWidget(NewButton);
  layout->addLayout(buttons);
  const FormPDB& forms = *main.Program().forms;
  if (forms.IsLoaded()) {
    for (int n = 0; n < forms.GetFormCount(); ++n) {
      const FormRecord* form = forms.GetForm(n);
      // A missing record still gets an empty row, so each row number stays equal to the index of
      // its form, which OKClick hands back as the choice.
      FormsList->addItem(form ? FromCp1252Field(form->formName) : QString());
    }
  }
  connect(OKButton, &QPushButton::clicked, this, &TSelectForm::OKClick);
  // A double-click chooses the row just as OK does.
  connect(FormsList, &QListWidget::itemDoubleClicked, this, &TSelectForm::OKClick);
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(kModalCancel); });
  connect(NewButton, &QPushButton::clicked, this, &TSelectForm::NewClick);
  Centre(*this, main);
}

void TSelectForm::OKClick() {
  // With no current row, `chosen_` becomes -1.
  chosen_ = FormsList->currentRow();
  done(kModalOk);
}

// The third result code lets the caller tell New apart from both OK and Cancel.
void TSelectForm::NewClick() { done(kModalThird); }

// ---- TCopyNameForm ----

TCopyNameForm::TCopyNameForm(TFormsForm& main) : QDialog(&main), main_(main) {
  setObjectName(QStringLiteral("CopyNameForm"));
  setWindowTitle(QStringLiteral("Copy Form"));
  resize(286, 263);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Select Database"), this);
  group->setObjectName(QStringLiteral("SelectDBGroup"));
  SelectDB = new QButtonGroup(group);
  auto* box = new QVBoxLayout(group);
  auto* current = new QRadioButton(QStringLiteral("Current Database"), group);
  auto* other = new QRadioButton(QStringLiteral("Other Database"), group);
  current->setChecked(true);
  SelectDB->addButton(current, 0);
  // OtherDatabase() depends on these ids: 1 means another database, 0 the current one.
  SelectDB->addButton(other, 1);
  box->addWidget(current);
  box->addWidget(other);
  auto* row = new QHBoxLayout;
  SelectButton = Button(group, "SelectButton", QStringLiteral("Select"));
  DatabaseLabel = new QLabel(QStringLiteral("Select Database"), group);
  DatabaseLabel->setObjectName(QStringLiteral("DatabaseLabel"));
  row->addWidget(SelectButton);
  row->addWidget(DatabaseLabel, 1);
  box->addLayout(row);
  // The picker button and the database's name are hidden until "Other Database" is chosen;
  // SelectDBClick shows them.
  SelectButton->hide();
  DatabaseLabel->hide();
  layout->addWidget(group);
  auto* prompt = new QLabel(QStringLiteral("Enter a name for the copy of this Form:"), this);
  QFont bold = prompt->font();
  bold.setBold(true);
  prompt->setFont(bold);
  prompt->setWordWrap(true);
  layout->addWidget(prompt);
  FormName = new QLineEdit(QStringLiteral("New Form"), this);
  FormName->setObjectName(QStringLiteral("FormName"));
  // The name field cannot grow past kFormNameLength characters.
  FormName->setMaxLength(kFormNameLength);
  layout->addWidget(FormName);
  layout->addStretch(1);
  AddOkCancelRow(this, layout, &OKButton, &CancelButton);
  connect(SelectDB, &QButtonGroup::idClicked, this, &TCopyNameForm::SelectDBClick);
  connect(SelectButton, &QPushButton::clicked, this, &TCopyNameForm::SelectClick);
  connect(OKButton, &QPushButton::clicked, this, &TCopyNameForm::OKClick);
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(kModalCancel); });
  Centre(*this, main);
}

bool TCopyNameForm::OtherDatabase() const { return SelectDB->checkedId() == 1; }

void TCopyNameForm::SelectDBClick() {
  SelectButton->setVisible(OtherDatabase());
  DatabaseLabel->setVisible(OtherDatabase());
}

void TCopyNameForm::SelectClick() {
  FormsProgram& program = main_.Program();
  // When the picker is not ended by OK, or ends with no row chosen, nothing changes: a database
  // chosen before stays chosen.
  if (ChooseDatabaseFile(this, main_.Services(), program.shared) != kModalOk || program.shared.selectedFileRow == -1)
    return;
  const QString path = program.shared.selectedFilePath;
  // The file is judged as every reader judges it; one that is no sound database is refused, named.
  const std::string local = QFile::encodeName(path).toStdString();
  const DatabaseFileJudgement judged = JudgeDatabaseFile(local);
  if (!judged.cause.empty()) {
    main_.Services().messages->Show(QString::fromLocal8Bit(FileRefusalText("The database", local, judged.cause)),
                                    QStringLiteral("Error"), DesktopIcon::Error, DesktopButtons::Ok);
    return;
  }
  const PdbHeader& header = judged.header;
  // strnlen bounds the header's name by its field size, so a name that fills the whole field
  // without a terminator is still read correctly.
  name_.assign(header.name, strnlen(header.name, sizeof header.name));
  path_ = path;
  DatabaseLabel->setText(FromCp1252(name_));
}

void TCopyNameForm::OKClick() {
  // OK is refused while "Other Database" is chosen and no database has been picked: the dialog
  // shows the error and stays open.
  if (OtherDatabase() && path_.isEmpty()) {
    main_.Services().messages->Show(QStringLiteral("You must first select a database"), QStringLiteral("Error"),
                                    DesktopIcon::Error, DesktopButtons::Ok);
    return;
  }
  done(kModalOk);
}

// ---- TPreferencesForm ----

TPreferencesForm::TPreferencesForm(DesktopServices&, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PreferencesForm"));
  setWindowTitle(QStringLiteral("Corvalin Forms Designer Preferences"));
  resize(567, 352);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Grid Lines Options"), this);
  auto* box = new QVBoxLayout(group);
  ShowGridLines = new QCheckBox(QStringLiteral("Show Grid Lines"), group);
  ShowGridLines->setObjectName(QStringLiteral("ShowGridLines"));
  box->addWidget(ShowGridLines);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Grid Size"), group));
  GridSize = new QLineEdit(group);
  GridSize->setObjectName(QStringLiteral("GridSize"));
  GridSize->setMaximumWidth(80);
  row->addWidget(GridSize);
  row->addStretch(1);
  box->addLayout(row);
  GridSizeNote = new QLabel(QStringLiteral("This is not a positive number: the design windows use a grid size of 5."), group);
  GridSizeNote->setObjectName(QStringLiteral("GridSizeNote"));
  GridSizeNote->setWordWrap(true);
  box->addWidget(GridSizeNote);
  SnapToGrid = new QCheckBox(QStringLiteral("Snap Items To Grid"), group);
  SnapToGrid->setObjectName(QStringLiteral("SnapToGrid"));
  box->addWidget(SnapToGrid);
  layout->addWidget(group);
  layout->addStretch(1);
  AddOkCancelRow(this, layout, &OKButton, &CancelButton);
  // The stored values; a missing "ShowGridLines" shows the grid as the design windows draw it.
  RegistryStore store;
  // The settings are read only when the key can be created; otherwise the boxes stay unchecked and
  // the grid size stays empty, so the note is shown.
  if (store.CreateKey(kFormsGridRegistryKey)) {
    std::string text;
    // The grid is shown when the value is missing or empty; a stored value shows it only if
    // ReadRegistryNumber gives 1 for it.
    const bool shown = !store.ReadString(kFormsGridRegistryKey, "ShowGridLines", text) || text.empty() ||
                       ReadRegistryNumber(kFormsGridRegistryKey, "ShowGridLines", 1) == 1;
    ShowGridLines->setChecked(shown);
    text.clear();
    store.ReadString(kFormsGridRegistryKey, "GridSize", text);
    // An empty stored size shows "5", the size the note names.
    GridSize->setText(text.empty() ? QStringLiteral("5") : FromCp1252(text));
    SnapToGrid->setChecked(ReadRegistryNumber(kFormsGridRegistryKey, "SnapToGrid", 0) == 1);
  }
  // This runs once before the signal is connected, so the note already matches the text loaded
  // from the store.
  GridSizeChange();
  connect(GridSize, &QLineEdit::textChanged, this, &TPreferencesForm::GridSizeChange);
  connect(OKButton, &QPushButton::clicked, this, &TPreferencesForm::SaveSettings);
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(kModalCancel); });
}

void TPreferencesForm::GridSizeChange() { GridSizeNote->setVisible(!PositiveNumber(GridSize->text())); }

void TPreferencesForm::SaveSettings() {
  RegistryStore store;
  store.CreateKey(kFormsGridRegistryKey);
  // The settings are written only when OK is pressed; Cancel writes nothing. The grid size is
  // stored as typed, even when it is not a positive number, because the note only warns.
  store.WriteString(kFormsGridRegistryKey, "ShowGridLines", ShowGridLines->isChecked() ? "1" : "0");
  store.WriteString(kFormsGridRegistryKey, "GridSize", ToCp1252(GridSize->text()));
  store.WriteString(kFormsGridRegistryKey, "SnapToGrid", SnapToGrid->isChecked() ? "1" : "0");
  done(kModalOk);
}

// ---- TEditStart ----

TEditStart::TEditStart(DesktopServices& services, QWidget* parent) : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("EditStart"));
  setWindowTitle(QStringLiteral("Welcome"));
  resize(450, 239);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Choose an Option"), this);
  Option = new QButtonGroup(group);
  auto* box = new QVBoxLayout(group);
  auto* manual = new QRadioButton(QStringLiteral("Edit and Create Forms Manually"), group);
  auto* wizard = new QRadioButton(QStringLiteral("Create new set of forms using Forms Wizard"), group);
  manual->setChecked(true);
  Option->addButton(manual, 0);
  Option->addButton(wizard, 1);
  box->addWidget(manual);
  box->addWidget(wizard);
  layout->addWidget(group);
  DoNotShow = new QCheckBox(QStringLiteral("Do Not Show This Message Again"), this);
  DoNotShow->setObjectName(QStringLiteral("DoNotShow"));
  layout->addWidget(DoNotShow);
  layout->addStretch(1);
  // Passing nullptr gives the welcome dialog an OK button and no Cancel.
  AddOkCancelRow(this, layout, &OKButton, nullptr);
  connect(OKButton, &QPushButton::clicked, this, &TEditStart::OKClick);
}

// Id 1 is the wizard option and id 0 is manual editing, which starts checked.
bool TEditStart::WizardChosen() const { return Option->checkedId() == 1; }

void TEditStart::OKClick() {
  // With "Do Not Show" checked, the user is first told where the wizard can be found, and then
  // FormsSkipWelcome is stored as "1". OK ends the dialog in both cases.
  if (DoNotShow->isChecked()) {
    services_.messages->Show(QStringLiteral("If you would like to use the Form Wizard in the future, select the Form "
                                            "Menu Bar at the top and choose Form Creation Wizard."),
                             QStringLiteral("Status"), DesktopIcon::Information, DesktopButtons::Ok);
    RegistryStore store;
    store.CreateKey(kFormsRegistryKey);
    store.WriteString(kFormsRegistryKey, "FormsSkipWelcome", "1");
  }
  done(kModalOk);
}

}  // namespace designer
}  // namespace corvalin
