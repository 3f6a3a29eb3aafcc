// The column names of a layout's fields: every used field a name of its own, the same each time.
#include <gtest/gtest.h>


#include "field_column_names.h"

namespace {

using corvalin::FieldColumnNames;
using corvalin::FieldDefinition;
using corvalin::kFieldCount;

// The cases show the rule: a name met again, letter case aside, gets "_" and its own field's index
// ("NAME" at 2 becomes "NAME_2"); a suffixed name already taken gets another suffix ("a_2_2"); an
// empty name becomes "PDBField" and its index.
TEST(FieldColumnNames, EveryUsedFieldGetsANameOfItsOwn) {
  struct Case {
    const char* what;
    std::vector<std::string> cleaned;  // "-": a field not used
    std::vector<std::string> expected;
  } cases[] = {
      {"distinct names stay", {"Name", "Qty"}, {"Name", "Qty"}},
      {"two of one name", {"Name", "Name"}, {"Name", "Name_1"}},
      {"letter case aside", {"Name", "Qty", "NAME"}, {"Name", "Qty", "NAME_2"}},
      {"three of one name", {"a", "a", "a"}, {"a", "a_1", "a_2"}},
      {"nothing left of a name", {"", "Name"}, {"PDBField0", "Name"}},
      {"a field named as a made name", {"PDBField1", ""}, {"PDBField1", "PDBField1_1"}},
      {"a made name taken before", {"a", "a_2", "a"}, {"a", "a_2", "a_2_2"}},
      {"unused fields name nothing", {"Name", "-", "Name"}, {"Name", "", "Name_2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fields past the case's list keep these zeroed definitions and get no cleaned name.
    FieldDefinition fields[kFieldCount] = {};
    std::vector<std::string> cleaned = c.cleaned;
    for (size_t i = 0; i < cleaned.size(); ++i) {
      // A "-" entry becomes a Not Used field, and its name is cleared so the function sees an
      // empty name there.
      fields[i].type = cleaned[i] == "-" ? corvalin::kFieldNotUsed : corvalin::kFieldText;
      if (cleaned[i] == "-") cleaned[i].clear();
    }
    const std::vector<std::string> names = FieldColumnNames(fields, cleaned);
    // There is one name per field slot, however short the cleaned list is.
    ASSERT_EQ(names.size(), static_cast<size_t>(kFieldCount));
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(names[i], c.expected[i]) << i;
    // Fields past the case's list must come back with an empty name.
    for (size_t i = c.expected.size(); i < names.size(); ++i) EXPECT_EQ(names[i], "") << i;
  }
}

}  // namespace
