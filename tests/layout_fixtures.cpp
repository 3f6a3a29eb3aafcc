/*
 * Installs layout changes by editing a copy of the layout and handing it whole to ReplaceLayout,
 * keeping the changed mark. MakeTwiceOf sets a formula, then uses EditLayout to make the result
 * Integer. Any refusal aborts.
 */
#include "layout_fixtures.h"

#include <cstdio>
#include <cstdlib>

#include "corvalin_pdb.h"
#include "formulas.h"

namespace corvalin {

void EditLayout(CorvalinPDB& db, const std::function<void(DbInfoRecord&)>& edit) {
  auto layout = std::make_unique<DbInfoRecord>(db.GetInfo());
  edit(*layout);
  // Saved before installing and restored after, so the fixture leaves the changed mark as it was.
  const int modified = db.IsModified();
  if (!db.Layout().ReplaceLayout(*layout)) {
    std::fprintf(stderr, "EditLayout: the fixture's layout is refused: %s\n", LayoutFault(*layout));
    std::abort();
  }
  db.SetModified(modified);
}

void MakeTwiceOf(CorvalinPDB& db, int field, int of) {
  Formula formula;
  formula.count = 3;
  // Tokens run field, 2, operator. The field is stored as `of` plus one: `of` 2 gives 3.0.
  formula.tokens[0] = {kTokenField, static_cast<double>(of) + 1.0};
  formula.tokens[1] = {kTokenInteger, 2};
  formula.tokens[2] = {kTokenOperator, 1};  // times
  if (!db.Layout().SetFormula(field, formula)) {  // marks the database changed, as a design dialog does
    std::fprintf(stderr, "MakeTwiceOf: the fixture's formula is refused\n");
    std::abort();
  }
  EditLayout(db, [field](DbInfoRecord& layout) { layout.fields[field].setResultType(kResultInteger); });
}

}  // namespace corvalin
