// The receiving side of a beam: an OBEX peer that answers CONNECT and PUT and writes each object it
// receives into the device's documents folder, where the program takes it in (the Receive Data dialog).
// The program tobex runs it for one device root; tests run it on a socket of their own. No Qt.
//
// The peer's name of an object is not trusted: only its last component is kept (no folders), control
// characters and a leading dot are replaced, and an object goes into place only once it is complete
// (written beside under a hidden name, then renamed).
#pragma once

#include <atomic>
#include <string>

namespace corvalin::handheld {

// The file name an object named `name` (UTF-8) is stored under.
std::string ReceivedFileName(const std::string& name);

// Serves one session on a connected stream socket until the peer closes it or sends DISCONNECT: the
// number of objects stored in `folder`, or -1 after a packet that does not read (with the reason in
// *why; the object being received is dropped).
int ServeObexSession(int fd, const std::string& folder, std::string* why);

// A device's OBEX service in the infrared folder (see socket_link.h).
class ObexService {
 public:
  ObexService() = default;
  ~ObexService();
  ObexService(const ObexService&) = delete;
  ObexService& operator=(const ObexService&) = delete;

  // Registers the device of `deviceRoot` in `infraredFolder` and listens. False with the reason in *why
  // (also when another receiver of that device listens already).
  bool Open(const std::string& infraredFolder, const std::string& deviceRoot, std::string* why);
  // Serves sessions into `documents` until `stop` is set or no session came for `idleMs` milliseconds
  // (0: no limit). The number of objects stored.
  int Run(const std::string& documents, const std::atomic<bool>& stop, int idleMs);
  // Accepts and serves one session (waiting at most `waitMs`, -1 without limit): its result, or -2 when
  // none came.
  int ServeOne(const std::string& documents, int waitMs, std::string* why);
  // Unregisters the device.
  void Close();

 private:
  std::string deviceFolder_;
  std::string socketPath_;
  int listenFd_ = -1;
  int lockFd_ = -1;
};

}  // namespace corvalin::handheld
