// The receiving side of a beam: an OBEX peer that answers CONNECT and PUT and writes each object it
// receives into the device's documents folder, where the program takes it in (the Receive Data dialog).
// CorvalinSP runs it while it runs (BackgroundReceiver); the program tobex runs it for a device root whose
// program is not running; tests run it on a socket of their own. No Qt.
//
// The peer's name of an object is not trusted: only its last component is kept (no folders), control
// characters and a leading dot are replaced, and an object goes into place only once it is complete
// (written beside under a hidden name of its own, then given its name). A received file never replaces
// a file there: when the name is taken, it gets the first free "<name> (2).<ext>", "<name> (3).<ext>", ...
// Objects larger than the limits, or that would leave the disk nearly full, are refused with a message to
// the sender (an OBEX Description header), and nothing of them stays; so is a complete object that its
// check (ObjectCheck, given by the device: CheckReceivedObject) refuses, before the final answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corvalin::handheld {

// What a receiver takes in. The program's limits are the defaults; tests pass small ones.
struct ReceiverLimits {
  uint64_t recordFile = 65535;            // a ".cvl": one record image
  uint64_t recordSet = 32ull << 20;       // a ".cvm"
  uint64_t database = 32ull << 20;        // a ".cvp", ".pdb" and any other object
  uint64_t keepFree = 16ull << 20;        // the space an object must leave free on the disk
  int stallSeconds = 10;                  // a sender silent this long is dropped
  int sessions = 4;                       // senders served at once; more are told to try again
};

// The check of a complete object before the final answer: `path` holds its bytes, `name` is its name as
// the sender gave it. False with the reason, which the sender is told (Not Acceptable with a Description);
// the object is then dropped.
using ObjectCheck = std::function<bool(const std::string& path, const std::string& name, std::string* why)>;
// The device's check: CheckReceivedObject (beam_files.h) against the databases of these folders, taken
// anew at every object (a storage card may come and go).
ObjectCheck DeviceObjectCheck(std::function<std::vector<std::string>()> databaseFolders);

// The largest object of this name these limits take.
uint64_t ObjectLimit(const ReceiverLimits& limits, const std::string& name);
// The limits as the user reads them ("record files up to 64 KB, record sets up to 32 MB, databases up to
// 32 MB"), and the one of an object of this name ("record files up to 64 KB").
std::string LimitsText(const ReceiverLimits& limits);
std::string ObjectLimitText(const ReceiverLimits& limits, const std::string& name);

// A reason as the sender is told it: at most `limit` bytes of UTF-8, cut at whole characters. A reason
// that opens with a quoted name ("\"<name>\" was not received: <cause>.") gives up the middle of the name
// first ("\"Sales fig...2024.cvp\""), so that the cause reaches the sender whole; only a cause that does
// not fit by itself is cut, ending in "...".
std::string ShortenedReason(const std::string& reason, size_t limit);

// The file name an object named `name` (UTF-8) is stored under.
std::string ReceivedFileName(const std::string& name);
// The n-th name of a file whose name is taken (n >= 2): "Sales.cvp" -> "Sales (2).cvp".
std::string NumberedFileName(const std::string& name, int n);

// Serves one session on a connected stream socket until the peer closes it or sends DISCONNECT: the
// number of objects stored in `folder`, or -1 after a packet that does not read or an object refused
// (with the reason in *why; the object being received is dropped). The peer is answered Bad Request,
// or Request Entity Too Large (or Not Acceptable, for an object its check refuses) with the reason as its
// Description.
int ServeObexSession(int fd, const std::string& folder, std::string* why);
int ServeObexSession(int fd, const std::string& folder, const ReceiverLimits& limits, std::string* why,
                     const ObjectCheck& check = nullptr);

// A device's OBEX service in the infrared folder (see socket_link.h).
class ObexService {
 public:
  explicit ObexService(ReceiverLimits limits = {}, ObjectCheck check = nullptr)
      : limits_(limits), check_(std::move(check)) {}
  ~ObexService();
  ObexService(const ObexService&) = delete;
  ObexService& operator=(const ObexService&) = delete;

  // Registers the device of `deviceRoot` in `infraredFolder` and listens. The folder and the device's
  // folder in it are made with mode 0700 and must be the user's own real folders that no one else may
  // write (never followed through a link). False with the reason in *why (also when another receiver of
  // that device listens already).
  bool Open(const std::string& infraredFolder, const std::string& deviceRoot, std::string* why);
  // Serves sessions into `documents`, each on a thread of its own (at most limits.sessions at once), until
  // `stop` is set or no session came for `idleMs` milliseconds (0: no limit). The number of objects stored.
  int Run(const std::string& documents, const std::atomic<bool>& stop, int idleMs);
  // Accepts and serves one session (waiting at most `waitMs`, -1 without limit): its result, or -2 when
  // none came.
  int ServeOne(const std::string& documents, int waitMs, std::string* why);
  // Unregisters the device.
  void Close();
  // The device's name in the infrared folder.
  const std::string& DeviceName() const { return deviceName_; }
  const ReceiverLimits& Limits() const { return limits_; }

 private:
  int Accept(int waitMs);
  ReceiverLimits limits_;
  ObjectCheck check_;
  std::string deviceFolder_;
  std::string deviceName_;
  std::string socketPath_;
  int listenFd_ = -1;
  int lockFd_ = -1;
};

// The receiver of a running program: the device's OBEX service served on a thread of its own from Start
// to Stop (or destruction).
class BackgroundReceiver {
 public:
  explicit BackgroundReceiver(ReceiverLimits limits = {}, ObjectCheck check = nullptr)
      : service_(limits, std::move(check)) {}
  ~BackgroundReceiver() { Stop(); }
  BackgroundReceiver(const BackgroundReceiver&) = delete;
  BackgroundReceiver& operator=(const BackgroundReceiver&) = delete;
  // Registers and starts listening; false (and the reason kept for Status) when the device cannot listen.
  bool Start(const std::string& infraredFolder, const std::string& deviceRoot, const std::string& documents);
  void Stop();
  bool Ready() const { return ready_; }
  // What the Receive Data screen says: ready and under which name, or why not.
  std::string Status() const;

 private:
  ObexService service_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool ready_ = false;
  std::string problem_;
};

}  // namespace corvalin::handheld
