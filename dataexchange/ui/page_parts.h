// Pieces the exchange pages share: making their controls, filling the data-source and table lists, the
// ODBC Administrator step, Browse, and copies of the column lists for the converter.
#pragma once

#include <QString>
#include <string>

#include "exchange_main_dialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace corvalin::exchange {

// The names the pages look for, on the search path, to manage data sources.
extern const char* const kOdbcAdministratorPrograms[2];
// The caption and text of the message shown when neither administrator program is installed.
extern const char kOdbcAdministratorCaption[];
extern const char kOdbcAdministratorMissing[];

// File dialog filters of the Browse buttons.
inline constexpr const char* kPdbFilter = "PDB files (*.pdb)|*.pdb||";
inline constexpr const char* kAccessFilter =
    "Microsoft Access Database files (*.mdb)|*.mdb|Microsoft Access 2007 Database files (*.accdb)|*.accdb||";

bool FileThere(const std::string& path);

QRadioButton* MakeRadio(QWidget* parent, const char* id, const char* text);
QPushButton* MakeButton(QWidget* parent, const char* id, const char* text);
// A drop-down list without an edit field.
QComboBox* MakeDropDownList(QWidget* parent, const char* id);

// Selects the entry equal to `name` without regard to case; none when there is no such entry.
void SelectNoCase(QComboBox* list, const std::string& name);

ColumnList Copies(const ColumnRefList& list);
ColumnPairList Copies(const MappingList& list);

// Empties `list`, fills it with the data sources (sorted) and selects `select` without regard to case.
void FillDataSourceList(ExchangePageBase& page, QComboBox* list, const std::string& select);
// Adds the tables of `source` (sorted) to `list` and selects none.
// Lists the source's tables into `list`; false (the converter's error set) when the source does not
// connect.
bool FillTableList(ExchangePageBase& page, QComboBox* list, const std::string& source);

// Starts the first administrator program found on the search path and waits for it with the main window
// disabled; the data-source list is then filled again, keeping its selection by name. Nothing when no
// such program is installed.
void RunOdbcAdministrator(ExchangePage& page, QComboBox* sources);

// Browse into `edit`: the initial name is the box's text less one trailing separator (the program's
// folder when empty); the box receives the chosen path, or the initial name when cancelled.
void BrowseInto(ExchangePage& page, QLineEdit* edit, bool save, const char* filter, const char* extension);

}  // namespace corvalin::exchange
