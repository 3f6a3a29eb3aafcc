#include "forms_start.h"

#include <memory>

#include "corvalin_pdb.h"
#include "forms_file.h"

namespace corvalin {

int DatabaseStartsInForm(CorvalinPDB* database, int newRecord) {
  if (!database) return 0;
  if (!database->Forms()) {
    char formsPath[1024];
    if (FindFormsFile(database->GetName(), database->GetFilePath(), formsPath, sizeof formsPath, 1) == 1) {
      auto forms = std::make_unique<FormPDB>();
      if (forms->Load(formsPath)) database->SetForms(forms.release());
    }
  }
  if (!database->Forms()) return 0;
  for (int n = 0; n < database->Forms()->GetFormCount(); ++n) {
    const FormRecord* form = database->Forms()->GetForm(n);
    if (form && (newRecord ? form->startDesktopNew : form->startDesktopEdit)) return 1;
  }
  return 0;
}

}  // namespace corvalin
