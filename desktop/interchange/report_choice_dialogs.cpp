/*
 * Builds and runs four dialogs: the report field choice, the report results window, the delete
 * scope choice and the print layout choice. Each Run...Dialog function makes its dialog on the
 * stack with the list view as parent, runs it through the services' dialog runner, and copies the
 * answer out only on kModalOk. TChoiceDialog gives both radio dialogs their group, OK and Cancel,
 * and its subclasses override OKButtonClick to store or check the choice. ReportChoiceDialogs
 * stands in as neighbours.design while it lives and passes the design members it does not handle
 * to the seam it replaced.
 */
#include "report_choice_dialogs.h"

#include <QButtonGroup>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>

#include "db_info.h"
#include "desktop_state.h"
#include "dialog_buttons.h"
#include "dialog_rows.h"
#include "main_window.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

// Shown when OK or a double click meets a field of another type, or when no row is selected.
const char kReportTypesMessage[] =
    "Can only run reports on the following field types:\nInteger, Float, Checkbox, Time, Date, and Calculated.";

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

}  // namespace

bool IsReportFieldType(int type) {
  return type == kFieldInteger || type == kFieldFloat || type == kFieldCheckBox || type == kFieldDate ||
         type == kFieldTime || type == kFieldCalculated;
}

// ---- Run Report ----

TSelectReportFieldForm::TSelectReportFieldForm(DesktopServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("TSelectReportFieldForm"));
  setWindowTitle(QStringLiteral("Run Report"));
  FieldsList = new QListWidget(this);
  FieldsList->setObjectName(QStringLiteral("FieldsList"));
  OKButton = Button(this, "OKButton", QStringLiteral("&OK"));
  CancelButton = Button(this, "CancelButton", QStringLiteral("C&ancel"));
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &TSelectReportFieldForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TSelectReportFieldForm::CancelButtonClick);
  connect(FieldsList, &QListWidget::itemDoubleClicked, this, &TSelectReportFieldForm::OKButtonClick);
  auto* label = new QLabel(QStringLiteral("Select Field to Report:"), this);
  label->setBuddy(FieldsList);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(FieldsList, 1);
  layout->addWidget(DialogButtonRow(this, OKButton, CancelButton));
  resize(300, 380);
}

// types_ keeps each row's field type, so OKButtonClick can check the selection without the
// DbInfoRecord.
void TSelectReportFieldForm::FillFieldList(const DbInfoRecord& info) {
  FieldsList->clear();
  for (int j = 0; j < kFieldCount; ++j) {
    const FieldDefinition& f = info.fields[j];
    types_[j] = f.type;
    FieldsList->addItem(FromCp1252Field(f.name));
  }
  FieldsList->setCurrentRow(0);
}

// -1 when no row is current.
int TSelectReportFieldForm::SelectedField() const { return FieldsList->currentRow(); }

void TSelectReportFieldForm::OKButtonClick() {
  const int field = SelectedField();
  // The range test keeps the -1 of an empty selection from indexing types_.
  if (field >= 0 && field < kFieldCount && IsReportFieldType(types_[field])) {
    done(kModalOk);
    return;
  }
  // The dialog is not closed, so another field can be chosen.
  services_.messages->Show(QLatin1String(kReportTypesMessage), QStringLiteral("ERROR"), DesktopIcon::Warning,
                           DesktopButtons::Ok);
}

// ---- Report Results ----

