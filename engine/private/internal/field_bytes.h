// The raw writers of a field's bytes in a full-size buffer. They store whatever bytes they are given, with
// no rule of what the field holds: the engine's own code uses them below its rules, and the tests that
// build damaged or unusual databases use them for their fixtures. A program sets a value through the one
// door, StoreGivenValue (given_values.h), which stores a value's stored form or nothing.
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
void SetFieldValue(int field, const void *value, uint8_t *buffer, const DbInfoRecord &info);
void SetFieldValue(int field, const void *value, uint8_t *buffer, const CorvalinPDB &db);

// Stores `length` bytes of a value (cut to field j's slot; the rest of the slot cleared) as field j's
// value of a full-size buffer, by the rules of SetFieldValue.
void StoreFieldBytes(int field, const void* value, size_t length, uint8_t* buffer, const DbInfoRecord& info);

// The bytes of a stored form as field `field`'s value in a full-size buffer (StoreFieldBytes): a text and
// its NUL, the 4 bytes of an Integer, Date or Time, the byte of a Check-Box, a Pop-Up's key. Nothing for a
// refused form or a type outside the rule.
void PutStoredForm(int field, const StoredForm& form, uint8_t* buffer, const DbInfoRecord& info);

}  // namespace corvalin
