// Fixtures change a database's layout (record 0) the way the design dialogs do: on a copy, installed
// whole afterwards (ReplaceLayout). A fixture builds the database a test starts from, so the changed
// mark stays as it was; a layout that ReplaceLayout refuses is a broken fixture and ends the test.
//
//   EditLayout(db, [](auto& layout) { layout.fields[3].type = kFieldInteger; });
#pragma once

#include <functional>
#include <memory>

#include "db_info.h"

namespace corvalin {

class CorvalinPDB;

void EditLayout(CorvalinPDB& db, const std::function<void(DbInfoRecord&)>& edit);

inline void EditLayout(CorvalinPDB* db, const std::function<void(DbInfoRecord&)>& edit) { EditLayout(*db, edit); }

inline void EditLayout(const std::unique_ptr<CorvalinPDB>& db, const std::function<void(DbInfoRecord&)>& edit) {
  EditLayout(*db, edit);
}

// Makes field `field` (a Calculated field) twice the value of field `of`, with an Integer result.
void MakeTwiceOf(CorvalinPDB& db, int field, int of);

}  // namespace corvalin
