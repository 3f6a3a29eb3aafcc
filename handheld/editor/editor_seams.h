// What the record editor reaches outside its windows: the device's record alarms and beaming a record.
// The program's composition root gives the device's (DeviceEditorSeams); tests put recording doubles in
// their place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace corvalin {
class CorvalinPDB;
}

namespace corvalin::handheld {

class HandheldApp;
class EditRecordDialog;

// A record's alarm on the device: the record header's alarm stamp, the alarm entry and the system
// notification (and the calendar appointment where the device keeps one).
class EditorAlarms {
 public:
  virtual ~EditorAlarms() = default;
  // Sets the alarm of record `record` (the record count for a new record: where it will be appended) at
  // `time` (seconds since 1904, local time); the header in the full-size `image` gets the stamp. `byHand`:
  // set in the Detail dialog (the calendar gets an appointment too), else from the record's fields. True
  // when the header carries the alarm.
  virtual bool Set(CorvalinPDB& db, uint32_t time, uint32_t record, uint8_t* image, bool byHand) = 0;
  // Clears the alarm of record `record` whose full-size image is `image` (entry, notification, the
  // header's stamp; with `byHand` the appointment). True when cleared.
  virtual bool Clear(CorvalinPDB& db, uint32_t record, uint8_t* image, bool byHand) = 0;
};

struct EditorSeams {
  std::shared_ptr<EditorAlarms> alarms;
  // Beams the current record (CurrentRecord of the current slot).
  std::function<void(HandheldApp&)> beamRecord;
  // Follows a Link, Linked, Relationship, External or DB Popup field of the editor into its other
  // database (the field-name button, "Popup" on a DB Popup row, the text editor's DB Popup result).
  // Empty: such fields are not followed.
  std::function<void(EditRecordDialog&, int field)> followField;
};

// The device's: the program's record alarms (HandheldApp::Alarms) and beaming (BeamRecords).
EditorSeams DeviceEditorSeams(HandheldApp& app);

}  // namespace corvalin::handheld
