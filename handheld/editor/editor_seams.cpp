// The device's record alarms and beaming for the record editor.
#include "editor_seams.h"

#include "alarm_service.h"
#include "beam_screens.h"
#include "corvalin_pdb.h"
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

}  // namespace

EditorSeams DeviceEditorSeams(HandheldApp& app) {
  EditorSeams seams;
  seams.alarms = std::make_shared<DeviceAlarms>(app);
  seams.beamRecord = [](HandheldApp& a) { BeamRecords(a, 0); };
  return seams;
}

}  // namespace corvalin::handheld
