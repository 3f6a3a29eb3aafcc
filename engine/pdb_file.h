// The small file routines around opening and saving a database: the file header reader and writer,
// the test whether a file is a database of this system (with the shared header of the file tested
// last), raw record reads straight from a file, big-endian stream reads and writes, and file presence
// and size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "pdb_format.h"

namespace corvalin {

class FormPDB;


// Reads the 78-byte header of the file at `path`: 0 when the file does not open, 1 when the creator is
// `Crvl`, -1 otherwise (also when the file is shorter than a header; the header is then zero-filled).
int ReadPdbHeader(const char* path, PdbHeader* header);
// The header of the file the calling thread opened last (read by the desktop); each thread has its own.
// Whether a file is a database is judged by JudgeDatabaseFile (file_checks.h).
PdbHeader& SharedPdbHeader();

// The raw bytes of record i read straight from the file, in a new buffer. The record ends where record i + 1 starts, or at the end of the file for the last
// one. Null when i is not below recordCount, the file does not open, the record list entry cannot be
// read, a seek fails, the next record starts before this one or the record is 65,535 bytes or longer.
std::unique_ptr<uint8_t[]> ReadRawRecord(const char* path, int i, uint32_t* length, int recordCount);

// Big-endian stream reads and writes of 4 and 2 bytes. The readers return 1, or 0 (value 0) when the
// stream ended first; the writers return 1, or 0 when the bytes could not be written.
int ReadBigEndian32(uint32_t* value, std::FILE* stream);
int ReadBigEndian16(uint16_t* value, std::FILE* stream);
int ReadBigEndian16(uint32_t* value, std::FILE* stream);  // widened to 32 bits
int WriteBigEndian32(uint32_t value, std::FILE* stream);
int WriteBigEndian16(uint16_t value, std::FILE* stream);
// Reads one 8-byte record list entry (offset, attribute byte, unique id reversed into memory order);
// 1, or 0 when the stream ended first.
int ReadRecordListEntry(RecordListEntry* entry, std::FILE* stream);

// 1 when the file opens for reading.
int FileExists(const char* path);
// Size in bytes, 0 when the file is missing.
long FileSize(const char* path);

// Destroys a forms data file object owned by a database. The forms code defines it; until it is linked
// in no FormPDB can exist and the default does nothing.
void DeleteFormPDB(FormPDB* forms);

}  // namespace corvalin
