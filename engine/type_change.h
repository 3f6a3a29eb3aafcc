// Changing the type of an existing field: every record is rewritten so that the field's value is carried
// into the new type where a rule exists (text to number, number to text, text to date, ...) and started
// empty or numbered afresh otherwise. Also the full-size buffer helpers the conversions share and the
// engine's small question box.
#pragma once

#include <cstdint>

#include "db_info.h"

namespace corvalin {

class CorvalinPDB;

// Shows text1 + text2 + text3 in one box. Kind 0: caption "UPDATE", OK, result 0. Kind 1: caption
// "QUESTION", Yes/No, result 0 for Yes and 1 for No.
int AskQuestion(int kind, const char* text1, const char* text2, const char* text3);

// Copies the values of fields first .. end-1 from a full-size source buffer of sourceSize bytes (fields
// found by its own length words) into the full-size target buffer laid out by `layout`.
void CopyFieldRange(const uint8_t* source, uint32_t sourceSize, uint8_t* target, int first, int end,
                    const CorvalinPDB& layout);

// 1 when some field is a Link field (type 10).
int HasLinkField(const DbInfoRecord& info);
int HasLinkField(const CorvalinPDB& db);

// Converts field j of every record to newType (newLength: the length a Text or Float field gets) and
// stores newType in the field definition. Returns 0. Which conversion runs depends on the old and the
// new type; a pair without a rule starts every value empty (ConvertFieldFromNotUsed). Unique and Link
// numbers never lower the database's counter of Unique values.
int ChangeFieldType(CorvalinPDB* db, int field, int newType, int newLength);

// The conversions. Each shows the progress window, rewrites every record and leaves the field
// definition with the type it had when it started.
// Integer (and types first set to Integer), Pop-Up, Check-Box, Date and Time values as text; stored as
// Float with asFloat, else as Text, in a field of newLength.
void ConvertFieldToText(CorvalinPDB* db, int field, int asFloat, int newLength);
// The empty value of the new type; Unique and Link fields get fresh numbers in record order.
void ConvertFieldFromNotUsed(CorvalinPDB* db, int field, int newType, int newLength);
// The leading decimal number of the text (0 when none); records without the field stay unchanged.
void ConvertFieldToInteger(CorvalinPDB* db, int field);
// Unique, Link, Linked: the leading number of the text; Date and Time: the text read as a date or time.
void ConvertFieldToKeyType(CorvalinPDB* db, int field, int newType);
// 1 when the leading number of the text is not 0, else 0.
void ConvertFieldToCheckBox(CorvalinPDB* db, int field);

}  // namespace corvalin
