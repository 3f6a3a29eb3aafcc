// Whether records of a database open in the designed-form window: kept apart from the Qt code because the
// forms file's members use a name that Qt reserves.
#pragma once

namespace corvalin {

class CorvalinPDB;

// Attaches the database's forms data file when it has none yet and can be found; 1 when one of its forms
// is marked to start on the desktop for new records (newRecord 1) or for editing (0), else 0.
int DatabaseStartsInForm(CorvalinPDB* database, int newRecord);

}  // namespace corvalin
