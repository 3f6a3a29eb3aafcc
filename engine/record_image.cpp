// Packing and expanding record images: the per-type slot sizes of the full-size
// buffer, the conversion between the full-size buffer and the packed image the
// file stores, and the field lookups on the layout that go with them. Every
// copy is bounded by both the image and the slot. The slot layout is cached per
// thread and checked against record 0 on every use.
#include "record_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bytes.h"
#include "pdb_format.h"
#include "internal/field_bytes.h"

namespace corvalin {

namespace {

constexpr uint16_t kEndMark = 0xFFFF;

int DeclaredLength(const FieldDefinition &f) { return std::clamp(f.length, 0, 32767); }

int SlotSizeOfType(const FieldDefinition &f) {
  switch (f.type) {
    case kFieldText:
    case kFieldDbPopup:
      return DeclaredLength(f) + 1;
    case kFieldInteger:
    case kFieldUnique:
    case kFieldDate:
    case kFieldTime:
    case kFieldLink:
      return 4;
    case kFieldFloat:
    case kFieldCalculated:
      return kFloatSlotSize;
    case kFieldPopup:
      return kPopupKeySlotSize;
    case kFieldCheckBox:
      return 1;
    case kFieldImage:
      return kImageSlotSize;
    case kFieldLinked:
      return kLinkedSlotSize;
    case kFieldNote:
      return kNoteSlotSize;
    case kFieldRelationship:
    case kFieldConditional:
      return kComputedTextSlotSize;
    case kFieldExternal:
      return DeclaredLength(f);
    default:  // Not Used, Heading, unknown codes
      return 0;
  }
}

// Where each field's slot lies in a full-size buffer of one layout.
struct SlotLayout {
  uint32_t offset[kFieldCount];  // of the slot (after its length word)
  uint32_t size[kFieldCount];
  uint32_t total;
  int lastUsed;  // highest field with a type other than Not Used, -1 when none
  int sizedCount;  // fields with a slot of one byte or more, in sized[0 .. sizedCount-1] in order
  uint8_t sized[kFieldCount];
};

uint32_t FieldListStartOf(const DbInfoRecord &info) { return info.recordHeadersOn ? 1 + kSyncHeaderSize : 1; }

void BuildSlotLayout(const DbInfoRecord &info, SlotLayout *layout) {
  uint32_t pos = FieldListStartOf(info);
  layout->lastUsed = -1;
  layout->sizedCount = 0;
  for (int j = 0; j < kFieldCount; ++j) {
    layout->size[j] = static_cast<uint32_t>(SlotSizeOfType(info.fields[j]));
    layout->offset[j] = pos + 2;
    pos += 2 + layout->size[j];
    if (info.fields[j].type != kFieldNotUsed) layout->lastUsed = j;
    if (layout->size[j] != 0) layout->sized[layout->sizedCount++] = static_cast<uint8_t>(j);
  }
  layout->total = pos;
}

// A layout depends on nothing but the type and length of each field and the record-headers word. Record
// 0 is a plain struct that any code changes in place (the design dialogs, type change, conversion), so
// a cached layout carries a copy of exactly those values and is used only while all of them still match:
// a hundred 8-byte compares per lookup in place of a hundred type switches, and nobody has to
// invalidate anything. Each thread has its own small cache (two layouts, for work that moves records between two
// databases), so threads that each work on their own database objects share nothing.
static_assert(offsetof(FieldDefinition, length) == offsetof(FieldDefinition, type) + 4 &&
                  sizeof(FieldDefinition::type) == 4 && sizeof(FieldDefinition::length) == 4,
              "a field's type and length are compared as one 8-byte pair");

// The type and length of field j as one 8-byte value (the bytes as they lie in memory).
uint64_t TypeAndLength(const FieldDefinition &f) {
  uint64_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char *>(&f) + offsetof(FieldDefinition, type), sizeof v);
  return v;
}

struct LayoutKey {
  int32_t headersOn;
  uint64_t typeAndLength[kFieldCount];
};

struct CachedLayout {
  bool valid;
  LayoutKey key;
  SlotLayout layout;
};

struct LayoutCache {
  CachedLayout entries[2];
  unsigned lastHit;
};

thread_local LayoutCache tLayoutCache = {};

bool KeyMatches(const LayoutKey &key, const DbInfoRecord &info) {
  if (key.headersOn != info.recordHeadersOn) return false;
  for (int j = 0; j < kFieldCount; ++j)
    if (key.typeAndLength[j] != TypeAndLength(info.fields[j])) return false;
  return true;
}

// The layout a LayoutPin holds on this thread (info null: none).
struct PinnedLayout {
  const DbInfoRecord *info;
  SlotLayout layout;
};

thread_local PinnedLayout tPinned = {};

// The slot layout of record 0 as it stands now. The reference stays valid until the thread's next
// lookup of another layout; callers use it at once and do not keep it.
const SlotLayout &LayoutOf(const DbInfoRecord &info) {
  if (tPinned.info == &info) return tPinned.layout;
  LayoutCache &cache = tLayoutCache;
  const unsigned first = cache.lastHit & 1u;
  for (unsigned k = 0; k < 2; ++k) {
    CachedLayout &e = cache.entries[first ^ k];
    if (e.valid && KeyMatches(e.key, info)) {
      cache.lastHit = first ^ k;
      return e.layout;
    }
  }
  // The entry not used last makes room.
  const unsigned victim = first ^ 1u;
  CachedLayout &e = cache.entries[victim];
  e.key.headersOn = info.recordHeadersOn;
  for (int j = 0; j < kFieldCount; ++j) e.key.typeAndLength[j] = TypeAndLength(info.fields[j]);
  BuildSlotLayout(info, &e.layout);
  e.valid = true;
  cache.lastHit = victim;
  return e.layout;
}

// Length of a text held in a slot of n bytes, cut so that the text and its
// terminator fit.
uint32_t BoundedTextLength(const uint8_t *slot, uint32_t n) {
  if (n == 0) return 0;
  const void *nul = std::memchr(slot, 0, n - 1);
  return nul ? static_cast<uint32_t>(static_cast<const uint8_t *>(nul) - slot) : n - 1;
}

// 1 when the buffer carries a sync header whose flags mark encrypted field
// values.
bool BufferRecordEncrypted(const uint8_t *buffer, const DbInfoRecord &info) {
  if (!info.recordHeadersOn || buffer[0] != kSyncHeaderSize) return false;
  RecordSyncHeader h;
  DecodeRecordSyncHeader(&h, buffer + 1);
  return (h.flags & 0x20) != 0;
}

// Packs the buffer; with out == nullptr only measures. Both paths take the same
// decisions, so the size and the bytes written always agree.
uint32_t PackOrMeasure(uint8_t *out, const uint8_t *buffer, const DbInfoRecord &info) {
  const SlotLayout &layout = LayoutOf(info);
  const bool encryptedRecord = BufferRecordEncrypted(buffer, info);
  uint32_t pos = 0;

  auto putBytes = [&](const uint8_t *bytes, uint32_t n) {
    if (out && n) std::memcpy(out + pos, bytes, n);
    pos += n;
  };
  auto putByte = [&](uint8_t b) {
    if (out) out[pos] = b;
    pos += 1;
  };
  auto putLength = [&](uint32_t n) {
    if (out) EncodeLE16(out + pos, static_cast<uint16_t>(n));
    pos += 2;
  };
  auto putText = [&](const uint8_t *text,
                     uint32_t len) {  // text and its terminator
    putLength(len + 1);
    putBytes(text, len);
    putByte(0);
  };

  if (info.recordHeadersOn) {
    putBytes(buffer, 1 + kSyncHeaderSize);
  } else {
    putByte(0);
  }

  for (int j = 0; j < kFieldCount; ++j) {
    const FieldDefinition &f = info.fields[j];
    const uint8_t *slot = buffer + layout.offset[j];
    const uint32_t n = layout.size[j];
    const bool enc = encryptedRecord && f.encrypted;
    switch (f.type) {
      case kFieldNotUsed:
        if (j > layout.lastUsed) {
          putLength(kEndMark);
          return pos;
        }
        putLength(0);
        break;
      case kFieldText:
      case kFieldDbPopup:
      case kFieldConditional:
      case kFieldFloat:
      case kFieldCalculated:
        if (enc) {
          uint32_t len = std::min<uint32_t>(slot[0] + 1u, n);
          putLength(len);
          putBytes(slot, len);
        } else {
          putText(slot, BoundedTextLength(slot, n));
        }
        break;
      case kFieldInteger:
      case kFieldUnique:
      case kFieldLink:
      case kFieldDate:
      case kFieldTime:
      case kFieldPopup:
      case kFieldCheckBox:
      case kFieldExternal:
        putLength(n);
        putBytes(slot, n);
        break;
      case kFieldImage:
        if (slot[0] == 0) {
          putLength(1);
          putByte(0);
        } else {
          putLength(n);
          putBytes(slot, n);
        }
        break;
      case kFieldLinked:
        if (enc) {
          uint32_t len = std::min<uint32_t>(kLinkedKeySize + 1u + slot[kLinkedKeySize], n);
          putLength(len);
          putBytes(slot, len);
        } else {
          uint32_t textLen = BoundedTextLength(slot + kLinkedKeySize, n - kLinkedKeySize);
          putLength(kLinkedKeySize + textLen + 1);
          putBytes(slot, kLinkedKeySize);
          putBytes(slot + kLinkedKeySize, textLen);
          putByte(0);
        }
        break;
      case kFieldNote:
        if (enc) {
          uint32_t len = std::min<uint32_t>(DecodeLE16(slot) + 2u, n);
          putLength(len);
          putBytes(slot, len);
        } else {
          putText(slot, BoundedTextLength(slot, n));
        }
        break;
      default:  // Heading, Relationship, unknown codes: no stored value
        putLength(0);
        break;
    }
  }
  return pos;
}

// Copies min(stored, slot) bytes and clears the rest of the slot.
void CopyIntoSlot(uint8_t *slot, uint32_t n, const uint8_t *value, uint32_t stored) {
  uint32_t k = std::min(stored, n);
  if (k) std::memcpy(slot, value, k);
  if (n > k) std::memset(slot + k, 0, n - k);
}

}  // namespace

