// The infrared link on Linux: a folder of reachable devices ("the air"), shared by the device roots of
// one user. A device that listens for beams (its receiver, the program tobex) has a folder there:
//   <infrared folder>/<device>/IAS        "OBEX IrDA:TinyTP:LsapSel <n>": its OBEX service's selector
//   <infrared folder>/<device>/LSAP-SEL<n> the local (Unix-domain) socket of that service
//   <infrared folder>/<device>/root        the device root it belongs to (a device never sees itself)
//   <infrared folder>/<device>/lock       held by the receiver while it listens
// Discovery lists the device folders whose socket exists and whose receiver listens (a device whose
// receiver ended, even killed, is passed over); connecting to "LSAP-SEL<n>" connects to that
// socket. Only the user's own entries count: the infrared folder and each device folder must be real
// folders of the user that no one else may write, IAS and root regular files of the user (a FIFO, a link
// or anything else there is passed over, never opened for reading or followed) and the socket a socket of
// the user. No Qt.
#pragma once

#include <string>
#include <vector>

#include "obex_beam.h"

namespace corvalin::handheld {

// The infrared folder: $CORVALIN_INFRARED_FOLDER, else $XDG_RUNTIME_DIR/corvalin-infrared, else
// corvalin-infrared in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache): never a name in a folder
// that other users may write.
std::string DefaultInfraredFolder();
// Opens the folder at `path` as a private folder of the user: made with mode 0700 when `create` and it is
// missing (its parents as usual), then opened without following a link. It must be a real folder owned
// by the user that neither group nor others may write. The descriptor, or -1 with the reason in *why.
int OpenPrivateFolder(const std::string& path, bool create, std::string* why);
// The first line of a small regular file of the user's own named `name` in the folder `dirFd` (no link
// followed; a FIFO or device is never read): false when there is none.
bool ReadOwnLine(int dirFd, const char* name, std::string* line);
// The name a device root goes by in the infrared folder: its folder name and a short hash of its path.
std::string InfraredDeviceName(const std::string& deviceRoot);
// The selector number of the OBEX service of a device that listens.
inline constexpr int kObexSelector = 3;

class FolderInfraredLink : public InfraredLink {
 public:
  FolderInfraredLink(std::string folder, std::string ownDeviceRoot);
  ~FolderInfraredLink() override;

  int Startup() override { return 0; }
  void Cleanup() override {}
  bool Open() override;
  bool Discover(std::vector<std::string>* devices) override;
  bool QueryObexSelector(const std::string& device, int* selector) override;
  bool Connect(const std::string& device, const std::string& service) override;
  bool Send(const uint8_t* data, size_t size) override;
  int Receive(uint8_t* data, size_t capacity) override;
  void Close() override;
  int LastError() const override { return error_; }
  void Pause(int milliseconds) override;

 private:
  // The selector in the IAS file of the device folder `deviceFd`.
  bool SelectorIn(int deviceFd, int* selector);
  std::string folder_;
  std::string ownRoot_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace corvalin::handheld
