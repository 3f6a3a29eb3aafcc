/*
 * Connects the handheld program's screens to OBEX beaming. DeviceBeaming fills the platform seams
 * from the device's infrared socket folder and the program's background receiver, and
 * PhoneBeamView shows a transfer's status label, questions and messages on the phone window. The
 * beam commands each prepare a file and hand it to BeamFile. BeamRecords writes the current record
 * or the filter's records to a temporary file that is deleted after the attempt,
 * BeamCurrentDatabase finds the database's ".pdb" by the name in its header, and StartObexReceiver
 * restarts the receiver when it is not ready and reports its status.
 */
#include "beam_screens.h"

#include <QApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "beam_files.h"
#include "corvalin_pdb.h"
#include "pdb_file.h"
#include "phone_screen.h"
#include "socket_link.h"

namespace corvalin::handheld {

namespace fs = std::filesystem;

namespace {

// Parent for the status label: the first top-level widget that is a PhoneScreen, otherwise the
// active window, which is null when no window is active.
QWidget* PhoneWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* phone = qobject_cast<PhoneScreen*>(widget)) return phone;
  return QApplication::activeWindow();
}

// A database name as a file name: slashes cannot stand in one.
std::string FileNameOfDatabase(std::string name) {
  // Each '/' and '\\' becomes '_': "A/B\\C" -> "A_B_C"; every other character stays as it is.
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return name;
}

}  // namespace

// startReceiver captures `receiver` by reference, so the receiver must outlive the platform and
// every copy of it.
BeamPlatform DeviceBeaming(BackgroundReceiver& receiver) {
  BeamPlatform platform;
  // Each call makes a new link, using the app's device root at that moment.
  platform.makeLink = [](HandheldApp& app) -> std::unique_ptr<InfraredLink> {
    return std::make_unique<FolderInfraredLink>(DefaultInfraredFolder(), app.Folders().Root());
  };
  // Started for the device root (stopped first for another).
  platform.startReceiver = [&receiver](const std::string& deviceRoot) {
    return receiver.Start(DefaultInfraredFolder(), deviceRoot, DeviceFolders(deviceRoot).MyDocuments());
  };
  platform.receiver = &receiver;
  return platform;
}

void PhoneBeamView::ShowStatus(const std::string& text) {
  // One label per view, reused for later texts; the QPointer turns null if the parent window
  // deletes the label, and a new one is made then.
  if (!status_) {
    status_ = new QLabel(PhoneWindow());
    status_->setObjectName("BeamStatus");
    status_->setFrameShape(QFrame::Box);
    status_->setAlignment(Qt::AlignCenter);
    status_->setAutoFillBackground(true);
    status_->setGeometry(10, 140, 150, 40);
  }
  status_->setText(QString::fromStdString(text));
  status_->show();
  status_->raise();
  // The transfer that follows holds the event loop: the window is drawn now, not when it is over.
  status_->repaint();
}

void PhoneBeamView::HideStatus() {
  if (status_) status_->hide();
}

void PhoneBeamView::DestroyStatus() {
  // Reset to null so a later ShowStatus builds a new label and the destructor's call does nothing.
  if (status_) delete status_.data();
  status_ = nullptr;
}

bool PhoneBeamView::Ask(const std::string& caption, const std::string& text) {
  return app_.Services().AskYesNo(QString::fromStdString(caption), QString::fromStdString(text),
                                  MessageIcon::Question);
}

void PhoneBeamView::Message(const std::string& caption, const std::string& text, MessageIcon icon) {
  app_.Message(QString::fromStdString(caption), QString::fromStdString(text), icon);
}

bool BeamFile(HandheldApp& app, const std::string& localPath, const QString& remoteName) {
  // A platform without a link factory sends nothing: false, with no message.
  if (!app.Beaming().makeLink) return false;
  std::unique_ptr<InfraredLink> link = app.Beaming().makeLink(app);
  // The view lives for this one transfer; its destructor removes any status label still standing.
  PhoneBeamView view(app);
  return BeamFileByObex(*link, view, localPath, remoteName.toStdString());
}

