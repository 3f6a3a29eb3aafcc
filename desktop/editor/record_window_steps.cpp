/*
 * Provides the message helpers and the load, write and commit steps shared by the record windows.
 * Texts made by the engine are in CP1252 and are converted before they go to the main window's
 * message service. LoadOwnerRecord and WriteOwnerRecord work on the owner's WorkRecord and current
 * record. CommitOtherRecordWindows presses OK on the record windows of other list windows that
 * have the same file open.
 */
#include "record_window_steps.h"

#include <cstring>
#include <new>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "db_list_view.h"
#include "encryption.h"
#include "field_codec.h"
#include "filters.h"
#include "identity.h"
#include "main_window.h"
#include "record_image.h"
#include "security.h"
#include "cp1252_text.h"

namespace corvalin {

const char kAccessDeniedCaption[] = "ACCESS DENIED";
const char kAccessRefusalText[] = "Sorry, You do Not have Security Access to Perform this Operation!";
const char kEncryptedCopyText[] =
    "Error: Cannot perform this operation when fields are encrypted.  Please decrypt and try again.";

int ShowWindowMessage(TDatabaseListView& main, const QString& text, const QString& caption, DesktopIcon icon,
                      DesktopButtons buttons) {
  return main.Services().messages->Show(text, caption, icon, buttons);
}

void ShowNumberRefusal(TDatabaseListView& main, const CorvalinPDB& db, int field, const std::string& typed,
                       const std::string& kept) {
  ShowWindowMessage(main, FromCp1252(NumberRefusalText(db, field, typed, kept)), QStringLiteral("ERROR"));
}

void ShowCharacterRefusal(TDatabaseListView& main, const CorvalinPDB& db, int field, char32_t character) {
  ShowWindowMessage(main, FromCp1252(CharacterRefusalText(db, field, character)), QStringLiteral("ERROR"));
}

// If the owner has no database, nothing changes. After a failed read, the fresh buffer still stays
// the owner's WorkRecord.
bool LoadOwnerRecord(TDatabaseListView& main, TDBListView& owner, bool isNew, uint32_t index) {
  CorvalinPDB* db = owner.Database();
  if (!db) return false;
  uint8_t* buffer = owner.NewWorkRecord(db->FullRecordSize());
  if (!buffer) return false;
  const bool read = ReadRecordForEdit(*db, buffer, isNew, index, [&main] {
    ShowWindowMessage(main, QString::fromLatin1(kBadPasswordText), QString::fromLatin1(kAccessDeniedCaption));
  });
  if (!read) return false;
  owner.PrepareRecord(buffer, isNew, 1, index);
  return true;
}

void ShowCutValue(TDatabaseListView& main, const CorvalinPDB& db, int field, const std::string& typed) {
  ShowWindowMessage(main, FromCp1252(CutValueText(db, field, typed)), QStringLiteral("Value Cut"),
                    DesktopIcon::Information);
}

RecordWriteResult WriteOwnerRecord(TDatabaseListView& main, TDBListView& owner, bool isNew, uint32_t* index,
                                   const CloseOptions& options, const std::vector<uint8_t>* source) {
  CorvalinPDB* db = owner.Database();
  uint8_t* buffer = owner.WorkRecord();
  if (!db || !buffer) return RecordWriteResult::kNoRecord;
  RecordWriteResult result = RecordWriteResult::kSaved;
  const int access = CheckAccessLevel(db, isNew ? kOpAddRecords : kOpEditRecords, 0, options.unattended);
  // Adding needs any nonzero level, while editing needs exactly 1. For example, level 2 lets a new
  // record be stored, but it turns an edit into kViewOnly without any message.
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
    // The store follows the owner's new-record mode and current record, not the isNew argument,
    // which only chose the access check.
    const bool isNewRecord = owner.NewRecordMode() != 0;
    uint32_t stored = owner.CurrentRecord();
    const bool written =
        source && !source->empty()
            ? StoreEditedRecord(*db, buffer, isNewRecord, &stored, 0, source->data(),
                                static_cast<uint32_t>(source->size()))
            : StoreEditedRecord(*db, buffer, isNewRecord, &stored, 0);
    // The owner's current record is set from the store even when the store failed, while *index
    // changes only on success.
    owner.SetCurrentRecord(stored, isNewRecord);
    if (!written) {
      ShowWindowMessage(main, QStringLiteral("ERROR: Saving record!"), QStringLiteral("ERROR"));
      result = RecordWriteResult::kWriteFailed;
    } else {
      *index = stored;
    }
  }
  // Every path reaches this point except the early kNoRecord return.
  for (int j = 0; j < kFieldCount; ++j) db->ClearFieldChanged(j);
  return result;
}

void CommitOtherRecordWindows(TDatabaseListView& main, TDBListView& owner) {
  CorvalinPDB* db = owner.Database();
  if (!db) return;
  const QString path = FromCp1252(db->GetFilePath());
  // Each slot may be empty. The owner itself and windows with no database are skipped. Paths are
  // compared after CP1252 conversion and without letter case, so the same file under differently
  // cased paths counts as one.
  for (int i = 0; i < TDatabaseListView::kSlots; ++i) {
    ListWindow* w = main.ListWindowSlot(i);
    if (!w || w == &owner || !w->Database()) continue;
    if (QString::compare(FromCp1252(w->Database()->GetFilePath()), path, Qt::CaseInsensitive) != 0) continue;
    if (RecordWindow* editor = w->Editor()) editor->OKClick();
    if (RecordWindow* form = w->FormView()) form->OKClick();
  }
}

}  // namespace corvalin
