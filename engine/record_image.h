// The two forms of a record: the packed image that the file stores (each value
// takes only the bytes it needs) and the full-size buffer that editors,
// recalculation, import and merge work on (every field in a slot of fixed size,
// so a value can be written in place). Slot sizes by field type, the conversion
// in both directions, and the small per-field lookups on the layout (record 0)
// that go with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db_info.h"

namespace corvalin {

class CorvalinPDB;  // the overloads over a database are defined with it (corvalin_pdb.cpp)

// Slot sizes of the fixed-size types. Float and Calculated slots hold 16
// characters and the terminator, Note slots 2,001 characters and the
// terminator, in every program.
constexpr int kFloatSlotSize = 17;
constexpr int kNoteSlotSize = 2002;
constexpr int kImageSlotSize = 2001;
constexpr int kLinkedSlotSize = 280;
constexpr int kLinkedKeySize = 24;  // link number (4) and the linked record's 20 header bytes
constexpr int kPopupKeySlotSize = 14;
constexpr int kComputedTextSlotSize = 254;  // Relationship and Conditional

// Size of field j's slot in a full-size buffer (0 for j outside 0-99).
int FieldDataLength(int field, const DbInfoRecord &info);
int FieldDataLength(int field, const CorvalinPDB &db);
// Size of the buffer a caller allots for field j's display text.
int FieldTextBufferSize(int field, const DbInfoRecord &info);
int FieldTextBufferSize(int field, const CorvalinPDB &db);
// The display name of a field type ("Not-Used", "Text", ...); an empty text for
// codes above 18.
void FieldTypeName(int type, char *out, size_t size);
// The type of field j; a Calculated field counts by its result type (1 Integer,
// 2 Time, 3 Date, 0 and 4-6 Float, others stay Calculated). 0 for j outside
// 0-99.
int EffectiveFieldType(int field, const DbInfoRecord &info);
int EffectiveFieldType(int field, const CorvalinPDB &db);
// 1 when some field from j to 99 (physical order) is used.
int HasUsedFieldFrom(int field, const DbInfoRecord &info);
int HasUsedFieldFrom(int field, const CorvalinPDB &db);

// Size of a full-size buffer: header byte, 22 header bytes when record headers
// are on, then every field's 2-byte length word and slot.
uint32_t FullRecordSizeOf(const DbInfoRecord &info);
// Offset of field j's slot (its value, after the length word) in a full-size
// buffer; -1 for j outside 0-99.
int FieldSlotOffset(int field, const DbInfoRecord &info);

// The empty full-size buffer: header byte (22 when record headers are on, else
// 0), zeros, then each field's length word and a zeroed slot. Writes at most
// `size` bytes.
void InitRecordBuffer(uint8_t *buffer, const DbInfoRecord &info, uint32_t size);
void InitRecordBuffer(uint8_t *buffer, const CorvalinPDB &db, uint32_t size);

// Copies the values of a packed image into the slots of a full-size buffer (of
// FullRecordSizeOf bytes) by the field types of the layout. Values are cut at
// their slot; the walk stops at the end mark, at the end of the image, or at a
// length that runs past it. Fields the image does not hold are left as they
// were. Returns 1.
int ExpandRecordImage(const uint8_t *image, uint32_t imageSize, uint8_t *buffer, const DbInfoRecord &info);
int ExpandRecordImage(const uint8_t *image, uint32_t imageSize, uint8_t *buffer, const CorvalinPDB &db);
// InitRecordBuffer over FullRecordSizeOf(info) bytes, then ExpandRecordImage (nothing to expand for a
// null or empty image), looking at the layout once. Returns 1.
int InitAndExpandRecordImage(const uint8_t *image, uint32_t imageSize, uint8_t *buffer,
                             const DbInfoRecord &info);

// Writes the packed image of a full-size buffer into `image`, which must hold
// PackedRecordSize bytes. Texts are taken up to their terminator and never past
// their slot. Returns 0.
int PackRecordImage(uint8_t *image, const uint8_t *buffer, const DbInfoRecord &info);
int PackRecordImage(uint8_t *image, const uint8_t *buffer, const CorvalinPDB &db);
// The exact number of bytes PackRecordImage writes (may exceed 65,535; callers
// refuse such records).
uint32_t PackedRecordSize(const uint8_t *buffer, const DbInfoRecord &info);
uint32_t PackedRecordSize(const uint8_t *buffer, const CorvalinPDB &db);

// While a LayoutPin lives, the calling thread takes the field types and lengths of `info` as fixed: the
// slot layout of `info` is worked out once, not compared field by field at every value stored. For a
// loop that fills records of one layout and changes no field definition of `info` meanwhile. A pin made
// while another lives on the thread does nothing.
class LayoutPin {
 public:
  explicit LayoutPin(const DbInfoRecord &info);
  ~LayoutPin();
  LayoutPin(const LayoutPin &) = delete;
  LayoutPin &operator=(const LayoutPin &) = delete;

 private:
  bool pinned_ = false;
};

}  // namespace corvalin
