// The one table of texts that every crossing of the system's boundaries is tested with: each row a text
// as a UTF-8 peer holds it, what a database file holds once it came in (Windows-1252, "?" for each
// character that code page has no form for) and how many characters were so replaced.
#pragma once

#include <string>
#include <vector>

#include "codepage.h"

struct CrossingText {
  const char* label;
  std::string utf8;    // the text as a peer (a table, a CSV file, a client) holds it
  std::string cp1252;  // what a database holds after it came in
  size_t replaced;     // characters that became "?"
};

// 2,000 characters of Windows-1252 letters beyond ASCII.
inline std::string LongCrossingText() {
  std::string text;
  while (text.size() < 2000) text += "caf\xe9 \x80 ";
  text.resize(2000);
  return text;
}

inline const std::vector<CrossingText>& CrossingTexts() {
  static const std::vector<CrossingText> texts = {
      {"ascii", "plain text", "plain text", 0},
      {"e acute", "caf\xc3\xa9", "caf\xe9", 0},
      {"euro", "\xe2\x82\xac 5", "\x80 5", 0},
      {"curly quotes", "\xe2\x80\x9cq\xe2\x80\x9d", "\x93q\x94", 0},
      {"trade mark", "Corvalin\xe2\x84\xa2", "Corvalin\x99", 0},
      {"omega", "\xce\xa9 ohm", "? ohm", 1},
      {"japanese", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "???", 3},
      {"emoji", "smile \xf0\x9f\x98\x80", "smile ?", 1},
      {"empty", "", "", 0},
      {"2,000 characters", corvalin::Cp1252ToUtf8(LongCrossingText()), LongCrossingText(), 0},
  };
  return texts;
}
