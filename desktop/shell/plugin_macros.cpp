// The plug-in macro words.
#include "plugin_macros.h"

namespace corvalin {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (C3 A9) counts as 1
// and "ab" counts as 2.
size_t Utf8Length(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

namespace {

// The first `limit` characters of a UTF-8 text.
std::string Utf8Prefix(const std::string& text, size_t limit) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the lead byte of character limit+1: "abc" with limit 2 gives "ab". A text of
      // limit characters or fewer comes back whole.
      if (chars == limit) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

// The path without the extension of its file name.
std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, so "d.x/f" stays as it is, while
  // "d/f.b.pdb" gives "d/f.b".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

}  // namespace

void ReplaceMacroWord(std::string& text, const std::string& word, const std::string& value, size_t limit) {
  if (word.empty() || text.find(word) == std::string::npos) return;
  std::string out;
  size_t from = 0;
  // Searching continues in the original text after each match, so a value that contains the word
  // is not replaced again.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, from)) {
    out.append(text, from, at - from);
    out += value;
    from = at + word.size();
  }
  out.append(text, from, std::string::npos);
  // The limit applies to the whole result; if the result would exceed it, no occurrence is
  // replaced.
  if (Utf8Length(out) <= limit) text = std::move(out);
}

std::string ExpandPlugInMacros(const std::string& text, std::string& previousFileName,
                               const PlugInMacroDatabase* database, const PlugInBrowsers& browsers) {
  // Input longer than the limit is cut first, at a character boundary.
  std::string work = Utf8Prefix(text, kPlugInTextLimit);
  if (database) {
    ReplaceMacroWord(work, "DATABASENAME", database->name);
    ReplaceMacroWord(work, "CURRENTFILENAMEONLY", WithoutExtension(database->path));
  }
  std::string openChoice, saveChoice;
  bool opened = false, saved = false;
  if (work.find("BROWSEOPENFILENAME") != std::string::npos) {
    // A dialog runs only when its word occurs; a missing or cancelled dialog gives an empty
    // replacement.
    opened = browsers.open && browsers.open(openChoice);
    if (!opened) openChoice.clear();
    ReplaceMacroWord(work, "BROWSEOPENFILENAME", openChoice);
  }
  if (work.find("BROWSESAVEFILENAME") != std::string::npos) {
    saved = browsers.save && browsers.save(saveChoice);
    if (!saved) saveChoice.clear();
    ReplaceMacroWord(work, "BROWSESAVEFILENAME", saveChoice);
  }
  ReplaceMacroWord(work, "PREVIOUSACTIONFILENAME", previousFileName);
  if (database) ReplaceMacroWord(work, "CURRENTFILENAME", database->path);
  // Updated after PREVIOUSACTIONFILENAME was replaced, so this text still gets the earlier
  // action's file.
  if (saved) previousFileName = saveChoice;
  else if (opened) previousFileName = openChoice;
  return work;
}

}  // namespace corvalin
