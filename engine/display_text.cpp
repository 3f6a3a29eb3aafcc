// Display text of field values by field type, read from packed record images (full-size buffers work
// as well, as both chain 16-bit lengths). Every writer here takes the caller's buffer size and writes at
// most size - 1 characters and a terminator.
#include "display_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "dates.h"
#include "engine_context.h"
#include "formulas.h"
#include "identity.h"
#include "record_image.h"
#include "relationships.h"

namespace corvalin {

namespace {

// Appends to a text being built in a bounded buffer.
class TextWriter {
 public:
  // A size of 0 makes every later Append a no-op, with nothing ever written. Otherwise the buffer
  // starts as an empty string, so a writer that appends nothing still leaves a terminated text.
  TextWriter(char* buffer, size_t size) : buffer_(buffer), size_(size) {
    if (size_) buffer_[0] = '\0';
  }
  // The room left is size_ - 1 - used_, so the terminator always fits. For example, with size 8
  // and 5 characters used, appending "hello" writes "he", leaves used_ at 7 and puts the
  // terminator at 7. Once the buffer is full, strnlen gets a bound of 0 and only the terminator is
  // rewritten.
  void Append(const char* text, size_t length = static_cast<size_t>(-1)) {
    if (!size_) return;
    // Up to the text's end, `length` or the room left, whichever comes first.
    const size_t n = strnlen(text, std::min(length, size_ - 1 - used_));
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
    buffer_[used_] = '\0';
  }
  // to_chars writes no terminator, so the digit count is passed as the length. Sixteen bytes hold
  // any 32-bit value, signed or not, so the conversion never runs out of room.
  void AppendUnsigned(uint32_t v) {
    char digits[16];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    Append(digits, static_cast<size_t>(r.ptr - digits));
  }
  void AppendSigned(int32_t v) {
    char digits[16];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    Append(digits, static_cast<size_t>(r.ptr - digits));
  }
  // Stops one short of size_, like Append. For example, size 4 and n 10 give "XXX".
  void AppendRepeated(char c, size_t n) {
    if (!size_) return;
    while (n-- && used_ + 1 < size_) buffer_[used_++] = c;
    buffer_[used_] = '\0';
  }

