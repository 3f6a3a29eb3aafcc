// Received beam data never crashes the receiver: the first byte chooses what the rest is taken as:
// 0 a record file (".cvl"), 1 a record set (".cvm"), both checked and appended to a database as the
// Receive Data dialog does; 2 an OBEX session as the receiver tobex serves it (into a scratch folder).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "beam_files.h"
#include "corvalin_pdb.h"
#include "display_text.h"
#include "engine_context.h"
#include "obex_receiver.h"

using namespace corvalin;
using namespace corvalin::handheld;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool once = [] {
    SetEngineProfile(HandheldProfile());
    return true;
  }();
  (void)once;
  const uint8_t kind = data[0] % 3;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  if (kind < 2) {
    std::vector<ImageSpan> images;
    std::string why;
    const bool parsed = kind == 0 ? ParseRecordFile(bytes, &images, &why) : ParseRecordSet(bytes, &images, &why);
    if (!parsed) return 0;
    CorvalinPDB db("fuzz.pdb");
    db.Layout().SetRecordHeadersOn(true);
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldType(1, kFieldInteger);
    if (AppendReceivedRecords(db, images) < 0) return 0;
    char text[256];
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
      GetFieldText(db, i, 0, text, sizeof text, 0);
      GetFieldText(db, i, 1, text, sizeof text, 0);
      db.GetRecordCopy(i);
    }
    return 0;
  }
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "beam_fuzz_XXXXXX").string();
    return std::string(::mkdtemp(pattern.data()));
  }();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  int buffer = 1 << 20;
  ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  if (bytes.size() < 200000 && ::write(pair[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    ::shutdown(pair[1], SHUT_WR);
    std::string why;
    ServeObexSession(pair[0], folder, &why);
  }
  ::close(pair[0]);
  ::close(pair[1]);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry.path());
  return 0;
}
