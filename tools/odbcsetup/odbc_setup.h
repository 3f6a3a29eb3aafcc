// cvlodbcinst, the ODBC set-up program: marks the driver as installed in the registry, registers the
// driver library with the ODBC installer, makes one data source per handheld user (Palm HotSync users
// and Pocket PC users) and, with -u, takes all of that away again.
//
// The driver is libodbccvl.so of the installation the program belongs to; it is loaded by its full path
// and its DllRegisterServer / DllUnregisterServer called. Data sources are made through the installer's
// SQLConfigDataSource, which hands the attribute text to the driver's ConfigDSN. The Palm users come from
// the Palm Desktop binding (platform/sync/settings/palm_desktop.h), loaded from the folder given on the
// command line; the Pocket PC users from the registry store and the folders it names.
//
// Messages go to the sync message sink (sync_messages.h) with the caption "Corvalin ODBC Installer".
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvalin {

inline constexpr const char* kOdbcInstallerCaption = "Corvalin ODBC Installer";
inline constexpr const char* kOdbcDriverKey = "Software\\Brevik Software\\Corvalin4\\ODBCDriver";
inline constexpr const char* kOdbcDriverName = "Corvalin Driver (*.pdb)";
inline constexpr const char* kOdbcDriverLibrary = "libodbccvl.so";

// Codes of this program beside the binding's (palm_desktop.h).
enum OdbcSetupCode {
  kSetupUserNotRead = -1207,
  kSetupDataSourceFailed = -1208,
  kSetupDriverNotRegistered = -1209,
  kSetupNoFolder = -1210,
};

// The message of a code (nothing for 0), followed by `detail` on lines of its own when given.
void InstallerErrorText(int code, const std::string& detail = std::string());

// What the program's arguments ask for. Only the first argument (the one after -u) is read as an option:
// "--help", "-h", "-?" and "/?" ask for the usage, any other word of more than one character that starts
// with "-" is an unknown option; otherwise the arguments are joined by single blanks into
// `commandLine`, the text FolderArgument reads (a folder starting with "-" is written "./-folder").
struct OdbcSetupCommand {
  enum Action { kSetup, kRemove, kUsage, kUnknownOption };
  Action action = kSetup;
  std::string commandLine;
  std::string unknownOption;
};
OdbcSetupCommand ReadOdbcSetupArguments(const std::vector<std::string>& arguments);

// The usage lines, each ending in a line break.
inline constexpr const char* kOdbcSetupUsage =
    "usage: cvlodbcinst <folder of the Palm libraries>      register the driver, make the users' data sources\n"
    "       cvlodbcinst -u <folder of the Palm libraries>   remove them again\n";

// The folder of the Palm libraries from the command line (the arguments joined by blanks): a text that
// starts with a double quote gives what follows it up to the last double quote (the rest when there is
// no second one), any other text is taken whole.
std::string FolderArgument(const std::string& commandLine);

// The data source name of a user: every character but A-Z, a-z and 0-9 becomes a blank, "CVL <platform>
// user: " goes before it, a name longer than 30 characters is cut to 31, and trailing blanks go (the
// installer would trim them from the section name, so the name written would not be the one found).
std::string UserDataSourceName(const std::string& userName, const std::string& platform);

// The attribute text handed to ConfigDSN: "DSN=...; Description=General data source for Corvalin
// <platform> user: <user>; DefaultPath=<folder>". Control characters of the user name become blanks; a
// value holding ";" is put in braces. Empty when the folder cannot be written into the text (a control
// character, or a "}" where braces are needed or at its start).
std::string UserDataSourceAttributes(const std::string& dataSourceName, const std::string& userName,
                                     const std::string& folder, const std::string& platform);

// Makes (or, when the set-up made one of that name before, configures again) the data source `name` of
// a Palm or Pocket PC user (`platform` "Palm" or "PPC"), marked as the set-up's: 0 only when it can be
// read back under that name with this driver and folder; else -1208 with the reason in `detail`. A name
// that a data source the set-up did not make has is refused (DataSourceNotMadeBySetup). A new data
// source that does not read back is taken away again. The sections of the user's file that the call
// wrote and left (by the names the installer gave them) are added to `written`.
int CreatePalmDataSource(const std::string& name, const std::string& userName, const std::string& folder,
                         const std::string& platform, std::string* detail,
                         std::vector<std::string>* written = nullptr);

// Whether a data source of that name exists that the set-up did not make: the user's or the system's of
// another driver, the system's, or the user's own on this driver (the set-up marks each data source it
// makes with "MadeBy=cvlodbcinst"; one made by a set-up before the mark counts as its own when the
// registry's record of it names the folder it still has). `what` says which ("a data source of another
// driver (SQLite3)"). Such a data source is never written or removed.
bool DataSourceNotMadeBySetup(const std::string& name, std::string* what);

// The text of an installer file (odbc.ini, odbcinst.ini) that the installer wrote again as `after`,
// from the text `before` it had: the sections the installer left as they were keep their text, and with
// it the comments, blank lines and spelling around them; a changed section keeps its lines where their
// keys kept their values; a section the installer removed goes with its header, keys and blank lines
// (the user's comments and other lines inside it stay, as do the comments and blank lines after its last
// key); a new one is added at the end, without blank lines.
std::string MergeIniChanges(const std::string& before, const std::string& after);

// One data source this program makes: the user's name, folder and platform word ("Palm" or "PPC").
struct UserDataSource {
  std::string userName;
  std::string folder;
  std::string platform;
};

// The data source names of `users` in their order: UserDataSourceName, and for a user whose name
// another user before took (letter case ignored), or a data source the set-up did not make has (`other`, given
// the name, says what it is), the name with " 2", " 3", ... added (cut before it to stay within
// 31 characters). Each such choice is told in `notes`.
using OtherDataSourceCheck = std::function<bool(const std::string& name, std::string* what)>;
std::vector<std::string> DistinctDataSourceNames(const std::vector<UserDataSource>& users,
                                                 std::vector<std::string>* notes,
                                                 const OtherDataSourceCheck& other = nullptr);

// The Palm HotSync users from the libraries in `folder`: each user's folder is the HotSync folder, the
// user's directory and "Corvalin4" when the key "...\Corvalin4\Conduit" exists, else "Backup". 0, or
// the first failing code (-1201, -1202, the conduit manager's, -1206, -1207); the users read before a
// failure stay in `users`.
int ReadPalmUsers(const std::string& folder, std::vector<UserDataSource>* users);

// The Pocket PC users: with the key "...\Corvalin4\ActiveSync" the sub-folders of its
// "DesktopDatabaseDir" (except "CondInst", which holds the Palm libraries), else the ActiveSync
// partners with their "DisplayName" and "Briefcase Path" up to the first one lacking either.
std::vector<UserDataSource> ReadPocketPCUsers();


// The driver library of the installation the program in `programFolder` belongs to: <prefix>/lib*/odbc/
// then <prefix>/lib/*/odbc/, with <prefix> the folder above the program's. Empty when none exists.
std::string FindDriverLibrary(const std::string& programFolder);

// Registers the driver library (its DllRegisterServer): 0, or -1209 with the reason in `detail`. A driver
// already registered with this library is left as it is.
int RegisterOdbcDriver(const std::string& library, std::string* detail);
// Unregisters it (DllUnregisterServer) when this program registered it: 0, or -1209 with the reason.
int UnregisterOdbcDriver(const std::string& library, std::string* detail);

// The key "...\Corvalin4\ODBCDriver" with its default value "installed" and "installed"="yes"; false
// (with the reason) when the registry cannot be written.
bool MarkDriverInstalled(std::string* detail);

// For each program of the product found in `programFolder` (CVForms, cvlcondcfg, cvxodbc) writes the
// registry value by which the others find it, when missing or naming a place without the program, and
// makes sure the product's install folder is set.
void WriteProgramLocations(const std::string& programFolder);

// The whole set-up, as the program runs it: 0 when the driver is registered and every data source was
// made (and reads back as written), else 1 (after the messages, and a summary: whether the driver is
// registered, the data sources made, and the users without one and why). The sections written are
// recorded under "...\ODBCDriver\DataSources" for -u. A data source of another driver is never
// overwritten: its user's gets the next free name.
int RunOdbcSetup(const std::string& commandLine, const std::string& programFolder);
// -u: removes the data sources the set-up made (DataSourceNotMadeBySetup tells which), unregisters the
// driver when no data source (the user's or the system's) uses it any more (else it says which do), and
// deletes the ODBCDriver key; 0 when every data source the set-up made was removed and the driver
// unregistered or kept for those others. The key keeps the record of what is still there (the data
// sources not removed, the driver's registration), so that a later -u can take it away. Both runs leave the installer's
// files as they found them but for their own sections (MergeIniChanges).
int RunOdbcRemoval(const std::string& commandLine, const std::string& programFolder);

}  // namespace corvalin