 private:
  char* buffer_;
  size_t size_;
  // Characters written so far. While size_ is nonzero, buffer_[used_] is always the terminator.
  size_t used_ = 0;
};

// "number, id text": a link number and the id form of a record header.
void AppendLinkText(TextWriter& out, uint32_t linkNumber, const RecordSyncHeader& header) {
  out.AppendUnsigned(linkNumber);
  out.Append(", ");
  char idText[64];
  // The header's id form (idForm 1) goes into a local buffer and is then appended as far as the
  // caller's room allows.
  FormatRecordInfo(header, idText, sizeof idText, 1);
  out.Append(idText);
}

}  // namespace

// 0 stands both for a field the image does not hold and for a value stored empty.
// FieldOffsetAndLength's negative result means the field is not held.
int FieldStoredLength(const uint8_t* image, int field, uint32_t imageSize) {
  if (!image || field < 0 || field >= kFieldCount) return 0;
  int length = 0;
  if (FieldOffsetAndLength(field, image, imageSize, &length) < 0) return 0;
  return length;
}

// memmove rather than memcpy, so the text may overlap the buffer. A null text gives an empty
// string. For example, size 5 and "abcdef" give "abcd" and return 4.
size_t CopyTextBounded(char* buffer, size_t size, const char* text, size_t length) {
  if (!buffer || !size) return 0;
  // strnlen reads no byte past the terminator nor past the bound.
  const size_t n = text ? strnlen(text, std::min(length, size - 1)) : 0;
  if (n) std::memmove(buffer, text, n);
  buffer[n] = '\0';
  return n;
}

int MinInt(int a, int b) { return a < b ? a : b; }

void FormatCalculatedText(const CorvalinPDB& db, int field, char* buffer, size_t size, const uint8_t* image,
                          uint32_t imageSize) {
  if (!buffer || !size) return;
  buffer[0] = '\0';
  int length = 0;
  int offset = -1;
  if (image && field >= 0 && field < kFieldCount)
    offset = FieldOffsetAndLength(field, image, imageSize, &length);
  // A field the image does not hold (offset < 0) and a value stored empty show the same error
  // text.
  if (offset < 0 || length <= 0) {
    CopyTextBounded(buffer, size, kCalculatedErrorText);
    return;
  }
  const char* stored = reinterpret_cast<const char*>(image + offset);
  switch (db.State().info.fields[field].resultType()) {
    case kResultNumber4:
    case kResultInteger:
    case kResultNumber3:
    case kResultNumber2:
    case kResultNumber1:
      CopyTextBounded(buffer, size, stored, static_cast<size_t>(length));
      return;
    case kResultTime: {
      char text[kTimeTextSize];
      // A Time result is stored as text, and its leading integer is what FormatDuration turns into
      // a duration.
      FormatDuration(ReadLeadingInteger(stored, static_cast<size_t>(length)), text);
      CopyTextBounded(buffer, size, text);
      return;
    }
    case kResultDate: {
      uint8_t value[4];
      // A Date result's leading integer is put into the 4-byte little-endian form a Date field
      // stores, so the Date field formatters can read it. FormatDateLocale takes false here, where
      // a Date field's value takes true.
      EncodeLE32(value, static_cast<uint32_t>(ReadLeadingInteger(stored, static_cast<size_t>(length))));
      char text[kDateTextSize];
      if (db.SqlTextForm()) {  // exchanged Calculated dates take the locale form
        int month = 1, day = 1, year = 1904;
        DateFromField(value, &month, &day, &year);
        FormatDateLocale(month, day, year, text, false);
      } else {
        FormatDateField(value, text);
      }
      CopyTextBounded(buffer, size, text);
      return;
    }
    default:
      CopyTextBounded(buffer, size, kCalculatedErrorText);
      return;
  }
}

// FormatFieldValue of the value at its offset (-1: none), with buffer, image and field already checked.
static int FormatValueAt(const CorvalinPDB& db, const ImageFieldValue& at, char* buffer, size_t size, int linkText,
                         int linkedText);

int FormatFieldValue(const CorvalinPDB& db, const uint8_t* image, int field, char* buffer, size_t size,
                     int linkText, int linkedText, uint32_t imageSize) {
  if (!buffer || !size) return 0;
  buffer[0] = '\0';
  if (!image) return 0;
  if (field < 0 || field >= kFieldCount) return 1;
  int length = 0;
  const int offset = FieldOffsetAndLength(field, image, imageSize, &length);
  return FormatValueAt(db, {image, imageSize, field, offset, length}, buffer, size, linkText, linkedText);
}

// Order matters here. Encryption is checked before any type is formatted, so enciphered bytes
// never reach a formatter. Relationship and the value-less types are handled before the
// empty-length check, so a Relationship shows its looked-up value even when it stores nothing.
static int FormatValueAt(const CorvalinPDB& db, const ImageFieldValue& at, char* buffer, size_t size, int linkText,
                         int linkedText) {
  const uint8_t* const image = at.image;
  const uint32_t imageSize = at.imageSize;
  const int field = at.field, offset = at.offset, length = at.length;
  if (offset < 0) return 1;
  const FieldDefinition& def = db.State().info.fields[field];
  TextWriter out(buffer, size);

  // In the display form, a 12-byte enciphered value shows as 12 'X's, cut to the buffer. In the
  // export form (linkText) the text stays empty.
  if (IsFieldEncrypted(image, imageSize, field, db.State().info)) {
    // Encrypted values: nothing in the export form, else one 'X' per stored byte.
    if (!linkText) out.AppendRepeated('X', static_cast<size_t>(length));
    return 1;
  }

  const uint8_t* value = image + offset;
  const char* text = reinterpret_cast<const char*>(value);
  const size_t n = static_cast<size_t>(length);
  switch (def.type) {
    case kFieldRelationship: {
      char related[255];
      LookupLinkedValue(&db.State().info, db.GetFilePath(), image, imageSize, field, related, sizeof related);
      out.Append(related);
      return 1;
    }
    case kFieldNotUsed:
    case kFieldImage:
    case kFieldHeading:
    case kFieldExternal:
      return 1;
    default:
      break;
  }
  // Past this check, every branch below has at least one stored byte at value.
  if (length == 0) return 1;

  switch (def.type) {
    case kFieldText:
    case kFieldFloat:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldConditional:
      out.Append(text, n);
      break;
    case kFieldInteger:
    case kFieldUnique:
      // A value shorter than 4 bytes shows nothing. Otherwise the bytes are read as a signed
      // little-endian 32-bit number.
      if (n >= 4) out.AppendSigned(static_cast<int32_t>(DecodeLE32(value)));
      break;
    case kFieldPopup: {
      // The key starts empty and takes the stored bytes only when they hold a whole record key.
      // PopupItemText writes straight into buffer with its full size, not through out.
      RecordKey key;
      CorvalinPDB::SetEmptyRecordKey(&key);
      if (n >= static_cast<size_t>(kRecordKeySize)) DecodeRecordKey(&key, value);
      db.Popups().PopupItemText(buffer, size, field, key);
      break;
    }
    case kFieldCheckBox:
      // Any nonzero first byte shows as "1".
      out.Append(value[0] ? "1" : "0");
      break;
    case kFieldDate:
      if (n >= 4) {
        char date[kDateTextSize];
        if (db.SqlTextForm()) {
          int month = 1, day = 1, year = 1904;
          DateFromField(value, &month, &day, &year);
          FormatDateLocale(month, day, year, date, true);
        } else {
          FormatDateField(value, date);
        }
        out.Append(date);
      }
      break;
    case kFieldTime:
      if (n >= 4) {
        char time[kTimeTextSize];
        if (db.SqlTextForm())
          FormatTimeLocale(value, time, true);
        else
          FormatTimeField(value, time);
        out.Append(time);
      }
      break;
    case kFieldLink:
      // A Link value appears only in the export form: its number, then the id text of the record's
      // own header.
      if (linkText && n >= 4) {
        RecordSyncHeader own;
        DecodeImageSyncHeader(image, imageSize, &own);
        AppendLinkText(out, DecodeLE32(value), own);
      }
      break;
    case kFieldLinked:
      // With linkedText, the text stored after the key bytes is shown, and nothing when no text
      // follows the key. Otherwise the key itself is shown as a link number and a header id.
      if (linkedText) {
        if (n > static_cast<size_t>(kLinkedKeySize)) out.Append(text + kLinkedKeySize, n - kLinkedKeySize);
      } else {
        // The key: link number, then the first 20 bytes of the linked record's header.
        uint8_t key[kLinkedKeySize + 2] = {};
        // The key starts zero-filled, so a stored value shorter than the key leaves its remaining
        // bytes zero. The link number is its first 4 bytes, and the header is decoded from the
        // bytes after them.
        std::memcpy(key, value, n < static_cast<size_t>(kLinkedKeySize) ? n : kLinkedKeySize);
        RecordSyncHeader linked;
        DecodeRecordSyncHeader(&linked, key + 4);
        AppendLinkText(out, DecodeLE32(key), linked);
      }
      break;
    case kFieldCalculated:
      // Writes into buffer directly with the same size, over the empty text out holds.
      FormatCalculatedText(db, field, buffer, size, image, imageSize);
      break;
    default:
      break;
  }
  return 1;
}

// Linked values always show their text. Unlike FieldTextAt, an Integer field keeps linkText here.
int FormatImageField(const CorvalinPDB& db, const uint8_t* image, int field, char* buffer, size_t size,
                     int linkText, uint32_t imageSize) {
  return FormatFieldValue(db, image, field, buffer, size, linkText, 1, imageSize);
}

// Returns 0 for a field number out of range, where FormatFieldValue returns 1 with an empty text.
int GetFieldTextEx(const CorvalinPDB& db, uint32_t i, int field, char* buffer, size_t size, int linkText,
                   int linkedText) {
  if (!buffer || !size) return 0;
  buffer[0] = '\0';
  uint32_t imageSize = 0;
  const uint8_t* image = db.GetRecordImage(i, &imageSize);
  if (!image || field < 0 || field >= kFieldCount) return 0;
  int length = 0;
  const int offset = FieldOffsetAndLength(field, image, imageSize, &length);
  return FieldTextAt(db, {image, imageSize, field, offset, length}, buffer, size, linkText, linkedText);
}

int FieldTextAt(const CorvalinPDB& db, const ImageFieldValue& value, char* buffer, size_t size, int linkText,
                int linkedText) {
  if (!buffer || !size) return 0;
  buffer[0] = '\0';
  if (!value.image || value.field < 0 || value.field >= kFieldCount) return 0;
  // Integer fields never take the export form. So an enciphered Integer value still shows its 'X's
  // when linkText was asked for.
  if (db.State().info.fields[value.field].type == kFieldInteger) linkText = 0;
  return FormatValueAt(db, value, buffer, size, linkText, linkedText);
}

std::string WholeFieldText(const CorvalinPDB& db, uint32_t i, int field, int linkText, int linkedText) {
  uint32_t imageSize = 0;
  const uint8_t* image = db.GetRecordImage(i, &imageSize);
  if (!image || field < 0 || field >= kFieldCount) return std::string();
  int length = 0;
  const int offset = FieldOffsetAndLength(field, image, imageSize, &length);
  // A text is never longer than its stored value; the room grows all the same when a text fills it.
  std::string text(std::max<size_t>(2048, static_cast<size_t>(std::max(length, 0)) + 1), '\0');
  for (;;) {
    FieldTextAt(db, {image, imageSize, field, offset, length}, text.data(), text.size(), linkText, linkedText);
    const size_t n = std::strlen(text.c_str());
    if (n + 1 < text.size() || text.size() >= (size_t{1} << 24)) {
      text.resize(n);
      return text;
    }
    text.assign(2 * text.size(), '\0');
  }
}

int GetFieldTextMax(const CorvalinPDB& db, uint32_t i, int field, char* buffer, size_t size, int linkText) {
  // Linked values show their stored text except in the export form, where linkedText is the
  // opposite of linkText.
  return GetFieldTextEx(db, i, field, buffer, size, linkText, !linkText);
}

int GetFieldText(const CorvalinPDB& db, uint32_t i, int field, char* buffer, size_t size, int linkText) {
  // Makes the same call as GetFieldTextMax.
  return GetFieldTextEx(db, i, field, buffer, size, linkText, !linkText);
}

void RecordInfoText(const CorvalinPDB& db, uint32_t i, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  RecordSyncHeader h;
  if (!db.GetRecordHeader(i, &h)) return;
  char hex[17];
  // Each call writes two hex digits and a NUL into the next three places, so the last NUL lands at
  // hex[16] and the id is 16 digits.
  for (int k = 0; k < 8; ++k) std::snprintf(hex + 2 * k, 3, "%02x", h.id[k]);
  // The stamps show only their low 24 bits. For example, a created value of 0x12345678 shows as
  // 3430008. snprintf cuts the text to size.
  std::snprintf(buffer, size, "%s, %lu, %u, %u, %lu, %lu, %u, %u", hex,
                static_cast<unsigned long>(h.created & 0xFFFFFF), static_cast<unsigned>(h.flags),
                static_cast<unsigned>(h.serial), static_cast<unsigned long>(h.modified & 0xFFFFFF),
                static_cast<unsigned long>(h.alarm & 0xFFFFFF), static_cast<unsigned>(h.checkByte),
                static_cast<unsigned>(h.lastByte));
}

void RecordHeaderText(const CorvalinPDB& db, uint32_t i, char* buffer, size_t size, int idForm) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  RecordSyncHeader h;
  if (db.GetRecordHeader(i, &h)) FormatRecordInfo(h, buffer, size, idForm);
}

