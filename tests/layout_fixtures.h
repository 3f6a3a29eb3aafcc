// Fixtures change a database's layout (record 0) the way the design dialogs do: on a copy, installed
// whole afterwards (ReplaceLayout). A fixture builds the database a test starts from, so the changed
// mark stays as it was; a layout that ReplaceLayout refuses is a broken fixture and ends the test.
//
//   EditLayout(db, [](auto& layout) { layout.fields[3].type = kFieldInteger; });
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "corvalin_pdb.h"

namespace corvalin {

template <class Edit>
void EditLayout(CorvalinPDB& db, Edit&& edit) {
  auto layout = std::make_unique<DbInfoRecord>(db.GetInfo());
  edit(*layout);
  const int modified = db.IsModified();
  if (!db.Layout().ReplaceLayout(*layout)) {
    std::fprintf(stderr, "EditLayout: the fixture's layout is refused: %s\n", LayoutFault(*layout));
    std::abort();
  }
  db.SetModified(modified);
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
