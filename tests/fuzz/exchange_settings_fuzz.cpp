// Fuzzes the data exchange tool's ".cvx" settings files both ways. The first byte chooses:
// - even: the bytes are a settings file; one that reads is written again, and the written bytes must
//   read back as the same settings;
// - odd: the bytes give settings (each value up to the next 0xFF byte, the words of the word options
//   picked by a byte); every such setting must be written, and read back equal, unless the tool refuses
//   it everywhere (a where clause that is not one condition, a path with stray quotes, a table name that is
//   empty or holds a control character, a merge's name with a double quote or a line break).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange_settings.h"
#include "fuzz_scratch.h"

namespace {

using namespace corvalin::exchange;

// Settings the tool refuses wherever they come from (a where clause that is not one condition, a path in
// quotes that are not one pair around it) are refused when written too, with that reason; every other
// setting a page can hold is written and reads back equal.
bool RefusedEverywhere(const std::string& why) {
  return why.rfind("The where clause must be one condition", 0) == 0 ||
         (why.rfind("The path of the option ", 0) == 0 && why.find("quotes") != std::string::npos) ||
         why.rfind("The table name of the option table: holds a control character", 0) == 0 ||
         why.rfind("The option table: is empty", 0) == 0 ||
         (why.rfind("The option ", 0) == 0 && why.find(" of a merge holds a double quote or a line break") != std::string::npos);
}

void RoundTrip(const ExchangePageSettings& settings) {
  std::string bytes, why;
  if (!FormatExchangeSettings(settings, &bytes, &why)) {
    fuzzing::Check(RefusedEverywhere(why), "settings a page can hold are written");
    return;
  }
  ExchangePageSettings back;
  fuzzing::Check(ReadExchangeSettings(bytes, &back, &why), "written settings read");
  fuzzing::Check(SameSettings(back, settings), "written settings read back equal");
}

// The fuzzer's bytes as a series of values.
struct Values {
  std::string_view data;
  std::string Text() {
    const size_t end = std::min(data.find('\xff'), data.size());
    std::string text(data.substr(0, end));
    data.remove_prefix(std::min(end + 1, data.size()));
    return text;
  }
  uint8_t Byte() {
    if (data.empty()) return 0;
    const uint8_t b = static_cast<uint8_t>(data.front());
    data.remove_prefix(1);
    return b;
  }
  std::string Word(std::initializer_list<const char*> words) {
    const uint8_t b = Byte();
    if (b % (words.size() + 1) == 0) return {};  // not set
    return *(words.begin() + (b % (words.size() + 1) - 1));
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names(Byte() % 4);
    for (std::string& name : names) name = Text();
    return names;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    ExchangePageSettings settings;
    std::string why;
    if (!ReadExchangeSettings(bytes, &settings, &why)) return 0;
    // "datasourcewizard" names the conversion-type page, which keeps no settings of its own.
    if (settings.mode == kModeDataSourceWizard) return 0;
    RoundTrip(settings);
    return 0;
  }
  Values v{bytes};
  ExchangePageSettings s;
  const int modes[] = {kModeNone, kModeExport, kModeImport, kModeMerge};
  s.mode = modes[v.Byte() % 4];
  s.databaseFile = v.Text();
  s.table = v.Text();
  s.dataSource = v.Text();
  s.accessFile = v.Text();
  s.whereClause = v.Text();
  s.options.password = v.Text();
  s.options.decryptPassword = v.Text();
  s.options.dsUserId = v.Text();
  s.options.dsPassword = v.Text();
  s.databaseReplaceMode = v.Word({"deletetable", "deleterows", "appendrows"});
  s.tableReplaceMode = v.Word({"deletetable", "deleterows", "appendrows"});
  s.importColumns = v.Word({"all", "selected", "mapped"});
  s.exportColumns = v.Word({"all", "selected", "mapped"});
  const uint8_t flags = v.Byte();
  s.options.doubleQuotes = flags & 1;
  s.useFilters = flags & 2;
  s.selectedColumns = v.Names();
  for (int n = v.Byte() % 4; n > 0; --n) {
    std::string from = v.Text();
    s.mappedColumns.emplace_back(from, v.Text());
  }
  RoundTrip(s);
  return 0;
}