int FieldDataLength(int field, const DbInfoRecord &info) {
  if (field < 0 || field >= kFieldCount) return 0;
  return SlotSizeOfType(info.fields[field]);
}

int FieldTextBufferSize(int field, const DbInfoRecord &info) {
  if (field < 0 || field >= kFieldCount) return 0;
  const FieldDefinition &f = info.fields[field];
  switch (f.type) {
    case kFieldText:
    case kFieldDbPopup:
      return DeclaredLength(f) + 1;
    case kFieldInteger:
      return 12;
    case kFieldFloat:
    case kFieldCalculated:
      return 17;
    case kFieldPopup:
      return 81;
    case kFieldCheckBox:
      return 2;
    case kFieldUnique:
    case kFieldLink:
      return 15;
    case kFieldImage:
      return kImageSlotSize;
    case kFieldDate:
      return 11;
    case kFieldTime:
      return 9;
    case kFieldLinked:
      return kLinkedSlotSize;
    case kFieldNote:
      return kNoteSlotSize;
    case kFieldRelationship:
    case kFieldConditional:
      return kComputedTextSlotSize;
    default:  // Not Used, Heading, External, unknown codes
      return 0;
  }
}

void FieldTypeName(int type, char *out, size_t size) {
  static const char *const kNames[] = {"Not-Used",   "Text",         "Integer",     "Float",   "Pop-Up",
                                       "Check-Box",  "Unique",       "Image",       "Date",    "Time",
                                       "Link",       "Linked",       "Note",        "Heading", "DB Popup",
                                       "Calculated", "Relationship", "Conditional", "External"};
  if (!out || size == 0) return;
  const char *name = (type >= 0 && type <= kFieldExternal) ? kNames[type] : "";
  size_t n = std::min(std::strlen(name), size - 1);
  std::memcpy(out, name, n);
  out[n] = '\0';
}

