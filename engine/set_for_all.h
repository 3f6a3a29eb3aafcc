// Setting one field in all records (SetFieldForAll) and
// the sorting of the editors' text lists: pick lists of texts or of numbers shown in ascending order.
#pragma once

#include <string>

#include "database_handle.h"

namespace corvalin {

class CorvalinPDB;

// Sort an array of text pointers in place, ascending: strings byte by byte (strcmp), numbers by the
// value of each text (ParseNumberOf). Shell sort with the gaps (5 x gap - 1) / 11 down to 1; fewer than
// two entries are left alone.
void ShellSortStrings(const char** texts, int count);
void ShellSortStrings(char** texts, int count);
void ShellSortNumbers(const char** texts, int count);
void ShellSortNumbers(char** texts, int count);

// Gives field j the value in every record (allRecords) or in every record in the filter with the
// window's link filter: a text for Text, Integer, Float, Note, DB Popup, Date and Time fields, a
// 14-byte encoded item key for Pop-Up, a byte (0 = FALSE) for Check-Box; other types are not set.
// Records in which field j is encrypted are skipped. Then rebuilds the filter table and recalculates
// from record 0: Recalculate's result. -1 for a field outside 0-99 or no value, and (no record changed)
// for a text that a field marked encrypted could not hold once enciphered (EncryptedTextFits) or a
// number text a Float or Integer field cannot hold (StoredFormOf, given_values.h, which stores the
// others: an empty text is no value).
// others: an empty text is no value). A date or time text is read in the user's format as written
// (ReadTypedDate, ReadTypedTime): one that is no date or time of day, or that the rule refuses, changes no
// record. The refusal of a value, naming the field, is written to `refused` when given.
int SetFieldForAll(CorvalinPDB& db, int allRecords, int field, const char* value, std::string* refused = nullptr);

}  // namespace corvalin
