// Which answer the action key gives to a question. A question whose Yes deletes or overwrites records
// or files (a record, the records of the list, a database file, a file received over one already there,
// another program's changes saved over, one's own changes dropped) takes No as its default answer: the
// action key (and Back) answer No there, and the user moves to Yes, the left soft key, to confirm, as
// careful programs mark such boxes. Every other question keeps Yes. The program's questions and the
// engine's reach the screen through one place (HandheldServices::AskYesNo), which asks this.
#pragma once

#include <QString>

namespace corvalin::handheld {

enum class QuestionDefault { Yes, No };

// The default answer of the question with this caption and text.
QuestionDefault DefaultAnswer(const QString& caption, const QString& text);

}  // namespace corvalin::handheld
