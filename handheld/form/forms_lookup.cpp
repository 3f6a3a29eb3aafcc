#include "forms_lookup.h"

#include <memory>

#include "corvalin_pdb.h"
#include "file_utils.h"
#include "form_view_rules.h"
#include "forms_file.h"

namespace corvalin::handheld {

int FindDeviceFormsFile(const char* databaseName, const char* databasePath, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  out[0] = '\0';
  if (!databaseName || !databasePath || !*databasePath) return 0;
  // The device's handheld host names no user folder, so the engine's lookup tries the database's folder
  // only: the two file names, then every database file by its header name; only forms file headers count.
  if (FindFormsFile(databaseName, databasePath, out, outSize, 1, 1) == 1) return 1;
  out[0] = '\0';
  return 0;
}

FormPDB* LoadFormsFileOfDatabase(CorvalinPDB* db) {
  if (!db || !db->IsLoaded()) return nullptr;
  if (!db->Forms()) {
    char path[kPathSize] = {};
    if (FindDeviceFormsFile(db->GetName(), db->GetFilePath(), path, sizeof path)) {
      auto forms = std::make_unique<FormPDB>();
      // A file that fails to read, or with an item no form can show (a field number no database has, a
      // place past the largest form), is kept too (said once, naming the file): it holds no forms. An item
      // whose field was deleted is kept without a field, an action pointing outside is left out (said).
      static_cast<void>(forms->Load(path, db->GetInfo()));
      db->SetForms(forms.release());
    }
  }
  return db->Forms();
}

int FormApplies(CorvalinPDB* db, int mode) {
  FormPDB* forms = LoadFormsFileOfDatabase(db);
  return forms && StartFormSlot(*forms, FormShownOn::kDevice, mode != 0) >= 0 ? 1 : 0;
}

}  // namespace corvalin::handheld
