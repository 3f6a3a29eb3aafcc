#include "forms_start.h"

#include <memory>

#include "corvalin_pdb.h"
#include "form_view_rules.h"
#include "forms_file.h"

namespace corvalin {

int DatabaseStartsInForm(CorvalinPDB* database, int newRecord) {
  if (!database) return 0;
  if (!database->Forms()) {
    char formsPath[1024];
    if (FindFormsFile(database->GetName(), database->GetFilePath(), formsPath, sizeof formsPath, 1) == 1) {
      auto forms = std::make_unique<FormPDB>();
      // A file with an item no form can show (a field number no database has, a place past the largest
      // form) is refused as a damaged one (said, naming the file): the database then shows no form. An item
      // whose field was deleted is kept without a field, an action pointing outside is left out (said).
      if (forms->Load(formsPath, database->GetInfo())) database->SetForms(forms.release());
    }
  }
  if (!database->Forms()) return 0;
  return StartFormSlot(*database->Forms(), FormShownOn::kDesktop, newRecord != 0) >= 0 ? 1 : 0;
}

}  // namespace corvalin
