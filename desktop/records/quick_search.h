// The quick search of a database window as plain text rules: which key presses feed the typed text
// (letters, digits and the blank, up to 29 characters; Backspace takes the last one back) and how a
// search narrows it (a text that matches nothing loses its last character until something matches or
// the text is empty). The window runs the engine's search; this piece only decides about the text.
#pragma once

#include <functional>
#include <string>

namespace corvalin {

class QuickSearchText {
 public:
  static constexpr int kMaxLength = 29;

  // What a key press of the window did.
  enum class KeyResult {
    kChanged,  // a character was appended or taken back: the box gets Text() and the search runs
    kOpen,     // line feed or carriage return: the selected row's record opens
    kIgnored,  // any other key, a 30th character, or Backspace on an empty text
  };

  // One character typed while the grid, a button or the window has the focus (Backspace is 8).
  KeyResult KeyPress(char c);
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text) { text_ = text.substr(0, kMaxLength); }
  void Clear() { text_.clear(); }

  // Whether a character feeds the quick search: a-z, A-Z, 0-9 and the blank.
  static bool FeedsSearch(char c);

 private:
  std::string text_;
};

// The outcome of one quick search: the text the box ends with and the record found (-1 when none).
struct QuickSearchOutcome {
  std::string text;
  int record = -1;
};

// Searches for `text` with `find` (the record found, or -1); when nothing matches, the last character is
// taken back and the search runs again, until a record is found or the text is empty and matches
// nothing.
QuickSearchOutcome NarrowQuickSearch(std::string text, const std::function<int(const std::string&)>& find);

}  // namespace corvalin
