/* cvlconduit: the conduit set-up library for installation programs and other outside callers
 * (libcvlconduit.so). It sets up the per-database synchronisation settings ("MultiSyncSettings.dat" in
 * the install folder) for Palm HotSync use, applies set-up scripts, lists the HotSync users, installs
 * a database for one of them and removes the sharing-server entries. Every call loads and saves the
 * settings file itself; nothing is kept between calls. One caller at a time.
 *
 * Each function but DeleteVeltraneEntries takes first a 32-bit value that it does not read (the
 * caller's window) and then a pointer to a number and a text, as installation programs call library
 * functions. Texts are NUL-terminated in the system's character set (UTF-8). Messages of the settings
 * code go to standard error. */
#ifndef CVLCONDUIT_H
#define CVLCONDUIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lists the database file for all HotSync users without ODBC exchange, adding an entry when it has
 * none (a file that does not exist yet is listed too); the entry's method, commands and users stay.
 * 1 done; 0 failed (settings not loaded or not saved, a path the settings file cannot hold, and, with a
 * message, an empty, relative or folder path, or a file that does not open as a database, judged as
 * Open judges it: the message is the engine's sentence naming the file and its cause, listed before or
 * not). `value` is not read. */
int32_t TidewellSimpleSetup(uint32_t window, int32_t* value, const char* path);

/* TidewellSimpleSetup for every "*.pdb" file of the folder (the extension in any letter case), in name
 * order. 1 when all were done (also with none); 0 at the first that failed. */
int32_t TidewellSimpleDirSetup(uint32_t window, int32_t* value, const char* folder);

/* Applies the set-up script at the path. 0 done; 1 no such file; 2 not readable (also: a folder, a
 * named pipe or a device, a file larger than 16 MB; the script is read only when it is a regular file of
 * at most that size, and never waited on); 4 the settings file does not load; 5 it cannot be saved (also:
 * a value it cannot hold); 6 an unknown tag; 7 a user name without its platform line; 8 an unknown
 * platform word; 9 the ODBC settings file named does not exist; 10 the exchange files cannot be made or
 * copied; 11 a check word other than CVL_SYNC_CHECK and CVL_SYNC_UNCHECK; 12 an unknown sync method word;
 * 13 a command option outside 0..2; 14 a line longer than 4,999 characters; 15 a value longer than 499
 * characters (the platform word 483); 16 an empty database path; 17 a database path that names a folder
 * (or a named pipe, a device); 18 a database path that is not absolute; 19 the last line has no line end
 * (a script cut short, whose last value may be half of one); 20 the settings would list more than 10,000
 * databases; 21 a line that is not "tag: value" (no colon), or an empty line that more lines follow (empty
 * lines at the end are the end). The whole script is taken before any of it is applied: after any result
 * but 0 nothing of it is applied (no settings, no registry value, no exchange file). Every result but 0
 * prints one message naming the script, the result, the line where there is one, and the reason. The same file reached by
 * another path (through "..", a symbolic link) is the same entry. */
int32_t TidewellAdvancedSetup(uint32_t window, int32_t* value, const char* scriptPath);

/* The name of HotSync user *index into `name` (2,000 bytes always suffice). The number of HotSync
 * users; -1 when *index is not below it (`name` untouched); -2 when the user list is not available. */
int32_t GetPalmUser(uint32_t window, uint32_t* index, char* name);

/* Queues the file for a HotSync user's next synchronisation. With *index 0 or more the user is the one
 * at that index; below 0 `path` holds the path, a NUL and the user's name, read up to 2,000 characters
 * and its NUL. A buffer may end right after the path's NUL: the bytes after it are read only as far as
 * the process's memory can be read, and none there is an empty name. 1 queued; 0 failed (no such user,
 * a name without its NUL within 2,000 characters, the Palm Desktop not found, the copy failed). */
int32_t InstallPalmDatabase(uint32_t window, int32_t* index, const char* path);

/* Removes every entry of the sharing server. The number removed; -1 when the settings file does not
 * load or cannot be saved. */
int32_t DeleteVeltraneEntries(void);

#ifdef __cplusplus
}
#endif

#endif /* CVLCONDUIT_H */
