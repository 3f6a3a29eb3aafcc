// The composition root of CorvalinSP: every part of the program built once and plugged into the seams
// of the parts below it. The record list's screens (HandheldApp::Screens: the form view, the Edit
// Record dialog, the filter dialog, Edit Views, beaming the database, Receive Data), the device's
// infrared port (HandheldApp::Beaming) and the form view's seams (FormViewSeams: its items' actions and
// the record editor's dialogs it borrows) are filled here, and the database list is wired (Attach), so
// the wiring of the program reads from this one place. HandheldProgram builds one over its app; a test
// builds one over its own app and scripted services to run the program's real screens.
#pragma once

#include <QSize>

#include <memory>

#include "form_view.h"

namespace corvalin::handheld {

class BackgroundReceiver;
class DatabaseListScreen;
class HandheldApp;

class HandheldComposition {
 public:
  // Fills the seams of `app` for a device screen of `screen`; the app outlives the composition.
  HandheldComposition(HandheldApp& app, QSize screen);
  // Wires the database list (the program's main screen) to the record list, beaming and receiving.
  void Attach(DatabaseListScreen& list);
  // Empties the seams it filled in the app.
  ~HandheldComposition();
  HandheldComposition(const HandheldComposition&) = delete;
  HandheldComposition& operator=(const HandheldComposition&) = delete;

  // What every form view the program opens is given.
  FormViewSeams& FormView() { return formView_; }
  // The device's OBEX receiver (HandheldApp::Beaming); the program starts it.
  BackgroundReceiver& Receiver() { return *receiver_; }

 private:
  HandheldApp& app_;
  QSize screen_;
  FormViewSeams formView_;
  std::unique_ptr<BackgroundReceiver> receiver_;
};

}  // namespace corvalin::handheld