namespace {

// Only these types store a text whose length is counted.
bool KeepsText(int type) { return type == kFieldText || type == kFieldNote || type == kFieldDbPopup; }

}  // namespace

void NoteLongestStoredTexts(const FieldDefinition* fields, const uint8_t* image, uint32_t size,
                            int32_t longest[kFieldCount]) {
  if (!image) return;
  int offsets[kFieldCount];
  int lengths[kFieldCount];
  FieldOffsetsAndLengths(image, size, kFieldCount, offsets, lengths);
  for (int j = 0; j < kFieldCount; ++j) {
    // A stored length no greater than the longest already noted is skipped, since a text up to its
    // NUL is never longer than its stored bytes. For example, with a longest of 10, a value of 8
    // stored bytes is passed over.
    if (offsets[j] < 0 || lengths[j] <= longest[j] || !KeepsText(fields[j].type)) continue;
    const char* value = reinterpret_cast<const char*>(image + offsets[j]);
    longest[j] = std::max<int32_t>(longest[j], static_cast<int32_t>(strnlen(value, static_cast<size_t>(lengths[j]))));
  }
}

void LongestStoredTexts(const CorvalinPDB& db, int32_t longest[kFieldCount]) {
  std::fill(longest, longest + kFieldCount, 0);
  const FieldDefinition* fields = db.State().info.fields;
  // With no Text, Note or DB Popup field in the layout, every entry stays 0 and the records are
  // not walked.
  if (std::none_of(fields, fields + kFieldCount, [](const FieldDefinition& f) { return KeepsText(f.type); })) return;
  const uint32_t count = db.State().records.Count();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    NoteLongestStoredTexts(fields, image, size, longest);
  }
}

// Each zero date gets its own CurrentFileTime call. The result is 0 when either date was filled
// in.
int FillHeaderDates(PdbHeader* header) {
  if (!header) return 0;
  int result = 1;
  if (header->modificationDate == 0) {
    header->modificationDate = CurrentFileTime();
    result = 0;
  }
  if (header->creationDate == 0) {
    header->creationDate = CurrentFileTime();
    result = 0;
  }
  return result;
}


}  // namespace corvalin
