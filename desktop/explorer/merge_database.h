// File > "&Merge Database...": the records of a chosen database flow into the database of the current
// window (a one-way merge of two copies of one database); the chosen file is not changed and the current
// database is not saved. The chosen database's open access level is checked, with its password asked
// for when it has one, before any of its records is read, unless a database window already shows it.
#pragma once

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;
struct DesktopNeighbours;

// MergeDatabaseClick: the current list window (its record window committed first) and
// MergeIntoDatabase with its database; nothing without one.
void MergeDatabaseClick(TDatabaseListView& main);
// MergeIntoDatabase: the picker chooses B; B's records go into `database`.
void MergeIntoDatabase(TDatabaseListView& main, CorvalinPDB* database);

// Puts "MergeDatabase" into the main window's command table.
void RegisterMergeCommand(DesktopNeighbours& neighbours);

}  // namespace corvalin
