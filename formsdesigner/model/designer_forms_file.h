// Where the forms designer finds and makes the forms data file of a database, and which handheld
// user's folder a database lies in.
//
// Database names are the header names of database files (Windows-1252 bytes, as stored); paths are the
// program's paths (UTF-8). A forms file's header name is the database name with "_CVF" appended; its
// file name is that with every blank made '_' (slashes are kept, so a name holding a separator or ".."
// names no file at all and is never looked up or created). Folders are read as listings: only regular
// files count, and names are matched without regard to letter case.
#pragma once

#include <functional>
#include <string>

#include "handheld_users.h"

namespace corvalin {

class FormPDB;

namespace designer {

// The conduit tests are the handheld directory's (its designer build, HandheldSetup::designerBuild).
using corvalin::IsPalmConduitInstalled;
using corvalin::IsPocketPCConduitInstalled;
using corvalin::IsSmartphoneConduitInstalled;

// "<name>_CVF" as a forms file's header keeps it (at most 31 characters).
std::string FormsHeaderName(const std::string& databaseName);
// "<name with blanks and folder separators ('/', '\\') as '_'>_CVF" (Windows-1252 bytes): a name that stays
// in its folder.
std::string FormsFileBaseName(const std::string& databaseName);

// The forms data file of a database: 1 with its path in out, 0 (out unchanged) when none counts. The
// candidates, in this order: "<name>_cvf.PDB" and "<name with blanks as '_'>_CVF.PDB" in the database's
// folder; when the database lies in a handheld user's folder (IsDatabaseInUserFolder), the same two in
// that user's own folder; then every "*.PDB" of the database's folder, names in order without regard
// to case. A candidate counts when its header is a forms file header (creator "CVFM") whose name is
// FormsHeaderName(databaseName).
int FindFormsFile(const std::string& databaseName, const std::string& databasePath, std::string& out);

// What is wrong with the file at path as the forms data file whose header name is headerName, in words
// (UTF-8, to follow "cannot be used: "): a folder or another entry that is no regular file, a file that
// cannot be read, is empty, is shorter than a file header, is no forms data file or whose header names
// another database. Empty when the file is a usable forms file of that name or there is no such entry.
// *leaveAlone (when given) tells whether the entry must not be moved aside for a new forms file: a
// database file (creator Crvl), or a device, pipe or socket.
std::string FormsFileProblem(const std::string& path, const std::string& headerName, bool* leaveAlone = nullptr);

// The entry at the place of the database's forms data file that FindFormsFile passed over because it
// cannot be used: the first two names of FindFormsFile (in any letter case) in the database's folder
// and, for a database in a handheld user's folder, in that user's own folder. 1 with its path and
// FormsFileProblem (and whether to leave it alone); 0 when there is none (the rest unchanged).
int FindUnusableFormsFile(const std::string& databaseName, const std::string& databasePath, std::string& path,
                          std::string& problem, bool& leaveAlone);

// 1 when the file exists and lies in a handheld user's folder (a directory read for this call): a Palm
// OS user's database folder must be the path's own folder and the Palm conduit installed; another
// user's database folder need only be contained in the path (letters compared without case).
int IsDatabaseInUserFolder(const std::string& path);

// For user i of the directory: a Palm OS user's conduit is the Palm conduit, every other user's the
// Pocket PC conduit. 0 for an index outside the directory.
int IsConduitInstalledForUser(const AllUserData& users, int i);

// The path a new forms file of the database takes: "<FormsFileBaseName>.PDB" in the database's folder,
// or in the own folder of the handheld user whose database or install folder holds that path when the
// database lies in a user's folder. 1 with the path in out; 0 when the name names no file, no user's
// folder fits, or a file of that name (in any letter case) is there already, with the sentence that says
// which in *why (when given).
int NewFormsFilePath(const std::string& databaseName, const std::string& databasePath, std::string& out,
                     std::string* why = nullptr);

// Prepares forms as a new, empty forms file of the database at NewFormsFilePath (header name
// FormsHeaderName, open, not modified; nothing is written until it is saved). 1 with the path in
// formsPath; 0 when NewFormsFilePath gives none (forms and formsPath unchanged; *why says why).
int CreateFormsFile(FormPDB& forms, const std::string& databaseName, std::string& formsPath,
                    const std::string& databasePath, std::string* why = nullptr);

// Loads the forms file: 1; 0 when it cannot be read, and then the object holds no forms and is not
// open (the engine's message went to its host).
int LoadFormsFile(FormPDB& forms, const std::string& path);

// The answer to a Yes/No/Cancel question.
enum class Answer { Yes, No, Cancel };
// Asks a question with Yes, No and Cancel: (text, caption) -> answer.
using AskYesNoCancel = std::function<Answer(const std::string& text, const std::string& caption)>;

// The question that offers the synchronised copy at copyPath.
std::string PocketPCPathQuestion(const std::string& copyPath);

// With the Pocket PC conduit, a database chosen in a Pocket PC user's install folder has a synchronised
// copy in the user's database folder; when that copy exists the user is asked ("QUESTION") whether to
// open it instead. 1 path replaced by the copy (Yes), -1 Cancel, 0 otherwise (path unchanged).
int CheckPocketPCDatabasePath(std::string& path, const AskYesNoCancel& ask);

}  // namespace designer
}  // namespace corvalin
