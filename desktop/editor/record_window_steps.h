// The steps that both record windows (the record editor TEditRecord and the designed-form window
// TFormLoadForm) take on their list window's record buffer: loading a record into a fresh buffer
// (deciphering it when asked), writing the buffer back under the access rules, and pressing OK on the
// other record windows of the same database file.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop_seams.h"
#include "desktop_services.h"
#include "record_edit_rules.h"

namespace corvalin {

class CorvalinPDB;
class TDBListView;
class TDatabaseListView;

// Results of writing a record window's buffer.
enum class RecordWriteResult {
  kSaved,        // written
  kViewOnly,     // not written: "Edit Records" is "View Records Only" (the window's values were read-only)
  kRefused,      // not written: access refused (the refusal was shown)
  kWriteFailed,  // not written: the engine refused the record ("ERROR: Saving record!" was shown)
  kNoRecord,     // no owner or no buffer
};

// Whether a write leaves the window on its record: refused or failed (the user was told why).
inline bool WriteStopped(RecordWriteResult result) {
  return result == RecordWriteResult::kRefused || result == RecordWriteResult::kWriteFailed;
}

// The message texts both windows show.
extern const char kAccessDeniedCaption[];
extern const char kAccessRefusalText[];
extern const char kEncryptedCopyText[];

// The owner's WorkRecord replaced by a fresh full-size buffer holding record `index` (nothing for a new
// record), deciphered by asking for the password while the database enciphers on record close (a wrong
// password is told and asked again; Cancel leaves it enciphered), then prepared with the owner slot's
// link filter and defaults. False when there is no buffer afterwards or the stored record could not be
// read.
bool LoadOwnerRecord(TDatabaseListView& main, TDBListView& owner, bool isNew, uint32_t index);

// Writes the owner's buffer as record *index (65,000 appends; isNew asks "Add Records", else "Edit
// Records"): automatic values, recalculation, enciphering on record close, PutRecord with re-sorting when
// needed; *index becomes the stored position. A refusal other than "View Records Only" is shown, so
// nothing typed is lost without notice. An unattended write (CloseOptions) is refused without asking for
// the access password. The changed-field marks are cleared whatever happens. Values the user left alone
// keep their stored bytes (StoreEditedRecord): those of the stored record, or of `source` (not null) when
// the buffer was read from another record (a copy to a new record).
RecordWriteResult WriteOwnerRecord(TDatabaseListView& main, TDBListView& owner, bool isNew, uint32_t* index,
                                   const CloseOptions& options, const std::vector<uint8_t>* source = nullptr);

// The message that an edited text was cut to its field (field codec's kStoreCut), naming the field, the
// characters typed and those kept; caption "Value Cut".
void ShowCutValue(TDatabaseListView& main, const CorvalinPDB& db, int field, const std::string& typed);

// Presses OK on the record editor and the designed-form window of every other list window whose database
// file is the owner's (letter case ignored).
void CommitOtherRecordWindows(TDatabaseListView& main, TDBListView& owner);

// The refusal of a number that does not fit its field (field codec's kStoreRefused), with the text typed,
// the field and the value kept; caption "ERROR".
void ShowNumberRefusal(TDatabaseListView& main, const CorvalinPDB& db, int field, const std::string& typed,
                       const std::string& kept);
// The refusal of a text that holds a character no database file can store (FieldControlValue::unstorable),
// naming the character and the field; caption "ERROR".
void ShowCharacterRefusal(TDatabaseListView& main, const CorvalinPDB& db, int field, char32_t character);

// A message through the main window's message service; the answer.
int ShowWindowMessage(TDatabaseListView& main, const QString& text, const QString& caption,
                      DesktopIcon icon = DesktopIcon::Warning, DesktopButtons buttons = DesktopButtons::Ok);

}  // namespace corvalin
