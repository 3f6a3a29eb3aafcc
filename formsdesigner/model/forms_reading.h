// Reading a forms data file that may be damaged: every form that reads whole is kept, and what is
// wrong with the others is said form by form (which record, which form, what was read), so that the
// designer can tell the user and let them go on with the forms that read well or with a new file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db_info.h"

namespace corvalin {

class FormPDB;

namespace designer {

// What reading a forms data file found.
struct FormsFileReading {
  int error = 0;        // the errno value when the file could not be read at all (nothing else is set then)
  int claimed = 0;      // the forms its header claims
  int held = 0;         // the forms its record list holds (at most those claimed)
  int formsRead = 0;    // the forms that read whole (those now held)
  uint64_t fileSize = 0;
  // One text (UTF-8) for each thing found wrong, in file order; empty for a whole file.
  std::vector<std::string> problems;
  // What the forms kept are shown without, as words after the file's name (SettleFormItems,
  // forms_file.h: items kept without a deleted field, actions left out); "" when nothing was.
  std::string settled;
  bool Damaged() const { return error == 0 && !problems.empty(); }
};

// Reads the forms data file at path into forms. Each record is checked before it is decoded: that
// its list entry lies in the file after the record list, that it is long enough for a form and for
// the items it claims, that it claims at most 100 items, and that every item is of a known type. A
// header that claims more forms than its record list has room for is read for the forms the list
// holds. 1 when the whole file read well (as FormPDB::Load: open, not modified); 0 when it is damaged
// (forms then holds, open and not modified, the forms that read whole, in file order, and reading
// says what is wrong) or cannot be read at all (forms then holds nothing and is not open). Either way
// forms remembers the path. With the layout of the database, a form whose items point outside it or the
// file so that no form can show it (FormItemsOutside, forms_file.h: a field number no database has, a
// place past the largest form) does not read well either: it is not kept, and each such item is said.
// The forms kept are then settled as every reader of the file settles them (SettleFormItems): an item
// bound to a field the database does not use is kept without a field, an action that points outside is
// left out, and reading.settled says so.
int ReadFormsFileChecked(FormPDB& forms, const std::string& path, FormsFileReading& reading,
                         const DbInfoRecord* layout = nullptr);

// A name beside path that no file has, for keeping a damaged file: "<path>.damaged", else
// "<path>.damaged-2", "-3", ...; empty when none of the first hundred is free.
std::string DamagedCopyPath(const std::string& path);

// Gives the file at path a second name `copy` (a hard link, else a copy of its bytes) and leaves the
// original as it is: 0, or the errno value of the failure (nothing is left at copy then).
int KeepCopyOf(const std::string& path, const std::string& copy);

// A number with its thousands grouped by commas ("60,000").
std::string GroupedNumber(uint64_t value);

}  // namespace designer
}  // namespace corvalin
