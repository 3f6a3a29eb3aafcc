// The device's record alarms, beaming and link follows for the record editor.
#include "editor_seams.h"

#include "alarm_service.h"
#include "beam_screens.h"
#include "corvalin_pdb.h"
#include "database_slots.h"
#include "edit_record_dialog.h"
#include "external_fields.h"
#include "handheld_app.h"
#include "identity.h"

namespace corvalin::handheld {

namespace {

class DeviceAlarms : public EditorAlarms {
 public:
  explicit DeviceAlarms(HandheldApp& app) : app_(app) {}

  bool Set(CorvalinPDB& db, uint32_t time, uint32_t record, uint8_t* image, bool byHand) override {
    return app_.Alarms().SetRecordAlarm(db, nullptr, time, record, image, byHand) == 1;
  }

  bool Clear(CorvalinPDB& db, uint32_t record, uint8_t* image, bool byHand) override {
    if (app_.Alarms().ClearRecordAlarm(db, record, image, byHand) == 1) return true;
    // No entry of this device (a record that came with its stamp): the stamp goes all the same.
    RecordSyncHeader header;
    if (!DecodeImageSyncHeader(image, db.FullRecordSize(), &header)) return false;
    header.alarm = 0;
    PutRecordSyncHeader(header, image);
    return true;
  }

 private:
  HandheldApp& app_;
};

// The editor as the record a field is followed from.
class EditorFollowSource : public LinkFollowSource {
 public:
  explicit EditorFollowSource(EditRecordDialog& editor) : editor_(editor) {}
  CorvalinPDB* Database() override { return editor_.App().CurrentDatabase(); }
  const uint8_t* RecordBuffer() override { return RecordInEdit(editor_.App().State()); }
  void SaveRecord() override { editor_.SaveEditedRecord(); }

 private:
  EditRecordDialog& editor_;
};

// A Link, Linked, DB Popup or Relationship field followed into the next database slot: pushed, the
// editor ends with 1 (the record stored, the record list showing the other database); refused, the
// record is stored and the editor stays. An External field asks its plug-in for a value.
void FollowEditorField(EditRecordDialog& editor, int field) {
  HandheldApp& app = editor.App();
  AppState& state = app.State();
  CorvalinPDB* db = app.CurrentDatabase();
  if (!db || field < 0 || field >= kFieldCount) return;
  FollowKind kind;
  switch (db->GetInfo().fields[field].type) {
    case kFieldLink: kind = FollowKind::kLink; break;
    case kFieldLinked: kind = FollowKind::kLinked; break;
    case kFieldDbPopup: kind = FollowKind::kDbPopup; break;
    case kFieldRelationship: kind = FollowKind::kRelationship; break;
    case kFieldExternal: {
      editor.StoreFieldValues();
      uint8_t* image = RecordInEdit(state);
      if (image && state.CurrentRecord >= 0 &&
          SelectExternalValue(field, db, db, static_cast<uint32_t>(state.CurrentRecord), image) > 0)
        editor.LoadFieldValues();
      return;
    }
    default: return;
  }
  EditorFollowSource source(editor);
  const int pushed = FollowFieldIntoSlot(app, source, field, kind, -1);
  if (pushed == 1) {
    state.RecordAlreadySaved = 1;
    editor.SaveAndCloseRecord();  // stores nothing more
    editor.EndDialog(1);
  } else if (pushed == 0) {
    state.EditingNewRecord = 0;  // the record is stored now
  }
}

}  // namespace

EditorSeams DeviceEditorSeams(HandheldApp& app) {
  EditorSeams seams;
  seams.alarms = std::make_shared<DeviceAlarms>(app);
  seams.beamRecord = [](HandheldApp& a) { BeamRecords(a, 0); };
  seams.followField = [](EditRecordDialog& editor, int field) { FollowEditorField(editor, field); };
  return seams;
}

}  // namespace corvalin::handheld
