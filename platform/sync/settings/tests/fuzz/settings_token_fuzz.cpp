// Fuzzes the settings line tokenizer: every token read lies inside the text, the text after it is a
// shorter tail of the text, and reading tokens one after the other ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "sync_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvalin;
  const std::string copy(reinterpret_cast<const char*>(data), size);
  std::string_view text = copy;
  std::string value;
  while (const std::optional<std::string_view> rest = NextSettingsToken(text, value)) {
    fuzzing::Check(rest->size() < text.size(), "the text after a token is shorter");
    fuzzing::Check(rest->data() + rest->size() == text.data() + text.size(), "the text after a token is a tail");
    fuzzing::Check(text.find(value) != std::string_view::npos, "the value lies inside the text");
    text = *rest;
  }
  return 0;
}
