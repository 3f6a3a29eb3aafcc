#include "questions.h"

namespace corvalin::handheld {

namespace {

// The questions whose Yes destroys: by caption, and where the caption is a general one, by the start of
// the text.
struct Destroying {
  const char* caption;
  const char* textStart;
};

constexpr Destroying kDestroying[] = {
    {"Confirm Delete", ""},  // the record in the editor or the form view
    {"Delete?", ""},         // the records of the list, a database file of the list
    {"Replace?", ""},        // a received file over the one already there
    {"File Changed", ""},    // saving over another program's changes, or closing without one's own
    {"QUESTION", "Would you like to delete the linked records also?"},
};

}  // namespace

QuestionDefault DefaultAnswer(const QString& caption, const QString& text) {
  for (const Destroying& d : kDestroying) {
    if (caption == QLatin1String(d.caption) && text.startsWith(QLatin1String(d.textStart)))
      return QuestionDefault::No;
  }
  return QuestionDefault::Yes;
}

}  // namespace corvalin::handheld