TReportResultsForm::TReportResultsForm(DesktopServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("TReportResultsForm"));
  setWindowTitle(QStringLiteral("Report Results"));
  ResultsForFieldLabel = new QLabel(this);
  ResultsForFieldLabel->setObjectName(QStringLiteral("ResultsForFieldLabel"));
  Results = new QPlainTextEdit(this);
  Results->setObjectName(QStringLiteral("Results"));
  Results->setReadOnly(true);
  // Unwrapped fixed-pitch text, so the columns of the report lines stay aligned.
  Results->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont courier(QStringLiteral("Courier"));
  courier.setStyleHint(QFont::TypeWriter);
  courier.setFixedPitch(true);
  Results->setFont(courier);
  OKButton = Button(this, "OKButton", QStringLiteral("&OK"));
  ExportButton = Button(this, "ExportButton", QStringLiteral("&Export"));
  NewReportButton = Button(this, "NewReportButton", QStringLiteral("&New Report"));
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &TReportResultsForm::OKButtonClick);
  connect(ExportButton, &QPushButton::clicked, this, &TReportResultsForm::ExportButtonClick);
  connect(NewReportButton, &QPushButton::clicked, this, &TReportResultsForm::NewReportButtonClick);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(NewReportButton);
  buttons->addStretch();
  buttons->addWidget(ExportButton);
  buttons->addWidget(OKButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ResultsForFieldLabel);
  layout->addWidget(Results, 1);
  layout->addLayout(buttons);
  resize(460, 320);
}

void TReportResultsForm::Show(const QString& label, const QString& results) {
  ResultsForFieldLabel->setText(label);
  Results->setPlainText(results);
}

void TReportResultsForm::ExportButtonClick() {
  const QString path = services_.files->SaveFile(this, QStringLiteral("Export Report Results"),
                                                 QStringLiteral("Report.TXT"),
                                                 QLatin1String(TDatabaseListView::kTextFileFilter),
                                                 QStringLiteral("TXT"));
  if (path.isEmpty()) return;
  QString text = Results->toPlainText();
  // A final newline is added only when it is missing: "a\nb" is written as "a\nb\n", and an empty
  // result as an empty file.
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  // The text is converted to Windows-1252 bytes before it is written.
  const QByteArray bytes = QByteArray::fromStdString(ToCp1252(text));
  // On failure the message is shown and the results window stays open.
  if (!WriteFileWhole(path, bytes)) {
    services_.messages->Show(QStringLiteral("ERROR: Could not write %1").arg(path), QStringLiteral("ERROR"),
                             DesktopIcon::Warning, DesktopButtons::Ok);
  }
}

// ---- The choice dialogs ----

TChoiceDialog::TChoiceDialog(const QString& objectName, const QString& caption, const QString& groupName,
                             const QString& groupCaption, const QStringList& choices, QWidget* parent,
                             int minimumWidth)
    : QDialog(parent) {
  setObjectName(objectName);
  setWindowTitle(caption);
  // RadioGroupBox builds the radios and sets group_, which Choice and SetChoice use afterwards.
  QGroupBox* box = RadioGroupBox(this, groupName, groupCaption, choices, &group_);
  OKButton = Button(this, "OKButton", QStringLiteral("&OK"));
  CancelButton = Button(this, "CancelButton", QStringLiteral("C&ancel"));
  OKButton->setDefault(true);
  // The click calls OKButtonClick through the object, so a subclass's override is the one that
  // runs.
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &TChoiceDialog::CancelButtonClick);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addWidget(DialogButtonRow(this, OKButton, CancelButton));
  // The size hint widened to minimumWidth: a hint of 300 by 120 with the default 360 gives a fixed
  // 360 by 120.
  setFixedSize(sizeHint().expandedTo(QSize(minimumWidth, 0)));
}

// -1 while no radio is checked.
int TChoiceDialog::Choice() const { return group_->checkedId(); }

void TChoiceDialog::SetChoice(int choice) {
  // A choice number with no radio is ignored.
  if (QAbstractButton* b = group_->button(choice)) b->setChecked(true);
}

