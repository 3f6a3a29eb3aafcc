// Which answer the action key gives to a question. A question whose Yes destroys or replaces (deletes a
// record, the records of the list, the linked records or a database file, puts a received file over the
// one already there, saves over another program's changes or drops one's own) is asked with
// HandheldApp::AskBeforeDestroying and takes No as its default answer: the action key (and Back) answer
// No there, and the user moves to Yes, the left soft key, to confirm. Every other question keeps Yes.
// The screens of the program's own choices whose one answer destroys (dialog 164, a received file over a
// stored one) likewise start on the answer that keeps, and Back gives it.
#pragma once

namespace corvalin::handheld {

enum class QuestionDefault { Yes, No };

}  // namespace corvalin::handheld
