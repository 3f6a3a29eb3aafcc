#include "record_window_steps.h"

#include <cstring>
#include <new>

#include "corvalin_pdb.h"
#include "db_list_view.h"
#include "encryption.h"
#include "filters.h"
#include "identity.h"
#include "main_window.h"
#include "record_image.h"
#include "security.h"
#include "cp1252_text.h"

namespace corvalin {

const char kAccessDeniedCaption[] = "ACCESS DENIED";
const char kAccessRefusalText[] = "Sorry, You do Not have Security Access to Perform this Operation!";
const char kBadPasswordText[] = "ERROR: Password does not properly decrypt this data.  Please Try again.";
const char kEncryptedCopyText[] =
    "Error: Cannot perform this operation when fields are encrypted.  Please decrypt and try again.";

int ShowWindowMessage(TDatabaseListView& main, const QString& text, const QString& caption, DesktopIcon icon,
                      DesktopButtons buttons) {
  return main.Services().messages->Show(text, caption, icon, buttons);
}

void ShowNumberRefusal(TDatabaseListView& main, const CorvalinPDB& db, int field, const std::string& typed,
                       const std::string& kept) {
  const FieldDefinition& def = db.GetInfo().fields[field];
  const QString name = FromCp1252Field(def.name);
  ShowWindowMessage(main, QStringLiteral("The number %1 does not fit the field %2; the field keeps %3.")
                              .arg(FromCp1252(typed), name, FromCp1252(kept)),
                    QStringLiteral("ERROR"));
}

bool RecordValuesReadOnly(const CorvalinPDB& db, bool isNew) {
  return !isNew && AccessLevelOf(db.GetInfo(), kOpEditRecords) == kAccessViewOnly;
}

bool LoadOwnerRecord(TDatabaseListView& main, TDBListView& owner, bool isNew, uint32_t index) {
  CorvalinPDB* db = owner.Database();
  if (!db) return false;
  delete[] owner.WorkRecord;
  const uint32_t size = db->FullRecordSize();
  owner.WorkRecord = new (std::nothrow) uint8_t[size];
  uint8_t* buffer = owner.WorkRecord;
  if (!buffer) return false;
  InitRecordBuffer(buffer, *db, size);
  if (!isNew && !db->ExpandRecord(index, buffer)) return false;
  RecordSyncHeader header;
  if (!isNew && db->GetInfo().encryptionMode == kEncryptOnRecordClose && DecodeImageSyncHeader(buffer, size, &header) &&
      (header.flags & kRecordEncryptedFlag)) {
    for (;;) {
      const int result = db->DecryptRecordInteractive(buffer);
      if (result == 1) {
        DecodeImageSyncHeader(buffer, size, &header);
        header.flags &= static_cast<uint8_t>(~kRecordEncryptedFlag);
        PutRecordSyncHeader(header, buffer);
        break;
      }
      if (result != 0) break;  // cancelled: the record stays enciphered
      ShowWindowMessage(main, QString::fromLatin1(kBadPasswordText), QString::fromLatin1(kAccessDeniedCaption));
    }
  }
  owner.PrepareRecord(buffer, isNew, 1, index);
  return true;
}

RecordWriteResult WriteOwnerRecord(TDatabaseListView& main, TDBListView& owner, bool isNew, uint32_t* index) {
  CorvalinPDB* db = owner.Database();
  uint8_t* buffer = owner.WorkRecord;
  if (!db || !buffer) return RecordWriteResult::kNoRecord;
  RecordWriteResult result = RecordWriteResult::kSaved;
  const int access = CheckAccessLevel(db, isNew ? kOpAddRecords : kOpEditRecords, 0);
  const bool granted = isNew ? access != 0 : access == 1;
  if (!granted) {
    if (access == 2) {
      result = RecordWriteResult::kViewOnly;
    } else {
      // Not silent: the window stays, so nothing typed is lost without notice.
      ShowWindowMessage(main, QString::fromLatin1(kAccessRefusalText), QString::fromLatin1(kAccessDeniedCaption));
      result = RecordWriteResult::kRefused;
    }
  } else {
    const uint32_t size = db->FullRecordSize();
    db->ApplyAutomaticValues(owner.NewRecordMode, nullptr, buffer, owner.CurrentRecord);
    db->RecalculateRecordFields(nullptr, buffer, owner.CurrentRecord);
    // Enciphered after the recalculation, so calculated values come from the plain values.
    RecordSyncHeader header;
    if (db->GetInfo().encryptionMode == kEncryptOnRecordClose && DecodeImageSyncHeader(buffer, size, &header) &&
        !(header.flags & kRecordEncryptedFlag) && db->HasEncryptedFields()) {
      if (db->EncryptRecordInteractive(buffer) == 1) {
        DecodeImageSyncHeader(buffer, size, &header);
        header.flags |= kRecordEncryptedFlag;
        PutRecordSyncHeader(header, buffer);
      }
    }
    const uint32_t before = owner.CurrentRecord;
    const int resort = (owner.NewRecordMode || db->SortFieldChanged()) ? 1 : 0;
    if (db->PutRecord(&owner.CurrentRecord, buffer, resort, 0) != 1) {
      ShowWindowMessage(main, QStringLiteral("ERROR: Saving record!"), QStringLiteral("ERROR"));
      result = RecordWriteResult::kWriteFailed;
    } else {
      *index = owner.CurrentRecord;
      db->RecalculateAfterChange(before == kAppendIndex ? owner.CurrentRecord : before, owner.CurrentRecord);
    }
  }
  for (int j = 0; j < kFieldCount; ++j) db->ClearFieldChanged(j);
  return result;
}

void CommitOtherRecordWindows(TDatabaseListView& main, TDBListView& owner) {
  CorvalinPDB* db = owner.Database();
  if (!db) return;
  const QString path = FromCp1252(db->GetFilePath());
  for (int i = 0; i < TDatabaseListView::kSlots; ++i) {
    ListWindow* w = main.ListWindowSlot(i);
    if (!w || w == &owner || !w->Database()) continue;
    if (QString::compare(FromCp1252(w->Database()->GetFilePath()), path, Qt::CaseInsensitive) != 0) continue;
    if (RecordWindow* editor = w->Editor()) editor->OKClick();
    if (RecordWindow* form = w->FormView()) form->OKClick();
  }
}

}  // namespace corvalin
