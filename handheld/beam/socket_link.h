// The infrared link on Linux: a folder of reachable devices ("the air"), shared by the device roots of
// one user. A device that listens for beams (its receiver, the program tobex) has a folder there:
//   <infrared folder>/<device>/IAS        "OBEX IrDA:TinyTP:LsapSel <n>": its OBEX service's selector
//   <infrared folder>/<device>/LSAP-SEL<n> the local (Unix-domain) socket of that service
//   <infrared folder>/<device>/root        the device root it belongs to (a device never sees itself)
// Discovery lists the device folders whose socket exists; connecting to "LSAP-SEL<n>" connects to that
// socket. No Qt.
#pragma once

#include <string>
#include <vector>

#include "obex_beam.h"

namespace corvalin::handheld {

// The infrared folder: $CORVALIN_INFRARED_FOLDER, else $XDG_RUNTIME_DIR/corvalin-infrared, else
// /tmp/corvalin-infrared-<uid>.
std::string DefaultInfraredFolder();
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
  std::string folder_;
  std::string ownRoot_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace corvalin::handheld
