// The forms data file of a database on the device: "<name>_CVF.PDB" beside the database file, found by
// its header name "<name>_CVF" (exactly), read once per database object and kept with it; the device
// never writes it.
#pragma once

#include <cstddef>

namespace corvalin {
class CorvalinPDB;
class FormPDB;
}  // namespace corvalin

namespace corvalin::handheld {

// Looks beside the database for its forms data file: "<name>_CVF.PDB", then the name with blanks and
// slashes as '_', then every "*.PDB" of the folder in name order, each taken only when its header is a
// forms data file header named "<name>_CVF". 1 found (out holds the path), 0 not found (out empty).
int FindDeviceFormsFile(const char* databaseName, const char* databasePath, char* out, size_t outSize);

// The forms data file object of the database: on the first call that finds a file it is read and kept
// with the database (also when reading failed: it then holds no forms); a lookup that found nothing is
// repeated at the next call. Null when the database has none.
FormPDB* LoadFormsFileOfDatabase(CorvalinPDB* db);

// Whether the database's forms data file (looked up as above) has a form with the Smartphone start flag
// for editing (mode 0) or for new records (any other mode).
int FormApplies(CorvalinPDB* db, int mode);

}  // namespace corvalin::handheld
