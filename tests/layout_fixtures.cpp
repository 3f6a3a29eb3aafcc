#include "layout_fixtures.h"

#include <cstdio>
#include <cstdlib>

#include "corvalin_pdb.h"

namespace corvalin {

void EditLayout(CorvalinPDB& db, const std::function<void(DbInfoRecord&)>& edit) {
  auto layout = std::make_unique<DbInfoRecord>(db.GetInfo());
  edit(*layout);
  const int modified = db.IsModified();
  if (!db.Layout().ReplaceLayout(*layout)) {
    std::fprintf(stderr, "EditLayout: the fixture's layout is refused: %s\n", LayoutFault(*layout));
    std::abort();
  }
  db.SetModified(modified);
}

}  // namespace corvalin