int EffectiveFieldType(int field, const DbInfoRecord &info) {
  if (field < 0 || field >= kFieldCount) return 0;
  const FieldDefinition &f = info.fields[field];
  if (f.type != kFieldCalculated) return f.type;
  switch (f.resultType()) {
    case 1:
      return kFieldInteger;
    case 2:
      return kFieldTime;
    case 3:
      return kFieldDate;
    case 0:
    case 4:
    case 5:
    case 6:
      return kFieldFloat;
    default:
      return kFieldCalculated;
  }
}

int HasUsedFieldFrom(int field, const DbInfoRecord &info) {
  for (int j = std::max(field, 0); j < kFieldCount; ++j)
    if (info.fields[j].type != kFieldNotUsed) return 1;
  return 0;
}

LayoutPin::LayoutPin(const DbInfoRecord &info) {
  if (tPinned.info) return;  // an outer pin holds a layout already
  tPinned.layout = LayoutOf(info);
  tPinned.info = &info;
  pinned_ = true;
}

LayoutPin::~LayoutPin() {
  if (pinned_) tPinned.info = nullptr;
}

uint32_t FullRecordSizeOf(const DbInfoRecord &info) { return LayoutOf(info).total; }

int FieldSlotOffset(int field, const DbInfoRecord &info) {
  if (field < 0 || field >= kFieldCount) return -1;
  return static_cast<int>(LayoutOf(info).offset[field]);
}

