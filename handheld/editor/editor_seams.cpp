// The device's record alarms and beaming for the record editor.
#include "editor_seams.h"

#include "corvalin_pdb.h"
#include "handheld_app.h"
#include "identity.h"
#include "notification_store.h"
#include "record_alarms.h"
#include "record_image.h"

namespace corvalin::handheld {

namespace {

class DeviceAlarms : public EditorAlarms {
 public:
  explicit DeviceAlarms(HandheldApp& app)
      : entries_(app.Settings().Store()), notifications_(app.Folders().Root() + "/notifications") {}

  bool Set(CorvalinPDB& db, uint32_t time, uint32_t record, uint8_t* image) override {
    // Record 0's next alarm and the header's stamp, then the entry and the notification.
    if (!db.ScheduleAlarm(nullptr, time, record, image)) return false;
    ScheduleRecordAlarm(entries_, notifications_, db, time, record, image);
    return true;
  }

  bool Clear(CorvalinPDB& db, uint8_t* image) override {
    RecordSyncHeader header;
    if (!DecodeImageSyncHeader(image, db.FullRecordSize(), &header)) return false;
    AlarmEntry entry;
    if (entries_.EnumerateAlarmEntries(header, db.GetFilePath(), &entry) == 1 &&
        ClearAlarmEntry(entries_, notifications_, entry, db, image) == 1)
      return true;
    // No entry (or one that would not go): the header's stamp goes all the same.
    header.alarm = 0;
    PutRecordSyncHeader(header, image);
    return true;
  }

 private:
  AlarmEntries entries_;
  NotificationStore notifications_;
};

}  // namespace

EditorSeams DeviceEditorSeams(HandheldApp& app) {
  EditorSeams seams;
  seams.alarms = std::make_shared<DeviceAlarms>(app);
  seams.beamRecord = [](HandheldApp& a) {
    a.Message("Beam", "Infrared and Bluetooth are not available on this device.", MessageIcon::Information);
  };
  return seams;
}

}  // namespace corvalin::handheld