TDeleteRecords::TDeleteRecords(int& scope, QWidget* parent)
    : TChoiceDialog(QStringLiteral("TDeleteRecords"), QStringLiteral("Delete Records"), QStringLiteral("DeleteScope"),
                    QStringLiteral("Delete which Records?"),
                    {QStringLiteral("Only those Records _Within_ the current Filter Range"),
                     QStringLiteral("Only those Records _Outside_ of the current Filter Range"),
                     QStringLiteral("All Records")},
                    parent),
      scope_(scope) {
  MakeCancelDefault(OKButton, CancelButton);  // Return keeps the records
  // The keys press what is drawn: Tab goes from the choices to Cancel first, then to OK, and a button with
  // the focus is the default while it has it (drawn with the default frame, which leaves Cancel), so that
  // Return and Space press the one button drawn as the one they press. Away from OK, Cancel is the default
  // again.
  OKButton->setAutoDefault(true);
  CancelButton->setAutoDefault(true);
  // The last radio leads to Cancel and then to OK; this needs a non-empty group, and the three
  // choices here supply one.
  const QList<QAbstractButton*> choices = group_->buttons();
  setTabOrder(choices.last(), CancelButton);
  setTabOrder(CancelButton, OKButton);
}

void TDeleteRecords::OKButtonClick() {
  // The chosen scope is written through the reference before the dialog closes; Cancel leaves the
  // stored value as it was.
  scope_ = Choice();
  done(kModalOk);
}

TPrintOutputFormat::TPrintOutputFormat(QWidget* parent)
    : TChoiceDialog(QStringLiteral("TPrintOutputFormat"), QStringLiteral("Printing Output Format"),
                    QStringLiteral("SelectOutputFormat"), QStringLiteral("Select Output Format"),
                    {QStringLiteral("Record View Format (Vertical Rows, following links)"),
                     QStringLiteral("List View Format (Horizontal Columns)")},
                    parent) {
  // The layout is chosen each time: the group starts with neither, and OK is offered once one is chosen
  // (OK without a layout would print nothing).
  group_->setExclusive(false);
  // An exclusive group will not uncheck its checked radio, so exclusivity is switched off just
  // long enough to clear the first one.
  group_->button(0)->setChecked(false);
  group_->setExclusive(true);
  OKButton->setEnabled(false);
  // Any toggle re-enables OK exactly when some radio is checked.
  connect(group_, &QButtonGroup::idToggled, this, [this] { OKButton->setEnabled(Choice() >= 0); });
}

void TPrintOutputFormat::OKButtonClick() {
  if (Choice() < 0) return;  // nothing to print yet: the dialog stays open
  done(kModalOk);
}

// ---- Running them ----

int RunSelectReportFieldDialog(TDatabaseListView& main, const DbInfoRecord& info, int& field) {
  TSelectReportFieldForm form(main.Services(), &main);
  form.FillFieldList(info);
  const int result = main.Services().dialogs->Run(form);
  // The field is written only on OK, and OK closes only for a field of a report type.
  if (result == kModalOk) field = form.SelectedField();
  return result;
}

int RunReportResultsDialog(TDatabaseListView& main, const QString& label, const QString& results) {
  TReportResultsForm form(main.Services(), &main);
  form.Show(label, results);
  return main.Services().dialogs->Run(form);
}

int RunDeleteRecordsDialog(TDatabaseListView& main, int& scope) {
  // The dialog writes the program-wide scope itself; the caller's scope is updated from it only on
  // OK.
  TDeleteRecords form(main.State().deleteScope, &main);
  const int result = main.Services().dialogs->Run(form);
  if (result == kModalOk) scope = main.State().deleteScope;
  return result;
}

int RunPrintOutputFormatDialog(TDatabaseListView& main, int& format) {
  TPrintOutputFormat form(&main);
  const int result = main.Services().dialogs->Run(form);
  // 0 for the record view, 1 for the list view.
  if (result == kModalOk) format = form.Choice();
  return result;
}

// The seam in place is kept as previous_ before this object takes its place.
ReportChoiceDialogs::ReportChoiceDialogs(DesktopNeighbours& neighbours)
    : neighbours_(neighbours), previous_(neighbours.design) {
  neighbours.design = this;
}

ReportChoiceDialogs::~ReportChoiceDialogs() {
  // The seam is given back only if it still points here, so a seam installed after this one is not
  // overwritten.
  if (neighbours_.design == this) neighbours_.design = previous_;
}

}  // namespace corvalin
