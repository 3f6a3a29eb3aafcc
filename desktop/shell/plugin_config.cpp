// TPlugInConfig.
#include "plugin_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop_services.h"
#include "main_window.h"

namespace corvalin {

// A row's combo index is its stored action code, and ActionChange depends on this order; for
// example, index 3, Run External Program, is the only one that shows the command fields.
const char* const TPlugInConfig::kActionNames[8] = {
    "Do Nothing", "Export Records", "Import Records", "Run External Program",
    "Save Current File", "Load File", "Reload Current File", "Close Current File",
};

namespace {

// Each line is shown as its own label in the Macro Words group.
const char* const kMacroHelp[] = {
    "PREVIOUSACTIONFILENAME - File Name used in Previous action",
    "CURRENTFILENAME - File name of currently active database.",
    "CURRENTFILENAMEONLY - File name (minus .PDB extension) of currently active database.",
    "DATABASENAME - Database Name of currently active database.",
    "BROWSEOPENFILENAME - Present user with an open file dialog box, asking which file to open.",
    "BROWSESAVEFILENAME - Present user with a save file dialog box, asking which file to save.",
};

// The texts a stored action holds at most.
constexpr int kStoredTextLimit = kPlugInTextSize - 1;

// Sets the object name and returns the same pointer with its own type, so creating and naming a
// widget fits in one assignment.
template <class W>
W* Named(W* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

// Each of the kPlugInCount menu actions, found by the name PlugIn1Run and so on, mirrors the entry
// at the same index of the main window's preferences. An action the window does not have is
// skipped.
void UpdatePlugInMenu(TDatabaseListView& main) {
  for (int i = 0; i < kPlugInCount; ++i) {
    QAction* item = main.Action(QStringLiteral("PlugIn%1Run").arg(i + 1));
    if (!item) continue;
    const QString& name = main.State().prefs.plugIns[static_cast<size_t>(i)].name;
    item->setEnabled(!name.isEmpty());
    // A named entry shows its name passed through MenuCaption; an empty one is disabled with
    // "...", and the next line also hides it.
    item->setText(name.isEmpty() ? QStringLiteral("...") : MenuCaption(name));
    // An entry without a name has nothing to run: it is not shown (a disabled "..." said nothing).
    item->setVisible(!name.isEmpty());
  }
}

TPlugInConfig::TPlugInConfig(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PlugInConfig"));
  setWindowTitle(QStringLiteral("Plug-In Configuration"));
  setModal(true);

  PlugIn = Named(new QComboBox(this), QStringLiteral("PlugIn"));
  // Combo index i selects workingEntries[i], shown as Plug-In i+1.
  for (int i = 1; i <= kPlugInCount; ++i) PlugIn->addItem(QStringLiteral("Plug-In %1").arg(i));
  PlugInName = Named(new QLineEdit(this), QStringLiteral("PlugInName"));
  PlugInName->setMaxLength(254);
  // While LoadEntry sets the combo itself, loading_ keeps this from running PlugInChange, which
  // would store the half-loaded controls into currentEntry and then load again.
  connect(PlugIn, &QComboBox::currentIndexChanged, this, [this] {
    if (!loading_) PlugInChange();
  });
  auto* top = new QHBoxLayout;
  top->addWidget(PlugIn);
  top->addWidget(new QLabel(QStringLiteral("Name:"), this));
  top->addWidget(PlugInName, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  // Builds kPlugInActions identical group boxes. Their object names carry the row number n = r +
  // 1, always with Plug1, whichever plug-in is shown.
  for (int r = 0; r < kPlugInActions; ++r) {
    const int n = r + 1;
    ActionRow& row = Rows[static_cast<size_t>(r)];
    auto* box = Named(new QGroupBox(QStringLiteral("Action %1").arg(n), this), QStringLiteral("ActionGroup%1").arg(n));
    row.action = Named(new QComboBox(box), QStringLiteral("Plug1Action%1").arg(n));
    for (const char* name : kActionNames) row.action->addItem(QLatin1String(name));
    row.fieldNames = Named(new QCheckBox(QStringLiteral("Field Names"), box), QStringLiteral("Plug1Action%1FieldNames").arg(n));
    row.physicalOrder =
        Named(new QCheckBox(QStringLiteral("Physical Order"), box), QStringLiteral("Plug1Action%1PhysicalOrder").arg(n));
    row.filtered = Named(new QCheckBox(QStringLiteral("Filtered Only"), box), QStringLiteral("Plug1Action%1Filtered").arg(n));
    row.quotes = Named(new QCheckBox(QStringLiteral("Quotes"), box), QStringLiteral("Plug1Action%1Quotes").arg(n));
    row.showUid = Named(new QCheckBox(QStringLiteral("Show UID"), box), QStringLiteral("ShowUID%1").arg(n));
    row.importOptions = Named(new QComboBox(box), QStringLiteral("Plug1Action%1ImportOptions").arg(n));
    row.importOptions->addItems({QStringLiteral("Into New Database"), QStringLiteral("Replacing Records"),
                                 QStringLiteral("Appending Records")});
    row.commandLabel = new QLabel(QStringLiteral("Command Line"), box);
    row.commandLine = Named(new QLineEdit(box), QStringLiteral("Plug1Action%1CommandLine").arg(n));
    row.commandLine->setMaxLength(kPlugInTextSize);
    row.parametersLabel = new QLabel(QStringLiteral("Parameters"), box);
    row.parameters = Named(new QLineEdit(box), QStringLiteral("Plug1Action%1CommandLineParams").arg(n));
    row.fileNameLabel = new QLabel(QStringLiteral("FileName:"), box);
    row.fileName = Named(new QLineEdit(box), QStringLiteral("Action%1FileName").arg(n));
    // Every option starts hidden, matching Do Nothing, the first item the action combo has just
    // selected. The change signal is connected only afterwards, so ActionChange does not run here.
    for (QWidget* w : std::initializer_list<QWidget*>{row.fieldNames, row.physicalOrder, row.filtered, row.quotes,
                                                      row.showUid, row.importOptions, row.commandLabel, row.commandLine,
                                                      row.parametersLabel, row.parameters, row.fileNameLabel,
                                                      row.fileName}) {
      w->hide();
    }
    // The row index is captured by value, so each combo updates only its own row.
    connect(row.action, &QComboBox::currentIndexChanged, this, [this, r] { ActionChange(r); });

    auto* grid = new QGridLayout(box);
    grid->addWidget(row.action, 0, 0);
    auto* flags = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{row.fieldNames, row.physicalOrder, row.filtered, row.quotes,
                                                      row.showUid, row.importOptions}) {
      flags->addWidget(w);
    }
    flags->addStretch();
    // The option controls share one row spanning columns 1 to 3, beside the action combo.
    grid->addLayout(flags, 0, 1, 1, 3);
    grid->addWidget(row.commandLabel, 1, 0);
    grid->addWidget(row.commandLine, 1, 1);
    grid->addWidget(row.parametersLabel, 1, 2);
    grid->addWidget(row.parameters, 1, 3);
    grid->addWidget(row.fileNameLabel, 2, 0);
    grid->addWidget(row.fileName, 2, 1, 1, 3);
    // Columns 1 and 3, which hold the two text fields, take the spare width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addWidget(box);
  }

  MacroHelp = Named(new QGroupBox(QStringLiteral("Macro Words"), this), QStringLiteral("MacroHelp"));
  auto* help = new QVBoxLayout(MacroHelp);
  for (const char* line : kMacroHelp) help->addWidget(new QLabel(QLatin1String(line), MacroHelp));
  layout->addWidget(MacroHelp);

  OKButton = Named(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  CancelButton = Named(new QPushButton(QStringLiteral("C&ancel"), this), QStringLiteral("CancelButton"));
  connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  resize(720, 560);
}

// Shows each row control only for the actions that use it. Code 1 shows the five check boxes and
// FileName, code 2 shows Field Names, Physical Order, the import options and FileName, and codes
// 0, 6 and 7 hide everything. An index of -1 (no selection) returns early and leaves the
// visibility as it was.
void TPlugInConfig::ActionChange(int r) {
  const ActionRow& row = Rows[static_cast<size_t>(r)];
  const int action = row.action->currentIndex();
  if (action < 0) return;
  const bool exportRecords = action == 1, importRecords = action == 2, run = action == 3;
  const bool file = exportRecords || importRecords || action == 4 || action == 5;
  row.fieldNames->setVisible(exportRecords || importRecords);
  row.physicalOrder->setVisible(exportRecords || importRecords);
  row.filtered->setVisible(exportRecords);
  row.quotes->setVisible(exportRecords);
  row.showUid->setVisible(exportRecords);
  row.importOptions->setVisible(importRecords);
  for (QWidget* w : {static_cast<QWidget*>(row.commandLabel), static_cast<QWidget*>(row.commandLine),
                     static_cast<QWidget*>(row.parametersLabel), static_cast<QWidget*>(row.parameters)}) {
    w->setVisible(run);
  }
  row.fileNameLabel->setVisible(file);
  row.fileName->setVisible(file);
}

// Copies workingEntries[index] into the controls; an index outside 0 to kPlugInCount-1 is ignored
// and nothing changes.
void TPlugInConfig::LoadEntry(int index) {
  if (index < 0 || index >= kPlugInCount) return;
  loading_ = true;
  const PlugInEntry& entry = workingEntries[static_cast<size_t>(index)];
  PlugInName->setText(entry.name);
  for (int r = 0; r < kPlugInActions; ++r) {
    const PlugInAction& a = entry.actions[static_cast<size_t>(r)];
    ActionRow& row = Rows[static_cast<size_t>(r)];
    // A stored code or import mode outside its combo's range shows no selection (index -1) rather
    // than a wrong item.
    row.action->setCurrentIndex(a.code >= 0 && a.code < 8 ? a.code : -1);
    row.commandLine->setText(a.command);
    row.parameters->setText(a.parameters);
    row.fileName->setText(a.file);
    row.fieldNames->setChecked(a.fieldNames);
    row.physicalOrder->setChecked(a.physicalOrder);
    row.quotes->setChecked(a.quotes);
    row.filtered->setChecked(a.filtered);
    row.showUid->setChecked(a.showUniqueId);
    row.importOptions->setCurrentIndex(a.importMode >= 0 && a.importMode < 3 ? a.importMode : -1);
    // Also called directly, so the row's options match its action even when setCurrentIndex left
    // the index unchanged and emitted nothing.
    ActionChange(r);
  }
  // currentEntry changes before the combo moves, and while loading_ is still set, so the next
  // switch stores into this entry.
  currentEntry = index;
  PlugIn->setCurrentIndex(index);
  loading_ = false;
}

// Reads every control of the rows back into workingEntries[index], including options hidden for
// the chosen action, so switching an action away and back keeps their values. The name is cut to
// kPlugInNameSize - 1 characters and each text to kStoredTextLimit; a combo with no selection is
// stored as -1.
void TPlugInConfig::StoreEntry(int index) {
  if (index < 0 || index >= kPlugInCount) return;
  PlugInEntry& entry = workingEntries[static_cast<size_t>(index)];
  entry.name = PlugInName->text().left(kPlugInNameSize - 1);
  for (int r = 0; r < kPlugInActions; ++r) {
    PlugInAction& a = entry.actions[static_cast<size_t>(r)];
    const ActionRow& row = Rows[static_cast<size_t>(r)];
    a.code = row.action->currentIndex();
    a.command = row.commandLine->text().left(kStoredTextLimit);
    a.parameters = row.parameters->text().left(kStoredTextLimit);
    a.file = row.fileName->text().left(kStoredTextLimit);
    a.fieldNames = row.fieldNames->isChecked();
    a.physicalOrder = row.physicalOrder->isChecked();
    a.quotes = row.quotes->isChecked();
    a.filtered = row.filtered->isChecked();
    a.showUniqueId = row.showUid->isChecked();
    a.importMode = row.importOptions->currentIndex();
  }
}

void TPlugInConfig::PlugInChange() {
  // The order matters: currentEntry still names the entry being left, so its edits are stored
  // before the newly picked entry overwrites the controls.
  StoreEntry(currentEntry);
  LoadEntry(PlugIn->currentIndex());
}

void TPlugInConfig::OKClick() {
  // Only the shown entry needs storing here; the others were stored when the user switched away
  // from them.
  StoreEntry(currentEntry);
  done(QDialog::Accepted);
}

// Entries stored by earlier switches stay changed in workingEntries, so only the result
// kModalCancel tells Cancel apart from OK.
void TPlugInConfig::CancelClick() { done(kModalCancel); }

}  // namespace corvalin
