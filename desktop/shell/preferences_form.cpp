/*
 * Builds the three-page preferences dialog and moves values between its controls and the shared
 * DesktopState. The constructor creates the controls through the small factory helpers, lays out
 * the General, Formats and Security pages, wires the buttons and ends with LoadFrom, so the dialog
 * opens already filled. StoreTo copies the controls back into the preferences. OKClick itself only
 * writes the two check intervals to the registry before closing, while AdvancedClick writes
 * plug-in entries straight into the state. The CSV separator lives in two controls, a radio group
 * and a one-character edit, which LoadFrom and CSVSeparatorSymbolClick keep in step.
 */
#include "preferences_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "codepage.h"
#include "cp1252_text.h"
#include "desktop_services.h"
#include "registry_store.h"
#include "settings_file.h"

namespace corvalin {

namespace {

// Each factory sets the object name from `name`, so the widget can be found with findChild, and
// hands ownership to `parent` under Qt's parent-child rules.
QCheckBox* NewCheck(QWidget* parent, const char* name, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QLatin1String(name));
  return box;
}

QComboBox* NewList(QWidget* parent, const char* name, const QStringList& items) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QLatin1String(name));
  list->addItems(items);
  return list;
}

// Creates the box, a QButtonGroup owned by the box and returned through `group`, and one radio
// button per item. Each button's id is its index in `items`, which LoadFrom, StoreTo and
// CSVSeparatorSymbolClick rely on. For the separator, ids 0 to 4 are comma, semicolon, pipe, tab
// and Other.
QGroupBox* NewRadioGroup(QWidget* parent, const char* name, const QString& caption, const QStringList& items,
                         QButtonGroup** group) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(QLatin1String(name));
  *group = new QButtonGroup(box);
  auto* layout = new QVBoxLayout(box);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], box);
    (*group)->addButton(button, i);
    layout->addWidget(button);
  }
  return box;
}

// Shared by the update and news lists. A list index is what the preferences hold as an interval
// position, and IntervalRegistryText turns positions 0 to 5 into a day count for the registry.
const QStringList kIntervalItems = {QStringLiteral("Every Day"), QStringLiteral("Every 2 Days"),
                                    QStringLiteral("Every 3 Days"), QStringLiteral("Every 7 Days"),
                                    QStringLiteral("Every Month"), QStringLiteral("Never")};

}  // namespace