namespace {

// The cleared buffer holds the length words of the empty slots already; only the others are written,
// in field order, as far as the buffer reaches.
void InitWithLayout(uint8_t *buffer, const DbInfoRecord &info, uint32_t size, const SlotLayout &layout) {
  std::memset(buffer, 0, size);
  buffer[0] = info.recordHeadersOn ? kSyncHeaderSize : 0;
  for (int k = 0; k < layout.sizedCount; ++k) {
    const int j = layout.sized[k];
    const uint32_t pos = layout.offset[j] - 2;  // the length word
    if (pos + 2 > size) return;
    EncodeLE16(buffer + pos, static_cast<uint16_t>(layout.size[j]));
  }
}

void ExpandWithLayout(const uint8_t *image, uint32_t imageSize, uint8_t *buffer, const DbInfoRecord &info,
                      const SlotLayout &layout) {
  if (info.recordHeadersOn && image[0] == kSyncHeaderSize && imageSize >= 1 + kSyncHeaderSize)
    std::memcpy(buffer, image, 1 + kSyncHeaderSize);

  uint64_t pos = static_cast<uint64_t>(FieldListStart(image));
  for (int j = 0; j < kFieldCount; ++j) {
    if (pos + 2 > imageSize) break;
    const uint32_t stored = DecodeLE16(image + pos);
    if (stored == kEndMark) break;
    const uint64_t valuePos = pos + 2;
    if (valuePos + stored > imageSize) break;
    pos = valuePos + stored;

    const uint8_t *value = image + valuePos;
    uint8_t *slot = buffer + layout.offset[j];
    const uint32_t n = layout.size[j];
    switch (info.fields[j].type) {
      case kFieldText:
      case kFieldNote:
      case kFieldDbPopup:
      case kFieldConditional:
      case kFieldExternal:
      case kFieldFloat:
      case kFieldCalculated:
      case kFieldInteger:
      case kFieldUnique:
      case kFieldDate:
      case kFieldTime:
      case kFieldLink:
      case kFieldPopup:
      case kFieldCheckBox:
        CopyIntoSlot(slot, n, value, stored);
        break;
      case kFieldImage:
        CopyIntoSlot(slot, n, value, (stored == 0 || value[0] == 0) ? 0 : stored);
        break;
      case kFieldLinked:
        CopyIntoSlot(slot, n, value,
                     stored < kLinkedKeySize + 1 ? std::min<uint32_t>(stored, kLinkedKeySize) : stored);
        break;
      default:  // Not Used, Heading, Relationship: nothing stored in the slot
        break;
    }
  }
}

}  // namespace

void InitRecordBuffer(uint8_t *buffer, const DbInfoRecord &info, uint32_t size) {
  if (!buffer || size == 0) return;
  InitWithLayout(buffer, info, size, LayoutOf(info));
}

int ExpandRecordImage(const uint8_t *image, uint32_t imageSize, uint8_t *buffer, const DbInfoRecord &info) {
  if (!image || imageSize == 0 || !buffer) return 1;
  ExpandWithLayout(image, imageSize, buffer, info, LayoutOf(info));
  return 1;
}

int InitAndExpandRecordImage(const uint8_t *image, uint32_t imageSize, uint8_t *buffer,
                             const DbInfoRecord &info) {
  if (!buffer) return 1;
  const SlotLayout &layout = LayoutOf(info);
  InitWithLayout(buffer, info, layout.total, layout);
  if (image && imageSize) ExpandWithLayout(image, imageSize, buffer, info, layout);
  return 1;
}

int PackRecordImage(uint8_t *image, const uint8_t *buffer, const DbInfoRecord &info) {
  if (image && buffer) PackOrMeasure(image, buffer, info);
  return 0;
}

uint32_t PackedRecordSize(const uint8_t *buffer, const DbInfoRecord &info) {
  return buffer ? PackOrMeasure(nullptr, buffer, info) : 0;
}

void SetFieldValue(int field, const void *value, uint8_t *buffer, const DbInfoRecord &info) {
  if (field < 0 || field >= kFieldCount || !value || !buffer) return;
  const SlotLayout &layout = LayoutOf(info);
  const uint32_t n = layout.size[field];
  if (n == 0) return;
  uint8_t *slot = buffer + layout.offset[field];
  const uint8_t *v = static_cast<const uint8_t *>(value);
  switch (info.fields[field].type) {
    case kFieldText:
    case kFieldFloat:
    case kFieldDbPopup:
    case kFieldNote:
    case kFieldCalculated:
    case kFieldRelationship:
    case kFieldConditional: {
      const void *nul = std::memchr(v, 0, n);  // stops at the terminator; never reads past the slot size
      CopyIntoSlot(slot, n, v, nul ? static_cast<uint32_t>(static_cast<const uint8_t *>(nul) - v) + 1 : n);
      break;
    }
    case kFieldLinked: {
      std::memcpy(slot, v, kLinkedKeySize);
      const uint8_t *text = v + kLinkedKeySize;
      const uint32_t room = n - kLinkedKeySize;
      const void *nul = std::memchr(text, 0, room);
      CopyIntoSlot(slot + kLinkedKeySize, room, text,
                   nul ? static_cast<uint32_t>(static_cast<const uint8_t *>(nul) - text) + 1 : room);
      break;
    }
    case kFieldImage:
      CopyIntoSlot(slot, n, v, v[0] == 0 ? 0 : n);
      break;
    default:
      std::memcpy(slot, v, n);
      break;
  }
}

}  // namespace corvalin
