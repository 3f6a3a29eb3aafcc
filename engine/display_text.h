// Display text of field values: what the record grid, printing, exports, reports and searches show for
// a field of a record, by field type, straight from the packed record image.
//
// One rule for every text routine here: the size given is the size of the caller's buffer, and at most
// size - 1 characters and a terminator are written. The operations on a database are in corvalin_pdb.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdb_format.h"

namespace corvalin {

// The text of a Calculated value that cannot be shown (missing, empty or of an unknown result type).
constexpr const char* kCalculatedErrorText = "Error!";

// Stored length of field j's value in a record image (packed or full-size), 0 when the image does not
// hold the field. An imageSize of 0xFFFFFFFF means "not given".
int FieldStoredLength(const uint8_t* image, int field, uint32_t imageSize = 0xFFFFFFFF);

// Copies at most size - 1 bytes of text (up to its NUL or `length` bytes) and a terminator into buffer;
// nothing when size is 0. Returns the number of characters written.
size_t CopyTextBounded(char* buffer, size_t size, const char* text, size_t length = static_cast<size_t>(-1));

// The smaller of two integers (the second when they are equal).
int MinInt(int a, int b);

// Gives a zero modificationDate, then a zero creationDate, the current file time (CurrentFileTime).
// 1 when neither was zero, else 0.
int FillHeaderDates(PdbHeader* header);

}  // namespace corvalin
