// A length limit for a multi-line text box, which Qt's QPlainTextEdit does not have: text typed or pasted
// past the limit is cut off at it, and the cursor stays where it was (at the limit when it was beyond).
#pragma once

class QPlainTextEdit;

namespace corvalin {

// Keeps `edit` at no more than `limit` characters from now on; a negative limit leaves it unlimited. A
// later call sets another limit (for a stored value longer than the field, shown whole).
void LimitPlainText(QPlainTextEdit* edit, int limit);

}  // namespace corvalin
