// Fixtures change a database's layout (record 0) the way the design dialogs do: on a copy, installed
// whole afterwards (SetInfo: the changed mark stays as it was).
//
//   EditLayout(db, [](auto& layout) { layout.fields[3].type = kFieldInteger; });
#pragma once

#include <memory>

#include "corvalin_pdb.h"

namespace corvalin {

template <class Edit>
void EditLayout(CorvalinPDB& db, Edit&& edit) {
  auto layout = std::make_unique<DbInfoRecord>(db.GetInfo());
  edit(*layout);
  db.SetInfo(*layout);
}

template <class Edit>
void EditLayout(CorvalinPDB* db, Edit&& edit) {
  EditLayout(*db, edit);
}

template <class Edit>
void EditLayout(const std::unique_ptr<CorvalinPDB>& db, Edit&& edit) {
  EditLayout(*db, edit);
}

}  // namespace corvalin
