/*
 * Lets the user pick a field to report on, then shows the report's text, and answers the report
 * members of the design dialogs seam with these two forms. ReportDialogs puts itself into the
 * neighbours' design slot when it is built and keeps the object that was there before; every other
 * seam member is forwarded to that object. Each Run method builds its form on the stack as a child
 * of the list view, fills it, and runs it through the services' dialog runner. The selection
 * form's row number is the field number because FillFieldList adds one row per field, in order.
 */
#include "report_dialogs.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "db_info.h"
#include "desktop_services.h"
#include "main_window.h"
#include "text_codec.h"

namespace corvalin {

namespace {

// The types a report can be run on; OKButtonClick refuses every other type and keeps the dialog
// open.
bool ReportableType(int type) {
  return type == kFieldInteger || type == kFieldFloat || type == kFieldCheckBox || type == kFieldDate ||
         type == kFieldTime || type == kFieldCalculated;
}

// Builds a push button owned by parent, with the given object name and caption.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

}  // namespace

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
  // A double click runs the same check as OK, so a field the report cannot use cannot close the
  // dialog this way either.
  connect(FieldsList, &QListWidget::itemDoubleClicked, this, &TSelectReportFieldForm::OKButtonClick);
  auto* label = new QLabel(QStringLiteral("Select the field to report on:"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(FieldsList, 1);
  layout->addLayout(buttons);
  resize(300, 360);
}

void TSelectReportFieldForm::FillFieldList(const DbInfoRecord& info) {
  FieldsList->clear();
  // One row per field, in field order, so row j is field j; types_ keeps each field's type for
  // OKButtonClick's check.
  for (int j = 0; j < kFieldCount; ++j) {
    const FieldDefinition& f = info.fields[j];
    types_[j] = f.type;
    // strnlen bounds the name to its array, so a name that fills the array with no terminating
    // zero is read only up to the array's end.
    FieldsList->addItem(FromCp1252(std::string(f.name, strnlen(f.name, sizeof f.name))));
  }
  // Preselects the first field, so OK works without a click.
  FieldsList->setCurrentRow(0);
}

int TSelectReportFieldForm::SelectedField() const { return FieldsList->currentRow(); }

void TSelectReportFieldForm::OKButtonClick() {
  const int field = SelectedField();
  // currentRow is -1 when no row is current; the range test keeps types_ from being indexed with
  // it.
  if (field >= 0 && field < kFieldCount && ReportableType(types_[field])) {
    done(kModalOk);
    return;
  }
  services_.messages->Show(QStringLiteral("Can only run reports on the following field types:\nInteger, Float, "
                                          "Checkbox, Time, Date, and Calculated."),
                           QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
}

TReportResultsForm::TReportResultsForm(DesktopServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("TReportResultsForm"));
  setWindowTitle(QStringLiteral("Report Results"));
  ResultsForFieldLabel = new QLabel(this);
  ResultsForFieldLabel->setObjectName(QStringLiteral("ResultsForFieldLabel"));
  Results = new QPlainTextEdit(this);
  Results->setObjectName(QStringLiteral("Results"));
  Results->setReadOnly(true);
  // The typewriter style hint asks for a fixed-width font when Courier itself is not found, which
  // keeps the report's columns lined up.
  QFont courier(QStringLiteral("Courier"));
  courier.setStyleHint(QFont::TypeWriter);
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
  resize(440, 300);
}

void TReportResultsForm::Show(const QString& label, const QString& results) {
  ResultsForFieldLabel->setText(label);
  Results->setPlainText(results);
}

void TReportResultsForm::ExportButtonClick() {
  const QString path = services_.files->SaveFile(this, QStringLiteral("Export Report"), QStringLiteral("Report.TXT"),
                                                 QLatin1String(TDatabaseListView::kTextFileFilter),
                                                 QStringLiteral("TXT"));
  // An empty path means the save dialog was cancelled, so nothing is written.
  if (path.isEmpty()) return;
  QFile file(path);
  // The text is encoded to CP1252 with one trailing newline. A failed open, or a write that
  // returns -1, gives one warning, and the dialog stays open in every case.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(QByteArray::fromStdString(ToCp1252(Results->toPlainText() + QLatin1Char('\n')))) < 0) {
    services_.messages->Show(QStringLiteral("ERROR: Could not write %1").arg(path), QStringLiteral("ERROR"),
                             DesktopIcon::Warning, DesktopButtons::Ok);
  }
}

ReportDialogs::ReportDialogs(DesktopNeighbours& neighbours)
    : neighbours_(neighbours), previous_(neighbours.design) {
  neighbours.design = this;
}

ReportDialogs::~ReportDialogs() {
  // Restores the former dialogs only while this object still holds the slot, so an object
  // installed later is not pushed out.
  if (neighbours_.design == this) neighbours_.design = previous_;
}

int ReportDialogs::RunSelectReportField(TDatabaseListView& main, const DbInfoRecord& info, int& field) {
  TSelectReportFieldForm form(main.Services(), &main);
  form.FillFieldList(info);
  const int result = main.Services().dialogs->Run(form);
  // field is written only on OK; Cancel leaves the caller's value as it was.
  if (result == kModalOk) field = form.SelectedField();
  return result;
}

int ReportDialogs::RunReportResults(TDatabaseListView& main, const QString& label, const QString& results) {
  TReportResultsForm form(main.Services(), &main);
  form.Show(label, results);
  // Returns the runner's result: kModalOk for OK, or kModalThird for New Report.
  return main.Services().dialogs->Run(form);
}

}  // namespace corvalin
