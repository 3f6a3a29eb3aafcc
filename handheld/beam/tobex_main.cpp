// tobex: the device's OBEX receiver for a device root whose CorvalinSP is not running (the program runs
// the same receiver itself while it runs). It listens in the infrared folder for the device of a device
// root and writes each object beamed to it into that device's documents folder ("My Documents"), where
// CorvalinSP takes it in (Receive Data), within the receiver's limits (obex_receiver.h).
//   tobex [--device-root DIR] [--idle-seconds N]      (--help: this line)
// The device root defaults to CorvalinSP's ($CORVALIN_DEVICE_ROOT, ...); the receiver ends after N
// seconds without a beam (default 600; 0 = never) or on SIGTERM/SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_folders.h"
#include "obex_receiver.h"
#include "socket_link.h"

namespace {
std::atomic<bool> stopRequested{false};
void OnSignal(int) { stopRequested = true; }
}  // namespace

int main(int argc, char** argv) {
  using namespace corvalin::handheld;
  std::string root = DefaultDeviceRoot();
  long idleSeconds = 600;
  const char* const usage = "usage: tobex [--device-root DIR] [--idle-seconds N]\n";
  for (int k = 1; k < argc; ++k) {
    if (!std::strcmp(argv[k], "--help") || !std::strcmp(argv[k], "-h")) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (!std::strcmp(argv[k], "--device-root") && k + 1 < argc) {
      root = argv[++k];
    } else if (!std::strcmp(argv[k], "--idle-seconds") && k + 1 < argc) {
      idleSeconds = std::strtol(argv[++k], nullptr, 10);
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  DeviceFolders folders(root);
  std::string error;
  if (!folders.EnsureRoot(&error)) {
    std::fprintf(stderr, "tobex: %s\n", error.c_str());
    return 1;
  }
  ObexService service(ReceiverLimits(), DeviceObjectCheck([&folders] {
    return std::vector<std::string>{folders.DocumentsFolder(), folders.StorageCardFolder()};
  }));
  if (!service.Open(DefaultInfraredFolder(), root, &error)) {
    std::fprintf(stderr, "tobex: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  service.Run(folders.MyDocuments(), stopRequested, static_cast<int>(idleSeconds > 0 ? idleSeconds * 1000 : 0));
  service.Close();
  return 0;
}
