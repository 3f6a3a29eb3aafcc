// The product's own sources, for the inventories that hold every member of a class to a row of a table:
// the .cpp files below the program folders, outside their tests folders, by their paths from the source
// tree. A scan finds the members; a member without a row, or a row whose file is no member, fails.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace corvalin_test {

// The paths (from `sourceTree`) of the product's .cpp files whose text `member` takes.
inline std::set<std::string> ProductSourcesWhere(const std::string& sourceTree,
                                                 const std::function<bool(const std::string& text)>& member) {
  namespace fs = std::filesystem;
  std::set<std::string> found;
  for (const char* folder : {"engine", "desktop", "odbcdriver", "dataexchange", "devicesync", "handheld",
                             "formsdesigner", "platform", "tools", "apprules"}) {
    if (!fs::exists(sourceTree + "/" + folder)) continue;
    for (auto it = fs::recursive_directory_iterator(sourceTree + "/" + folder); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->is_directory() && it->path().filename() == "tests") {
        it.disable_recursion_pending();
        continue;
      }
      if (it->path().extension() != ".cpp") continue;
      std::ifstream in(it->path());
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      if (member(text)) found.insert(it->path().string().substr(sourceTree.size() + 1));
    }
  }
  return found;
}

// Whether a text holds any of `uses`.
inline bool HoldsAnyOf(const std::string& text, std::initializer_list<const char*> uses) {
  return std::any_of(uses.begin(), uses.end(), [&](const char* use) { return text.find(use) != std::string::npos; });
}

// The members found without a row, and the rows whose file is no member.
struct InventoryGaps {
  std::vector<std::string> missing, stale;
};

inline InventoryGaps GapsBetween(const std::set<std::string>& found, const std::set<std::string>& rows) {
  InventoryGaps gaps;
  std::set_difference(found.begin(), found.end(), rows.begin(), rows.end(), std::back_inserter(gaps.missing));
  std::set_difference(rows.begin(), rows.end(), found.begin(), found.end(), std::back_inserter(gaps.stale));
  return gaps;
}

}  // namespace corvalin_test
