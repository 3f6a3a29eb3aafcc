// The macro words of the plug-in commands' file names, commands and parameters, replaced when a plug-in
// runs. Standard library only; texts are UTF-8 and their lengths count characters.
//
//   DATABASENAME            the current database's name (header name)
//   CURRENTFILENAMEONLY     the current database's path without its extension
//   CURRENTFILENAME         the current database's path
//   BROWSEOPENFILENAME      a file the user picks in an open dialog (empty when cancelled)
//   BROWSESAVEFILENAME      a file the user picks in a save dialog (empty when cancelled)
//   PREVIOUSACTIONFILENAME  the file of the previous action of the same run
// Words are matched with letter case. Without a current database its three words stay as typed.
#pragma once

#include <functional>
#include <string>

namespace corvalin {

// The most characters an expanded text holds; a replacement that would make it longer is not made.
constexpr size_t kPlugInTextLimit = 1024;

struct PlugInMacroDatabase {
  std::string name;
  std::string path;
};

// The two browse dialogs: true with the chosen file, false when cancelled.
struct PlugInBrowsers {
  std::function<bool(std::string& chosen)> open;
  std::function<bool(std::string& chosen)> save;
};

// ExpandPlugInMacros: the text with its words replaced in the order above (CURRENTFILENAMEONLY before
// CURRENTFILENAME, whose letters begin it). A file chosen in a browse dialog becomes the previous file
// name afterwards (the save dialog's when both chose one); a cancelled dialog leaves it as it was.
std::string ExpandPlugInMacros(const std::string& text, std::string& previousFileName,
                               const PlugInMacroDatabase* database, const PlugInBrowsers& browsers);

// Every occurrence of `word`, left to right, replaced by `value` (replaced text is not searched again);
// the text stays as it was when the result would be longer than `limit` characters.
void ReplaceMacroWord(std::string& text, const std::string& word, const std::string& value,
                      size_t limit = kPlugInTextLimit);

// Characters of a UTF-8 text.
size_t Utf8Length(const std::string& text);

}  // namespace corvalin