TPreferences::TPreferences(DesktopServices& services, RegistryStore& registry, DesktopState& state, QWidget* parent)
    : QDialog(parent), services_(services), registry_(registry), state_(state) {
  setObjectName(QStringLiteral("TPreferences"));
  setWindowTitle(QStringLiteral("Preferences"));
  Pages = new QTabWidget(this);

  // General
  auto* general = new QWidget;
  general->setObjectName(QStringLiteral("General"));
  AutoSaveFiles = NewCheck(general, "AutoSaveFiles", QStringLiteral("Automatically save modifications when file is closed."));
  ShowWelcomeScreenAtStartup =
      NewCheck(general, "ShowWelcomeScreenAtStartup", QStringLiteral("Show Welcome screen at program startup"));
  AutoInstallOption = NewCheck(general, "AutoInstallOption",
                               QStringLiteral("Automatically install file to Palm OS handheld user when file saved "
                                              "to a Palm user's backup folder"));
  MinimizeToTray = NewCheck(general, "MinimizeToTray", QStringLiteral("Minimize Application To System Tray"));
  FontSelectButton = new QPushButton(QStringLiteral("&Select Font"), general);
  FontSelectButton->setObjectName(QStringLiteral("FontSelectButton"));
  ProgramUpdates = NewList(general, "ProgramUpdates", kIntervalItems);
  NewsUpdates = NewList(general, "NewsUpdates", kIntervalItems);
  auto* generalLayout = new QVBoxLayout(general);
  generalLayout->addWidget(AutoSaveFiles);
  generalLayout->addWidget(ShowWelcomeScreenAtStartup);
  generalLayout->addWidget(AutoInstallOption);
  generalLayout->addWidget(MinimizeToTray);
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(FontSelectButton);
  fontRow->addStretch();
  generalLayout->addLayout(fontRow);
  auto* checks = new QFormLayout;
  checks->addRow(QStringLiteral("Check for Program Updates"), ProgramUpdates);
  checks->addRow(QStringLiteral("Check for Corvalin News:"), NewsUpdates);
  generalLayout->addLayout(checks);
  generalLayout->addStretch();
  Pages->addTab(general, QStringLiteral("General"));

  // Formats
  auto* formats = new QWidget;
  formats->setObjectName(QStringLiteral("Formats"));
  // Seven entries, indexes 0 to 6. LoadFrom accepts only that range, and ApplyEngineSettings hands
  // the stored index to the engine as it is.
  DateFormat = NewList(formats, "DateFormat",
                       {QStringLiteral("MM/DD/YY   (eg, 12/25/97)"), QStringLiteral("DD/MM/YY   (eg, 25/12/97)"),
                        QStringLiteral("DD.MM.YY   (eg, 25.12.97)"), QStringLiteral("DD-MM-YY   (eg, 25-12-97)"),
                        QStringLiteral("YY/MM/DD   (eg, 97/12/25)"), QStringLiteral("YY.MM.DD   (eg, 97.12.25)"),
                        QStringLiteral("YY-MM-DD   (eg, 97-12-25)")});
  // Five entries, indexes 0 to 4, the range LoadFrom accepts.
  TimeFormat = NewList(formats, "TimeFormat",
                       {QStringLiteral("HH:MMam/pm  (eg, 2:51 PM)"), QStringLiteral("HH:MM             (eg, 14:51)"),
                        QStringLiteral("HH.MMam/pm  (eg, 2.51 PM)"), QStringLiteral("HH.MM             (eg, 14.51)"),
                        QStringLiteral("HH,MM             (eg, 14,51)")});
  // Index 0 is the decimal point and 1 the comma; ApplyEngineSettings treats any non-zero value as
  // a decimal comma.
  NumericFormat = NewList(formats, "NumericFormat",
                          {QStringLiteral("Decimal Point Separates Float values"),
                           QStringLiteral("Comma Separates Float values")});
  CSVSeparatorSymbol = NewRadioGroup(formats, "CSVSeparatorSymbol", QStringLiteral("CSV Separator"),
                                     {QStringLiteral(", (Comma)"), QStringLiteral("; (SemiColon)"),
                                      QStringLiteral("| (Pipe Symbol)"), QStringLiteral("Tab"), QStringLiteral("Other")},
                                     &CSVSeparatorButtons);
  // The free-text separator sits inside the radio group's box, below Other. It holds one character
  // at most and is visible only while Other is chosen.
  CSVSeparator = new QLineEdit(CSVSeparatorSymbol);
  CSVSeparator->setObjectName(QStringLiteral("CSVSeparator"));
  CSVSeparator->setMaxLength(1);
  CSVSeparator->setFixedWidth(32);
  // The cast holds because NewRadioGroup always gives its box a QVBoxLayout.
  static_cast<QVBoxLayout*>(CSVSeparatorSymbol->layout())->addWidget(CSVSeparator);
  ExportLinkedAs = NewRadioGroup(formats, "ExportLinkedAs", QStringLiteral("Export Linked Fields As"),
                                 {QStringLiteral("Numeric Value"),
                                  QStringLiteral("Value from 'SHOW VALUE FROM' of Link field")},
                                 &ExportLinkedAsButtons);
  auto* formatsLayout = new QVBoxLayout(formats);
  auto* lists = new QFormLayout;
  lists->addRow(QStringLiteral("Date Format:"), DateFormat);
  lists->addRow(QStringLiteral("Time Format:"), TimeFormat);
  lists->addRow(QStringLiteral("Numeric Format:"), NumericFormat);
  formatsLayout->addLayout(lists);
  auto* groups = new QHBoxLayout;
  groups->addWidget(CSVSeparatorSymbol);
  groups->addWidget(ExportLinkedAs, 1);
  formatsLayout->addLayout(groups);
  formatsLayout->addStretch();
  Pages->addTab(formats, QStringLiteral("Formats"));

  // Security
  auto* security = new QWidget;
  security->setObjectName(QStringLiteral("Security"));
  CachePassword = NewCheck(security, "CachePassword",
                           QStringLiteral("When decrypting data, remember password and use to auto encrypt on close"));
  AutoCloseAllDBs = NewCheck(security, "AutoCloseAllDBs", QStringLiteral("Auto Close All DBs after"));
  MinsNoActivity = NewList(security, "MinsNoActivity",
                           {QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"),
                            QStringLiteral("30"), QStringLiteral("45"), QStringLiteral("60"), QStringLiteral("360")});
  // Editable so any minute count can be typed. StoreTo reads the text, not the index, so the
  // listed values are only suggestions.
  MinsNoActivity->setEditable(true);
  auto* securityLayout = new QVBoxLayout(security);
  securityLayout->addWidget(CachePassword);
  auto* closeRow = new QHBoxLayout;
  closeRow->addWidget(AutoCloseAllDBs);
  closeRow->addWidget(MinsNoActivity);
  closeRow->addWidget(new QLabel(QStringLiteral("minute(s) of no activity"), security));
  closeRow->addStretch();
  securityLayout->addLayout(closeRow);
  securityLayout->addStretch();
  Pages->addTab(security, QStringLiteral("Security"));

  OKButton = new QPushButton(QStringLiteral("&OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  // As default button, OK takes a Return pressed anywhere in the dialog.
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("C&ancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  AdvancedButton = new QPushButton(QStringLiteral("&Advanced"), this);
  AdvancedButton->setObjectName(QStringLiteral("AdvancedButton"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AdvancedButton);
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Pages);
  layout->addLayout(buttons);

  connect(OKButton, &QPushButton::clicked, this, &TPreferences::OKClick);
  connect(CancelButton, &QPushButton::clicked, this, &TPreferences::CancelClick);
  connect(AdvancedButton, &QPushButton::clicked, this, &TPreferences::AdvancedClick);
  connect(FontSelectButton, &QPushButton::clicked, this, &TPreferences::FontSelectButtonClick);
  // idClicked comes only from a user click, not from setChecked. That is why LoadFrom sets the
  // edit's text and visibility itself.
  connect(CSVSeparatorButtons, &QButtonGroup::idClicked, this, [this] { CSVSeparatorSymbolClick(); });
  // The controls are filled from the state given at construction; a later LoadFrom call refills
  // them.
  LoadFrom(state_);
}

void TPreferences::LoadFrom(const DesktopState& state) {
  const Preferences& p = state.prefs;
  AutoSaveFiles->setChecked(p.autoSaveFiles);
  ShowWelcomeScreenAtStartup->setChecked(p.showWelcomeScreen);
  AutoInstallOption->setChecked(p.autoInstallToUser);
  MinimizeToTray->setChecked(p.minimizeToTray);
  // ReadCheckIntervals only ever yields positions 0 to 5, the six list entries.
  ProgramUpdates->setCurrentIndex(p.updateCheckInterval);
  NewsUpdates->setCurrentIndex(p.newsCheckInterval);
  // An index outside a list's range becomes -1, which leaves the combo box with nothing chosen.
  // For example, a dateFormat of 9 shows an empty Date Format, StoreTo writes -1 back, and
  // NormalizePreferences turns that into 0 on the next read.
  DateFormat->setCurrentIndex(p.dateFormat >= 0 && p.dateFormat <= 6 ? p.dateFormat : -1);
  TimeFormat->setCurrentIndex(p.timeFormat >= 0 && p.timeFormat <= 4 ? p.timeFormat : -1);
  NumericFormat->setCurrentIndex(p.numericFormat >= 0 && p.numericFormat <= 1 ? p.numericFormat : -1);
  // A stored '\0' means no separator and is shown as a comma.
  const char separator = p.csvSeparator ? p.csvSeparator : ',';
  // The byte is decoded with FromCp1252, the reverse of the UnicodeToCp1252 step in StoreTo.
  CSVSeparator->setText(FromCp1252(std::string_view(&separator, 1)));
  // Any byte other than the four named symbols selects Other (id 4) and leaves the edit visible.
  // For example, ':' gives symbol 4 with ':' in the edit.
  int symbol = 4;
  switch (separator) {
    case ',': symbol = 0; break;
    case ';': symbol = 1; break;
    case '|': symbol = 2; break;
    case '\t': symbol = 3; break;
  }
  CSVSeparatorButtons->button(symbol)->setChecked(true);
  CSVSeparator->setVisible(symbol == 4);
  // Only 1 selects the second button; any other stored value shows Numeric Value.
  ExportLinkedAsButtons->button(p.exportLinkedAs == 1 ? 1 : 0)->setChecked(true);
  CachePassword->setChecked(p.cachePassword);
  AutoCloseAllDBs->setChecked(p.closeAfterMinutes != 0);
  // A zero closeAfterMinutes means auto-close is off. The combo then shows minutesField, the text
  // last typed, so an earlier number survives being switched off.
  MinsNoActivity->setEditText(p.closeAfterMinutes != 0 ? QString::number(p.closeAfterMinutes) : p.minutesField);
  chosenFont = p.displayFont;
}

void TPreferences::StoreTo(DesktopState& state) const {
  Preferences& p = state.prefs;
  p.autoSaveFiles = AutoSaveFiles->isChecked();
  p.showWelcomeScreen = ShowWelcomeScreenAtStartup->isChecked();
  p.autoInstallToUser = AutoInstallOption->isChecked();
  p.minimizeToTray = MinimizeToTray->isChecked();
  // A combo with nothing chosen gives -1; std::max stores position 0 instead.
  p.updateCheckInterval = std::max(0, ProgramUpdates->currentIndex());
  p.newsCheckInterval = std::max(0, NewsUpdates->currentIndex());
  // Date, time and numeric indexes are stored as they are, -1 included when nothing is chosen.
  p.dateFormat = DateFormat->currentIndex();
  p.timeFormat = TimeFormat->currentIndex();
  p.numericFormat = NumericFormat->currentIndex();
  const QString separator = CSVSeparator->text();
  // A character Windows-1252 lacks keeps no separator (the default).
  const int byte = separator.isEmpty() ? -1 : UnicodeToCp1252(separator.at(0).unicode());
  p.csvSeparator = byte < 0 ? '\0' : static_cast<char>(byte);
  p.exportLinkedAs = ExportLinkedAsButtons->checkedId() == 1 ? 1 : 0;
  p.cachePassword = CachePassword->isChecked();
  // minutesField keeps the typed text even with the box unchecked. QString::toInt gives 0 for text
  // that is not a whole number: ' 15 ' gives 15, but '15 min' gives 0, which stores auto-close as
  // off.
  p.minutesField = MinsNoActivity->currentText();
  p.closeAfterMinutes = AutoCloseAllDBs->isChecked() ? MinsNoActivity->currentText().trimmed().toInt() : 0;
  p.displayFont = chosenFont;
}

// Writes only the two check intervals, read straight from the combo boxes. No other preference is
// stored here; StoreTo is what copies them into the state. A failed registry write is reported
// through ReportUnsavedSetting, and the dialog closes anyway.
void TPreferences::OKClick() {
  // A fresh Preferences carries only the two intervals; WriteCheckIntervals reads no other field.
  Preferences intervals;
  intervals.updateCheckInterval = std::max(0, ProgramUpdates->currentIndex());
  intervals.newsCheckInterval = std::max(0, NewsUpdates->currentIndex());
  ReportUnsavedSetting(services_, WriteCheckIntervals(registry_, intervals),
                       QStringLiteral("The update and news check intervals"), registry_);
  done(kModalOk);
}

void TPreferences::CancelClick() { done(kModalCancel); }

// QDialog calls reject for Escape and for the window's close button, so with Cancel disabled both
// do nothing.
void TPreferences::reject() {
  // Once the plug-in entries were changed the dialog can only be left with OK.
  if (CancelButton->isEnabled()) CancelClick();
}

// The plug-in editor works on a copy, so a cancelled edit leaves state_ untouched. On OK the copy
// goes into state_ at once rather than through StoreTo, which the dialog cannot undo.
void TPreferences::AdvancedClick() {
  // configurePlugIns stays an empty std::function until the owner sets it; until then only a
  // notice is shown.
  if (!configurePlugIns) {
    services_.messages->Show(QStringLiteral("The plug-in configuration is not available in this build."),
                             QStringLiteral("INFO"), DesktopIcon::Information, DesktopButtons::Ok);
    return;
  }
  std::array<PlugInEntry, kPlugInCount> entries = state_.prefs.plugIns;
  if (configurePlugIns(entries)) {
    state_.prefs.plugIns = entries;
    CancelButton->setEnabled(false);
  }
}

// Runs only on a user click of a separator button. Ids 0 to 3 copy their symbol into the hidden
// edit, so StoreTo always reads the separator from the edit. Id 4 (Other) shows the edit with
// whatever it held before.
void TPreferences::CSVSeparatorSymbolClick() {
  static const char kSymbols[] = {',', ';', '|', '\t'};
  const int id = CSVSeparatorButtons->checkedId();
  if (id >= 0 && id < 4) {
    CSVSeparator->setText(QString(QLatin1Char(kSymbols[id])));
    CSVSeparator->hide();
  } else {
    CSVSeparator->show();
  }
}

// The font dialog starts from the current choice. chosenFont changes only when ChooseFont returns
// true and reaches the preferences only through StoreTo.
void TPreferences::FontSelectButtonClick() {
  QFont font = chosenFont.ToFont();
  if (services_.files->ChooseFont(this, font)) chosenFont = FontSetting::FromFont(font);
}

}  // namespace corvalin
