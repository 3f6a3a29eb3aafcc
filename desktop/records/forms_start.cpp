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
      // A file whose items point outside the database or the file is refused as a damaged one (said,
      // naming the file): the database then shows no form.
      if (forms->Load(formsPath, database->GetInfo())) database->SetForms(forms.release());
    }
  }
  if (!database->Forms()) return 0;
  return StartFormSlot(*database->Forms(), FormShownOn::kDesktop, newRecord != 0) >= 0 ? 1 : 0;
}

}  // namespace corvalin
