#include "designer_host.h"

#include <cstring>

namespace corvalin {
namespace designer {

void DesignerEngineHost::Trace(const char* line) {
  static constexpr char kPrefix[] = "PDBLIB: ";
  std::string text = line ? line : "";
  if (log_) log_(text);
  if (text.rfind(kPrefix, 0) == 0) text.erase(0, std::strlen(kPrefix));
  // A long session keeps its most recent messages only.
  if (messages_.size() >= 100) messages_.erase(messages_.begin());
  messages_.push_back(std::move(text));
}

}  // namespace designer
}  // namespace corvalin
