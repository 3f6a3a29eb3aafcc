/*
 * Shared helpers for the exchange pages: control makers that give each widget its id as object
 * name, case-insensitive selection in drop-down lists, filling the data-source and table lists
 * from the page's converter, running an ODBC administrator program, the Browse step and value
 * copies of column lists. The fill functions sort their entries without regard to case and rely on
 * SelectNoCase to restore a choice by name, which RunOdbcAdministrator uses to keep the chosen
 * data source across a refill. Copies dereferences the pages' pointer lists so the converter
 * receives independent values.
 */
#include "page_parts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <sys/stat.h>

#include "exchange_services.h"

namespace corvalin::exchange {

// Searched in this order; the first found on the search path is run.
const char* const kOdbcAdministratorPrograms[2] = {"ODBCManageDataSourcesQ5", "ODBCManageDataSourcesQ4"};
const char kOdbcAdministratorCaption[] = "ODBC Administrator";
const char kOdbcAdministratorMissing[] =
    "The ODBC Data Source Administrator is not installed: neither ODBCManageDataSourcesQ5 nor "
    "ODBCManageDataSourcesQ4 (unixODBC-GUI-Qt) was found on the PATH.\n\n"
    "Install unixODBC-GUI-Qt where your system offers it (Debian 12 has no package of it), or add the data "
    "source without it: write its section into ~/.odbc.ini (or /etc/odbc.ini), or install a template with "
    "\"odbcinst -i -s -f TEMPLATE\" (Debian package odbcinst). Then press ODBC Administrator again: the list "
    "of data sources is read anew.";

// Existence only: a successful stat is enough whatever the entry's type, and an empty path is
// never there.
bool FileThere(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

QRadioButton* MakeRadio(QWidget* parent, const char* id, const char* text) {
  auto* radio = new QRadioButton(QString::fromLatin1(text), parent);
  radio->setObjectName(QString::fromLatin1(id));
  return radio;
}

QPushButton* MakeButton(QWidget* parent, const char* id, const char* text) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(id));
  return button;
}

QComboBox* MakeDropDownList(QWidget* parent, const char* id) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QString::fromLatin1(id));
  list->setEditable(false);
  // Sized for 24 characters whatever the entries, so the layout does not shift as the list is
  // refilled.
  list->setMinimumContentsLength(24);
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return list;
}

void SelectNoCase(QComboBox* list, const std::string& name) {
  const QString wanted = FromLocal(name);
  int found = -1;
  // Stops at the first match; an empty name matches nothing, so setCurrentIndex(-1) then leaves no
  // entry selected.
  for (int i = 0; i < list->count() && found < 0; ++i)
    if (!wanted.isEmpty() && list->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) found = i;
  list->setCurrentIndex(found);
}

ColumnList Copies(const ColumnRefList& list) {
  ColumnList copies;
  // Copies the pointed-to columns; every pointer in the list must be valid.
  for (const ColumnInfo* c : list) copies.push_back(*c);
  return copies;
}

ColumnPairList Copies(const MappingList& list) {
  ColumnPairList copies;
  // Each pair of pointers becomes a pair of values, in from, to order.
  for (const MappingPair& pair : list) copies.emplace_back(*pair.from, *pair.to);
  return copies;
}

void FillDataSourceList(ExchangePageBase& page, QComboBox* list, const std::string& select) {
  list->clear();
  std::vector<std::string> names;
  page.converter().ListDataSources(&names);
  QStringList items;
  for (const std::string& name : names) items << FromLocal(name);
  // Sorted before adding, so the order does not depend on the order the converter returns.
  items.sort(Qt::CaseInsensitive);
  list->addItems(items);
  SelectNoCase(list, select);
}

bool FillTableList(ExchangePageBase& page, QComboBox* list, const std::string& source) {
  TableList tables;
  // Only kResultNoConnection counts as failure; other results return true with whatever tables
  // were listed. The list is not cleared here, so callers clear it first.
  const bool connected = page.converter().ListTables(&tables, source) != kResultNoConnection;
  QStringList items;
  for (const TableEntry& entry : tables) items << FromLocal(entry.name);
  items.sort(Qt::CaseInsensitive);
  list->addItems(items);
  // No table is selected, leaving the caller to restore or the user to pick one.
  list->setCurrentIndex(-1);
  return connected;
}

void RunOdbcAdministrator(ExchangePage& page, QComboBox* sources) {
  QString program;
  for (const char* name : kOdbcAdministratorPrograms) {
    program = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!program.isEmpty()) break;
  }
  if (program.isEmpty()) {
    // Without the administrator the button would do nothing at all: say why and what to do instead.
    page.services().ShowMessage(&page, QString::fromLatin1(kOdbcAdministratorCaption),
                                QString::fromLatin1(kOdbcAdministratorMissing), BoxIcon::Information);
    // Data sources added by hand since the page was filled show up at the next press.
    const std::string current = ToLocal(sources->currentText());
    // The current text is read before the index is cleared, because clearing the index also
    // empties currentText.
    sources->setCurrentIndex(-1);
    FillDataSourceList(page, sources, current);
    return;
  }
  // The whole main window is disabled while the program runs, so no page can be used until it
  // returns.
  page.mainWindow().setEnabled(false);
  const bool ran = page.services().RunAndWait(program);
  // Only a program that ran refills the list; otherwise the existing entries stay.
  if (ran) {
    const std::string current = ToLocal(sources->currentText());
    sources->setCurrentIndex(-1);
    FillDataSourceList(page, sources, current);
  }
  page.mainWindow().setEnabled(true);
  if (!ran)
    page.services().ShowMessage(&page, QString::fromLatin1(kOdbcAdministratorCaption),
                                QStringLiteral("The ODBC Data Source Administrator %1 could not be started.").arg(program),
                                BoxIcon::Error);
}

void BrowseInto(ExchangePage& page, QLineEdit* edit, bool save, const char* filter, const char* extension) {
  QString initial = edit->text();
  // One trailing separator is dropped, but a lone "/" is kept as the root; for example "/data/"
  // becomes "/data".
  if (initial.endsWith(QLatin1Char('\\')) || (initial.size() > 1 && initial.endsWith(QLatin1Char('/')))) initial.chop(1);
  const QString folder = initial.isEmpty() ? GetProgramFolder() : initial;
  const QString filters = QString::fromLatin1(filter);
  const QString ext = QString::fromLatin1(extension);
  const QString chosen = save ? page.services().SaveFile(&page, QStringLiteral("Save As"), folder, filters, ext)
                              : page.services().OpenFile(&page, QStringLiteral("Open"), folder, filters, ext);
  // A cancelled dialog returns an empty name, and the box then receives the trimmed initial text.
  edit->setText(chosen.isEmpty() ? initial : chosen);
}

}  // namespace corvalin::exchange
