// CVLSync, the device sync utility. So far it pairs a device folder with the desktop:
//   CVLSync --pair <device folder> <display name>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_pairing.h"
#include "registry_store.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--pair") == 0) {
    corvalin::RegistryStore store;
    std::string message;
    const int code = corvalin::RunPairCommand(store, std::vector<std::string>(argv + 2, argv + argc), &message);
    std::fprintf(code == 0 ? stdout : stderr, "%s\n", message.c_str());
    return code;
  }
  std::fprintf(stderr, "CVLSync: synchronisation is not part of this build yet; "
                       "usage: CVLSync --pair <device folder> <display name>\n");
  return 2;
}
