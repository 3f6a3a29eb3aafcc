// The column names of a layout's fields.
#include "field_column_names.h"

namespace corvalin {

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> FieldColumnNames(const FieldDefinition (&fields)[kFieldCount],
                                          const std::vector<std::string>& cleaned) {
  std::vector<std::string> names(kFieldCount);
  for (int i = 0; i < kFieldCount; ++i) {
    if (fields[i].type == kFieldNotUsed) continue;
    std::string name = static_cast<size_t>(i) < cleaned.size() ? cleaned[i] : std::string();
    if (name.empty()) name = "PDBField" + std::to_string(i);
    const auto taken = [&] {
      // Only fields before i are checked, so an earlier field always keeps its name and a later
      // one takes the suffix; unused fields' empty names never match.
      for (int j = 0; j < i; ++j)
        if (!names[j].empty() && SameIgnoringAsciiCase(names[j], name)) return true;
      return false;
    };
    while (taken()) name += "_" + std::to_string(i);
    names[i] = std::move(name);
  }
  return names;
}

}  // namespace corvalin
