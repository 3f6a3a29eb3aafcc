/*
 * Applies key presses to the quick search text and shortens a search text one character at a time
 * until a record matches.
 */
#include "quick_search.h"

namespace corvalin {

bool QuickSearchText::FeedsSearch(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

QuickSearchText::KeyResult QuickSearchText::KeyPress(char c) {
  if (FeedsSearch(c)) {
    if (static_cast<int>(text_.size()) >= kMaxLength) return KeyResult::kIgnored;
    text_.push_back(c);
    return KeyResult::kChanged;
  }
  if (c == '\b') {
    if (text_.empty()) return KeyResult::kIgnored;
    text_.pop_back();
    return KeyResult::kChanged;
  }
  if (c == '\n' || c == '\r') return KeyResult::kOpen;
  return KeyResult::kIgnored;
}

// Example: if "abc" and "ab" match nothing but "a" does, find runs three times and {"a", record}
// is returned; an empty text is tried once.
QuickSearchOutcome NarrowQuickSearch(std::string text, const std::function<int(const std::string&)>& find) {
  for (;;) {
    const int record = find(text);
    if (record >= 0 || text.empty()) return {text, record};
    text.pop_back();
  }
}

}  // namespace corvalin
