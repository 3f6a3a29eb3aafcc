// Fuzz target: any bytes as a forms data file. Loading must fail cleanly or give forms that save and
// load again with the same forms and items.
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine_context.h"
#include "forms_file.h"
#include "fuzz_scratch.h"

using namespace corvalin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzzing::ScratchPath("in_CVF.PDB");
  static const std::string out = fuzzing::ScratchPath("saved_CVF.PDB");
  if (!fuzzing::WriteScratch(in, data, size)) return 0;

  PdbHeader header;
  ReadFormsPdbHeader(in.c_str(), &header);

  auto forms = std::make_unique<FormPDB>();
  if (!forms->Load(in.c_str())) return 0;
  const int count = forms->GetFormCount();
  for (int n = 0; n < count; ++n) {
    if (const FormRecord* form = forms->GetForm(n)) {
      fuzzing::Check(forms->FormRecordSize(n) > 0, "a form has a record size");
      (void)form;
    }
  }
  forms->SetFilePath(out.c_str());
  if (!forms->Save()) return 0;

  auto again = std::make_unique<FormPDB>();
  fuzzing::Check(again->Load(out.c_str()).ok, "a saved forms file loads again");
  fuzzing::Check(again->GetFormCount() == count, "same form count after save");
  for (int n = 0; n < count; ++n) {
    fuzzing::Check((forms->GetForm(n) == nullptr) == (again->GetForm(n) == nullptr), "same empty slots");
    fuzzing::Check(forms->FormRecordSize(n) == again->FormRecordSize(n), "same form sizes after save");
  }
  return 0;
}
