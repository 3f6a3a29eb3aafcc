// The raw writers of a field's bytes in a full-size buffer. They store whatever bytes they are given, with
// no rule of what the field holds: the engine's own code uses them below its rules, and the tests that
// build damaged or unusual databases use them for their fixtures. A program sets a value through the one
// door, StoreGivenValue (given_values.h), which stores a value's stored form or nothing.
//
// Their link names are the engine's own (the asm labels below), not the names the compiler makes of their
// C++ names: a program that declares SetFieldValue, StoreFieldBytes or PutStoredForm itself (which the
// static library's symbols would otherwise let it link) does not link (BuildFiles.EngineInternalUnreachable
// links such a program against the engine). Only a program that copies the engine's own link names would.
//
// This header compiles in the engine's own sources (CORVALIN_ENGINE_INTERNAL) and in the test fixtures
// that link corvalin_engine_fixture_bytes (CORVALIN_ENGINE_FIXTURE_BYTES), found as "internal/..." on
// their private include path only.
#pragma once

#if !defined(CORVALIN_ENGINE_INTERNAL) && !defined(CORVALIN_ENGINE_FIXTURE_BYTES)
#error "the raw writers of a field's bytes are the engine's own: set a value through StoreGivenValue (given_values.h)"
#endif
#if !__has_include("internal/field_bytes.h")
#error "engine/private/internal/ is on the engine's own include path only: set a value through StoreGivenValue (given_values.h)"
#endif

#include <cstddef>
#include <cstdint>

#include "db_info.h"
#include "given_values.h"

namespace corvalin {

class CorvalinPDB;

// Copies a value into field j's slot. Text-like values (Text, Float, DB Popup,
// Note, Calculated, Relationship, Conditional) are copied up to their
// terminator, cut at the slot; a Linked value is its 24 key bytes and then its
// text up to the terminator; an Image value whose first byte is 0 clears the
// slot; every other type copies its slot size. The rest of the slot is cleared.
void SetFieldValue(int field, const void *value, uint8_t *buffer, const DbInfoRecord &info)
    __asm__("corvalin_engine_own_SetFieldValue_info");
void SetFieldValue(int field, const void *value, uint8_t *buffer, const CorvalinPDB &db)
    __asm__("corvalin_engine_own_SetFieldValue_db");

// Stores `length` bytes of a value (cut to field j's slot; the rest of the slot cleared) as field j's
// value of a full-size buffer, by the rules of SetFieldValue.
void StoreFieldBytes(int field, const void* value, size_t length, uint8_t* buffer, const DbInfoRecord& info)
    __asm__("corvalin_engine_own_StoreFieldBytes");

// The bytes of a stored form as field `field`'s value in a full-size buffer (StoreFieldBytes): a text and
// its NUL, the 4 bytes of an Integer, Date or Time, the byte of a Check-Box, a Pop-Up's key. Nothing for a
// refused form or a type outside the rule.
void PutStoredForm(int field, const StoredForm& form, uint8_t* buffer, const DbInfoRecord& info)
    __asm__("corvalin_engine_own_PutStoredForm");

// For the test fixtures that build a database as a file of another program may hold it ("3.14159" in a
// Float of 2, a Check-Box holding 2): AddRecordEx, AppendRecordValues, AppendRecordImage, TakeRecordImage
// and ReplaceRecordValues with each value stored as given, not judged by the rule of given values
// (value_judge.h); the record's shape is judged as those doors judge it. Programs write records through
// the doors.
int AddRecordAsStored(CorvalinPDB& db, uint8_t* buffer, int newHeader) __asm__("corvalin_engine_own_AddRecordAsStored");
int AppendRecordValuesAsStored(CorvalinPDB& db, const uint8_t* body, uint32_t length)
    __asm__("corvalin_engine_own_AppendRecordValuesAsStored");
int AppendRecordImageAsStored(CorvalinPDB& db, const uint8_t* image, uint32_t size, int assign,
                              const uint8_t* uniqueId) __asm__("corvalin_engine_own_AppendRecordImageAsStored");
bool TakeRecordImageAsStored(CorvalinPDB& db, uint32_t i, const uint8_t* image, uint32_t size)
    __asm__("corvalin_engine_own_TakeRecordImageAsStored");
bool ReplaceRecordValuesAsStored(CorvalinPDB& db, uint32_t i, const uint8_t* body, uint32_t length)
    __asm__("corvalin_engine_own_ReplaceRecordValuesAsStored");

}  // namespace corvalin