int BeamRecords(HandheldApp& app, int mode) {
  CorvalinPDB* db = app.CurrentDatabase();
  if (!db || !db->IsLoaded()) return 0;
  const int32_t current = app.State().CurrentRecord;
  // Mode 0 needs a stored record: with 5 records, CurrentRecord 5 (a new record) or -1 is refused.
  // Other modes never look at CurrentRecord.
  if (mode == 0 && (current < 0 || static_cast<uint32_t>(current) >= db->GetRecordCount())) {
    app.Message("Beam", "Save the record before beaming it.", MessageIcon::Warning);
    return 0;
  }
  const std::string folder = app.Folders().HostPath("\\Windows\\temp");
  std::error_code ec;
  // Errors here are not reported; only the directory check below decides.
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return 0;
  const std::string name = FileNameOfDatabase(db->GetName()) + (mode == 0 ? ".cvl" : ".cvm");
  const std::string path = (fs::path(folder) / name).string();
  std::vector<uint8_t> bytes;
  if (mode == 0) {
    uint32_t size = 0;
    const uint8_t* image = db->GetRecordImage(static_cast<uint32_t>(current), &size);
    if (!image || size == 0) return 0;
    bytes.assign(image, image + size);
  } else {
    const FilterTable* table = app.CurrentFilterTable();
    if (!table || table->Count() == 0) return 0;
    std::vector<ImageSpan> images;
    // entries hold record indexes. Records with a missing or empty image are skipped, so the set
    // can hold fewer records than the filter shows.
    for (uint32_t k = 0; k < table->Count(); ++k) {
      uint32_t size = 0;
      const uint8_t* image = db->GetRecordImage(table->entries[k], &size);
      if (image && size) images.push_back({image, size});
    }
    bytes = RecordSetBytes(images);
  }
  {
    // Made anew: whatever stands under that name (an earlier beam's file, a link) goes first, and the
    // file is created only where none is, never written through a link.
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = fd >= 0 ? 0 : errno;
    // Writes until every byte is out: an interrupted write is retried, a short one continues from
    // `at`, and a write of 0 bytes counts as ENOSPC.
    for (size_t at = 0; error == 0 && at < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) error = n < 0 ? errno : ENOSPC;
      else at += static_cast<size_t>(n);
    }
    // A close error is kept only when nothing failed before it, so the message names the first
    // error.
    if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
      // Only a file this call created is removed; a failed open created nothing here.
      if (fd >= 0) fs::remove(path, ec);
      app.Message("Error",
                  QString::fromStdString(
                      FileWriteRefusalText("The beam file", app.Folders().DevicePath(path), "could not be written", error)),
                  MessageIcon::Error);
      return 0;
    }
  }
  const QString remote = "\\Windows\\temp\\" + FromCp1252(name);
  // The temporary file is removed whether or not the beam succeeded.
  const bool sent = BeamFile(app, path, remote);
  // The file may hold fields deciphered for editing: it does not stay behind.
  fs::remove(path, ec);
  return sent ? 1 : 0;
}

void BeamCurrentDatabase(HandheldApp& app) {
  CorvalinPDB* db = app.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  const std::string docs = app.Folders().DocumentsFolder();
  if (docs.empty()) {
    app.Message("ListView Beam", "Unable to get documents path.", MessageIcon::Warning);
    return;
  }
  // Files whose header does not read are skipped; names are compared over the header's fixed name
  // size, and only the first match is sent.
  for (const std::string& file : DeviceFolders::FilesWithExtension(docs, ".pdb")) {
    PdbHeader header;
    if (ReadPdbHeader(file.c_str(), &header) != 1) continue;
    if (std::strncmp(header.name, db->GetName(), sizeof header.name) != 0) continue;
    WaitCursor wait(app.Services());
    // BeamFile's result is unused: the transfer shows its own success or error message.
    BeamFile(app, file, FromCp1252(db->GetName()) + ".CVP");
    return;
  }
  app.Message("ListView Beam", "Unable to find database file.", MessageIcon::Warning);
}

void StartObexReceiver(HandheldApp& app) {
  const BeamPlatform& port = app.Beaming();
  if (!port.receiver || !port.startReceiver) return;  // a device without a receiver
  // A receiver that is already ready is left running and not started again.
  bool ready = port.receiver->Ready();
  if (!ready) {
    WaitCursor wait(app.Services());
    ready = port.startReceiver(app.Folders().Root());
  }
  if (!ready) {
    app.Message("Error", QString::fromStdString(port.receiver->Status()), MessageIcon::Error);
    return;
  }
  // Both outcomes show the receiver's own Status text.
  app.Message("Accept?",
              QString::fromStdString(port.receiver->Status()) + " Choose Receive Data to take in what arrives.",
              MessageIcon::Question);
}

}  // namespace corvalin::handheld
