// Installing a database file to a handheld user: the file is copied into the user's install folder
// (from which the synchronisation software takes it to the device) and beside it into the user's
// database folder. Palm OS installs without the product's conduit also leave a HotSync install request
// ("Install<id>" = 1 under "Pilot Desktop\HotSync Manager") for the Palm Desktop.
#pragma once

#include <string>

namespace corvalin {

class AllUserData;

// Copies source to dest, replacing a file there (written aside and renamed into place). A dest equal to
// the source (letters compared without case) copies nothing and counts as done. An empty folder part
// never counts as a place to copy to. true when done.
bool CopyFileReplacing(const std::string& source, const std::string& dest);

// The database name with blank, '"', '&', '*', '.', '/', ':', '<', '>', '?', '\' and '|' replaced by '_',
// followed by ".PDB". Both texts in Windows-1252.
std::string DatabaseNameToFileName(const std::string& databaseName);
// The name a file is installed under: for a database of this product the file name made of its stored
// name (UTF-8), else the file name part of the source.
std::string MakeInstallFileName(const std::string& source);

// Installs one file to user i of the directory: 1 done, 0 failed (a copy that failed, an index out of
// range, a Pocket PC user that nothing synchronises files for). With useDatabaseName the file is
// installed under MakeInstallFileName, else under its own name.
int InstallFileToUser(AllUserData& users, int i, const std::string& source, int useDatabaseName);

}  // namespace corvalin
