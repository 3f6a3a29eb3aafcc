// Beaming in the handheld program's screens: a database from the database list or the record list, the
// current record (or the records of the filter) from the record editor, and starting the device's OBEX
// receiver. The transfer itself is BeamFileByObex (obex_beam.h); the link and the receiver's start are
// seams (BeamPlatform) that tests replace.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "handheld_app.h"
#include "obex_beam.h"
#include "obex_receiver.h"

namespace corvalin::handheld {

// The device's infrared port (HandheldApp::Beaming): the socket folder of DefaultInfraredFolder() as its
// link, and `receiver`, the program's own, which listens there from the program's start to its end and
// puts what it receives into the device's My Documents (one per program).
BeamPlatform DeviceBeaming(BackgroundReceiver& receiver);

// BeamView on the phone: the wait cursor, messages and questions through the program's services, the
// status window as a small framed text on the phone's screen (150 x 40 at (10, 140)).
class PhoneBeamView : public BeamView {
 public:
  explicit PhoneBeamView(HandheldApp& app) : app_(app) {}
  ~PhoneBeamView() override { DestroyStatus(); }
  void WaitCursor(bool on) override { app_.Services().SetWaitCursor(on); }
  void ShowStatus(const std::string& text) override;
  void HideStatus() override;
  void DestroyStatus() override;
  bool Ask(const std::string& caption, const std::string& text) override;
  void Message(const std::string& caption, const std::string& text, MessageIcon icon) override;
  QLabel* Status() { return status_; }

 private:
  HandheldApp& app_;
  QPointer<QLabel> status_;
};

// BeamFileByObex with the device's link and the phone's view: the file at `localPath` as `remoteName`.
bool BeamFile(HandheldApp& app, const std::string& localPath, const QString& remoteName);

// BeamRecords: mode 0 sends CurrentRecord of the current slot's database as "<database name>.cvl", any
// other mode every record of the slot's filter as "<database name>.cvm". The file is written to the
// device's "\Windows\temp" and deleted once sent (it may hold deciphered fields). Only stored records are
// sent: a record not stored yet (CurrentRecord at or past the record count) is refused with a message;
// the record editor stores the record first. 1 sent, 0 not.
int BeamRecords(HandheldApp& app, int mode);

// The record list's "Beam" > "Infrared": the file of the current slot's database, found by its name
// among the documents folder's databases, sent as "<database name>.CVP".
void BeamCurrentDatabase(HandheldApp& app);

// The database list's command 40009: starts the device's OBEX receiver again when it is not ready and
// tells the user whether it waits for data.
void StartObexReceiver(HandheldApp& app);

}  // namespace corvalin::handheld
