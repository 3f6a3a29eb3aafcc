// File and folder helpers of the engine: whether a file exists, finding a database file by its database
// name, deleting by a wildcard pattern, copying without control characters, counting CSV records, the
// user's documents folder and splitting paths.
//
// Names in a folder are matched without regard to case (an exact match is preferred) and folders are
// walked in sorted order, so lookups behave alike on every file system. Lookups consider regular files
// only, and files the engine did not write are opened so that the open never waits (a named pipe or a
// device is refused, not read).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace corvalin {

// The size of a path buffer of the engine.
constexpr size_t kPathSize = 1024;

// 1 when the file opens for reading (a folder does not count), else 0.
int FileExists(const char* path);
// 1 and the user's documents folder ($XDG_DOCUMENTS_DIR, else $HOME/Documents), else 0 with dest empty.
int GetPersonalFolder(char* dest, size_t destSize = kPathSize);
// The handheld build's documents folder: once set (at start-up, before other threads run engine
// operations), GetPersonalFolder gives it instead of the user's; an empty folder restores the user's.
void SetPersonalFolder(const std::string& folder);
// The rules by which FindDatabaseFile finds a database: the desktop program's, or the handheld
// program's (FindDeviceDatabaseFile, views.h).
enum class DatabaseLookup {
  Desktop,  // "<name>.PDB" may carry the header name in other letter case; the folder of path is scanned
  Device,   // every header name is compared exactly; a path holding '*' scans the documents folder's
            // "Corvalin" folder instead of its own
};
// The path of the database named `name` in the folder of `path` (a file or a folder ending in '/'):
// "<name>.PDB" whose header name equals the name (desktop: without regard to case); else "<name with
// blanks and slashes as '_'>.PDB" whose header name equals it exactly; else the first "*.PDB" of the
// scanned folder, in sorted order, whose header name equals it exactly. File names are matched without
// regard to case (an exact one first) and only among the files of the folder, so a name never leads
// outside it. 1 with the path in out, 0 when none is found or the path does not fit (out empty).
int FindDatabaseFile(const char* name, const char* path, char* out, size_t outSize = kPathSize,
                     DatabaseLookup policy = DatabaseLookup::Desktop);
// Reads the first n bytes of a regular file through the engine's file system (which never waits on a
// pipe or a device): 1 when all n were read, 0 when the file cannot be opened as a regular file or is
// shorter.
int ReadFileHead(const char* path, void* bytes, size_t n);
// Whether a name taken from a file or a field definition can stand as one file name inside a folder:
// not empty, no '/' or '\', no "..".
bool IsPlainFileName(const std::string& name);
// The name under which the regular file `fileName` is listed in `folder` (the exact name when it is
// there, else the first one in sorted order equal to it without regard to case); empty when there is
// none or fileName is not a plain file name (IsPlainFileName). No wildcards: '*' and '?' are letters.
std::string FileNameInFolder(const std::string& folder, const std::string& fileName);
// The regular files of a folder, sorted by name.
std::vector<std::string> RegularFilesOfFolder(const std::string& folder);
// 1 when both paths name the same file (the same device and file number), else 0 (also when either
// does not exist).
int SameFile(const char* a, const char* b);

// Deletes the files that match a path pattern ('*' and '?' in the last component). 0 when every match was
// deleted, 1 when a deletion failed (the rest are left), 2 when nothing matched.
int DeleteMatchingFiles(const char* pattern);
// Copies a file leaving out the bytes 0-9 (tab included; CR and LF stay). 1 when copied; 0 when the
// source cannot be opened as a regular file (nothing written) or the destination cannot be created or
// written.
int CopyFileWithoutControlChars(const char* source, const char* dest);
// The number of CSV records of a stream from its start (one less with the header flag, never below 0);
// a record ends at a CR, LF or NUL outside quotes, with one CR or LF after it. 0 with the message
// "ERROR: GetNumberOfRecords: Could not seek to start" when the stream cannot be rewound.
int GetNumberOfRecords(std::FILE* stream, int header, char separator = ',');
// Splits a path (cut to 260 characters) into drive ("C:"), directory (with its trailing separator), name
// and extension (with its dot); each output is optional and receives at most 255 characters (256-byte
// buffers). '/' and '\' both separate; a final "." or ".." belongs to the directory. Flags: 1 the name or
// extension holds '*' or '?', 2 an extension, 4 a name, 8 a directory, 16 a drive.
int SplitPath(const char* path, char* drive, char* dir, char* name, char* ext);

}  // namespace corvalin
