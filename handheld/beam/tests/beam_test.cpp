// Beaming without the program's windows: the OBEX packet stream byte for byte against a scripted peer,
// every failing step with its message, the beam files and their checks against hostile files, appending
// received records, and a database beamed from one device root to another through the socket folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "beam_files.h"
#include "corvalin_pdb.h"
#include "device_folders.h"
#include "engine_test_support.h"
#include "obex_beam.h"
#include "obex_receiver.h"
#include "pdb_format.h"
#include "record_image.h"
#include "scripted_link.h"
#include "socket_link.h"

using namespace corvalin;
using namespace corvalin::handheld;
namespace fs = std::filesystem;

namespace {

fs::path ScratchFolder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
  return ::mkdtemp(pattern.data());
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3 + i / 251);  // no short period
  return bytes;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class BeamTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetEngineProfile(HandheldProfile());
    folder_ = ScratchFolder("beam_test");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    EngineTest::TearDown();
  }
  fs::path folder_;
};

}  // namespace

// Files of 0, 1,023, 1,024, 2,048 and 2,049 bytes: CONNECT, the name PUT, a Body PUT per full 1,024
// bytes and a final End-of-Body PUT with the rest (empty when the file ends on a chunk boundary).
TEST_F(BeamTest, PacketStreamsAreByteExact) {
  const std::vector<uint8_t> connect{0x80, 0x00, 0x07, 0x10, 0x00, 0x08, 0x00};
  // "Ab.cvp": 6 characters and the zero, 14 bytes: PUT length 20, header length 17.
  const std::vector<uint8_t> name{0x02, 0x00, 0x14, 0x01, 0x00, 0x11, 0, 'A', 0, 'b', 0, '.',
                                  0,    'c',  0,    'v',  0,    'p',  0, 0};
  struct Case {
    size_t size;
    std::vector<std::vector<uint8_t>> heads;  // the first 6 bytes of each body packet
  };
  const Case cases[] = {
      {0, {{0x82, 0x00, 0x06, 0x49, 0x00, 0x03}}},
      {1023, {{0x82, 0x04, 0x05, 0x49, 0x04, 0x02}}},
      {1024, {{0x02, 0x04, 0x06, 0x48, 0x04, 0x03}, {0x82, 0x00, 0x06, 0x49, 0x00, 0x03}}},
      {2048,
       {{0x02, 0x04, 0x06, 0x48, 0x04, 0x03},
        {0x02, 0x04, 0x06, 0x48, 0x04, 0x03},
        {0x82, 0x00, 0x06, 0x49, 0x00, 0x03}}},
      {2049,
       {{0x02, 0x04, 0x06, 0x48, 0x04, 0x03},
        {0x02, 0x04, 0x06, 0x48, 0x04, 0x03},
        {0x82, 0x00, 0x07, 0x49, 0x00, 0x04}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> data = Pattern(c.size);
    const fs::path file = folder_ / "file.pdb";
    WriteFile(file, data);
    ScriptedLink link;
    link.answers = GoodAnswers(c.size);
    ScriptedView view;
    ASSERT_TRUE(BeamFileByObex(link, view, file.string(), "Ab.cvp"));
    ASSERT_EQ(link.sent.size(), 2 + c.heads.size());
    EXPECT_EQ(link.sent[0], connect);
    EXPECT_EQ(link.sent[1], name);
    std::vector<uint8_t> body;
    for (size_t k = 0; k < c.heads.size(); ++k) {
      const std::vector<uint8_t>& packet = link.sent[2 + k];
      ASSERT_GE(packet.size(), 6u);
      EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 6), c.heads[k]);
      EXPECT_EQ(packet.size(), static_cast<size_t>(packet[1] << 8 | packet[2]));
      body.insert(body.end(), packet.begin() + 6, packet.end());
    }
    EXPECT_EQ(body, data);
    EXPECT_EQ(link.service, "LSAP-SEL5");
    EXPECT_EQ(view.LastMessage(), "Beam|Database successfully sent.");
    EXPECT_EQ(view.cursor, 0);
    EXPECT_EQ(link.closes, 1);
  }
}

// The peer's answers are taken whole however the link cuts them, also when they carry headers after
// their 3-byte head (the CONNECT answer's version and sizes, a connection id); a wrong code is refused at
// once, without waiting for the length it claims.
TEST_F(BeamTest, AnswersAreTakenWholeHoweverTheyArrive) {
  const std::vector<uint8_t> data = Pattern(2049);
  const fs::path file = folder_ / "file.pdb";
  WriteFile(file, data);
  const std::vector<uint8_t> connected{0xA0, 0x00, 0x07, 0x10, 0x00, 0x08, 0x00};
  const std::vector<uint8_t> withId{0x90, 0x00, 0x08, 0xCB, 0x00, 0x00, 0x00, 0x01};
  const std::vector<uint8_t> goOn{0x90, 0x00, 0x03}, done{0xA0, 0x00, 0x03};
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> answers;
    size_t piece;
    bool sent;
    size_t packets;  // packets sent before the end
  };
  const Case cases[] = {
      {"all at once", {connected, withId, goOn, withId, done}, 0, true, 5},
      {"a byte at a time", {connected, withId, goOn, withId, done}, 1, true, 5},
      {"in pieces of 5", {connected, goOn, withId, goOn, done}, 5, true, 5},
      {"refused with a long length", {connected, {0xC3, 0xFF, 0xFF}}, 0, false, 2},
      {"cut inside an answer", {connected, {0x90, 0x00, 0x08, 0xCB}}, 0, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedLink link;
    link.streamAnswers = true;
    link.piece = c.piece;
    for (const auto& answer : c.answers) link.answerBytes.insert(link.answerBytes.end(), answer.begin(), answer.end());
    ScriptedView view;
    EXPECT_EQ(BeamFileByObex(link, view, file.string(), "Ab.cvp"), c.sent);
    EXPECT_EQ(link.sent.size(), c.packets);
    EXPECT_EQ(view.LastMessage(), c.sent ? "Beam|Database successfully sent." : "Error|recv failed. Error: 10060");
    if (c.sent) {
      EXPECT_TRUE(link.answerBytes.empty());
    }
  }
}

// A wrong answer at each step, the library, the socket, discovery, the selector query and connecting:
// each ends with its message, everything closed and no success.
TEST_F(BeamTest, EveryFailingStepGivesItsMessage) {
  const fs::path file = folder_ / "file.pdb";
  WriteFile(file, Pattern(2048));
  struct Case {
    const char* what;
    std::function<void(ScriptedLink&)> arrange;
    const char* message;
    int sent;  // packets sent
  };
  auto answerAt = [](int step, int answer) {
    return [step, answer](ScriptedLink& link) {
      link.answers = GoodAnswers(2048);
      link.answers[static_cast<size_t>(step)] = answer;
    };
  };
  const Case cases[] = {
      {"CONNECT refused", answerAt(0, 0xC3), "Error|recv failed. Error: 10060", 1},
      {"name answered with success", answerAt(1, 0xA0), "Error|recv failed. Error: 10060", 2},
      {"first data PUT", answerAt(2, 0xA0), "Error|recv failed. Error: 10060", 3},
      {"second data PUT", answerAt(3, 0xC0), "Error|recv failed. Error: 10060", 4},
      {"final PUT answered continue", answerAt(4, 0x90), "Error|recv failed. Error: 10060", 5},
      {"peer closed", answerAt(2, -1), "Error|recv failed. Error: 10060", 3},
      {"send fails", [](ScriptedLink& l) { l.answers = GoodAnswers(2048); l.failSendAt = 2; },
       "Error|send failed. Error: 10060", 2},
      {"no socket library", [](ScriptedLink& l) { l.startup = 10091; }, "Error|WSAStartup failed. Error: 10091", 0},
      {"no socket", [](ScriptedLink& l) { l.opens = false; }, "Error|socket failed. Error: 10060", 0},
      {"device query fails", [](ScriptedLink& l) { l.queryFails = true; }, "Error|getsockopt failed. Error: 10060", 0},
      {"no device", [](ScriptedLink& l) { l.noDevice = true; }, "Error|Device discovery failed. Error: 10060", 0},
      {"selector query fails", [](ScriptedLink& l) { l.selectorFails = true; }, "Error|getsockopt failed. Error: 10060",
       0},
      {"connect refused", [](ScriptedLink& l) { l.connectFailures = 11; }, "Error|connect failed. Error: 10060", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedLink link;
    c.arrange(link);
    ScriptedView view;
    EXPECT_FALSE(BeamFileByObex(link, view, file.string(), "Sales.cvp"));
    EXPECT_EQ(view.LastMessage(), c.message);
    EXPECT_EQ(static_cast<int>(link.sent.size()), c.sent);
    EXPECT_EQ(view.cursor, 0);
    if (std::string(c.what) != "no socket library") {
      EXPECT_EQ(link.cleanups, 1);
    }
  }
  // Discovery asks 11 times, 10 pauses apart; a device found at the 4th query is taken.
  ScriptedLink none;
  none.noDevice = true;
  ScriptedView view;
  BeamFileByObex(none, view, file.string(), "Sales.cvp");
  EXPECT_EQ(none.queries, 11);
  EXPECT_EQ(none.pauses, 10);
  ScriptedLink late;
  late.devicesAfter = 3;
  late.connectFailures = 10;  // the 11th connect succeeds
  late.answers = GoodAnswers(2048);
  ScriptedView lateView;
  EXPECT_TRUE(BeamFileByObex(late, lateView, file.string(), "Sales.cvp"));
  EXPECT_EQ(late.queries, 4);
  EXPECT_EQ(late.connects, 11);
  // The question names the object; No ends without a message and with nothing sent.
  ScriptedLink declined;
  ScriptedView no;
  no.answer = false;
  EXPECT_FALSE(BeamFileByObex(declined, no, file.string(), "Sales.cvp"));
  EXPECT_NE(std::find(no.events.begin(), no.events.end(),
                      "ask:Message|Preparing to send database Sales.cvp. Please make sure the receiving device is "
                      "aligned and ready to receive via infrared"),
            no.events.end());
  EXPECT_EQ(no.LastMessage(), "");
  EXPECT_TRUE(declined.sent.empty());
  EXPECT_EQ(declined.closes, 1);
  // A file that cannot be opened ends the session with a message.
  ScriptedLink missing;
  missing.answers = GoodAnswers(0);
  ScriptedView missingView;
  EXPECT_FALSE(BeamFileByObex(missing, missingView, (folder_ / "gone.pdb").string(), "gone.cvp"));
  EXPECT_EQ(missingView.LastMessage().rfind("Error|The file to send could not be opened", 0), 0u);
  EXPECT_EQ(missing.closes, 1);
}

TEST_F(BeamTest, RecordSetsAreLaidOutAndHostileFilesAreRefused) {
  // Three records of 10, 0 and 300 bytes: 2 + (2 + 10) + (2 + 0) + (2 + 300) = 318 bytes.
  const std::vector<uint8_t> a = Pattern(10), c = Pattern(300);
  const std::vector<uint8_t> set = RecordSetBytes({{a.data(), 10}, {nullptr, 0}, {c.data(), 300}});
  ASSERT_EQ(set.size(), 318u);
  EXPECT_EQ(set[0], 0);
  EXPECT_EQ(set[1], 3);
  EXPECT_EQ(set[2], 0);
  EXPECT_EQ(set[3], 10);
  EXPECT_EQ(set[16], 1);  // 300 = 0x012C
  EXPECT_EQ(set[17], 0x2C);

  // Record images: lead byte, header, field entries (length little-endian) and the end mark.
  const std::vector<uint8_t> plain{0, 3, 0, 'a', 'b', 0, 0xFF, 0xFF};
  std::vector<uint8_t> headed(23, 0);
  headed[0] = 22;
  headed.insert(headed.end(), {1, 0, 'x'});
  struct Image {
    const char* what;
    std::vector<uint8_t> bytes;
    bool good;
  };
  std::vector<uint8_t> many{0};
  for (int k = 0; k < 101; ++k) many.insert(many.end(), {0, 0});
  const Image images[] = {
      {"no header", plain, true},
      {"sync header", headed, true},
      {"lead byte only", {0}, true},
      {"empty", {}, false},
      {"unknown lead byte", {7, 0, 0}, false},
      {"header cut short", std::vector<uint8_t>(headed.begin(), headed.begin() + 12), false},
      {"field longer than the record", {0, 9, 0, 'a'}, false},
      {"length cut short", {0, 1}, false},
      {"bytes after the end mark", {0, 0xFF, 0xFF, 0}, false},
      {"101 fields", many, false},
      {"too large", std::vector<uint8_t>(65536, 0), false},
  };
  for (const Image& image : images) {
    SCOPED_TRACE(image.what);
    std::vector<ImageSpan> spans;
    std::string why;
    EXPECT_EQ(ParseRecordFile(image.bytes, &spans, &why), image.good) << why;
    EXPECT_EQ(spans.size(), image.good ? 1u : 0u);
  }

  // Record sets: the count, every length and the end are checked against the file.
  auto set2 = [&](std::vector<uint8_t> tail, int count) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  std::vector<uint8_t> twoRecords{0, 8};
  twoRecords.insert(twoRecords.end(), plain.begin(), plain.end());
  twoRecords.insert(twoRecords.end(), {0, 1, 0});
  struct Set {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t records;  // -1 = refused
  };
  const Set sets[] = {
      {"two records", set2(twoRecords, 2), 2},
      {"count 0", set2({}, 0), 0},
      {"count above the records", set2(twoRecords, 3), SIZE_MAX},
      {"count 65,535 in a short file", set2(twoRecords, 65535), SIZE_MAX},
      {"bytes after the last record", set2(twoRecords, 1), SIZE_MAX},
      {"length beyond the file", set2({0x10, 0x00, 0}, 1), SIZE_MAX},
      {"a bad record inside", set2({0, 2, 9, 9}, 1), SIZE_MAX},
      {"no count", {1}, SIZE_MAX},
  };
  for (const Set& s : sets) {
    SCOPED_TRACE(s.what);
    std::vector<ImageSpan> spans;
    std::string why;
    const bool parsed = ParseRecordSet(s.bytes, &spans, &why);
    EXPECT_EQ(parsed, s.records != SIZE_MAX) << why;
    if (parsed) {
      EXPECT_EQ(spans.size(), s.records);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }

  // Reading: a file of CR LF counts as empty.
  WriteFile(folder_ / "crlf.cvl", {'\r', '\n'});
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(ReadBeamFile((folder_ / "crlf.cvl").string(), &bytes, 65535));
  WriteFile(folder_ / "one.cvl", plain);
  EXPECT_TRUE(ReadBeamFile((folder_ / "one.cvl").string(), &bytes, 65535));
  EXPECT_EQ(bytes, plain);
  EXPECT_FALSE(ReadBeamFile((folder_ / "one.cvl").string(), &bytes, 4));  // larger than a record can be

  // Names: the kind by the extension anywhere in the name, the base without folder and extension.
  EXPECT_EQ(BeamFileKind("Sales.CVP"), 'p');
  EXPECT_EQ(BeamFileKind("Sales.pdb"), 'p');
  EXPECT_EQ(BeamFileKind("Sales.cvm"), 'm');
  EXPECT_EQ(BeamFileKind("Sales.CVL"), 'l');
  EXPECT_EQ(BeamFileKind("Sales.Cvl"), 0);
  EXPECT_EQ(BeamFileKind("notes.txt"), 0);
  EXPECT_EQ(BaseNameOf("\\Windows\\temp\\Sales.cvl"), "Sales");
  EXPECT_EQ(ReceivedFileName("\\Windows\\temp\\Sales.cvl"), "Sales.cvl");
  EXPECT_EQ(ReceivedFileName("../../.bashrc"), "_bashrc");
  EXPECT_EQ(ReceivedFileName("a\nb.cvp"), "a_b.cvp");
  EXPECT_EQ(ReceivedFileName(""), "received");
}

// Received records are appended with new headers (the database keeps record headers) and keep their
// field values; a set that does not fit adds nothing.
TEST_F(BeamTest, ReceivedRecordsAreAppendedWithNewHeaders) {
  CorvalinPDB source("source.pdb"), target("target.pdb");
  for (CorvalinPDB* db : {&source, &target}) {
    db->info.recordHeadersOn = 1;
    db->info.fields[0].type = kFieldText;
    db->info.fields[0].length = 40;
  }
  for (const char* text : {"first", "second"}) {
    std::vector<uint8_t> buffer(source.FullRecordSize());
    InitRecordBuffer(buffer.data(), source, static_cast<uint32_t>(buffer.size()));
    SetFieldValue(0, text, buffer.data(), source);
    uint32_t index = kAppendIndex;
    ASSERT_EQ(source.PutRecord(&index, buffer.data(), 0, 0), 1);
  }
  std::vector<ImageSpan> images;
  for (uint32_t i = 0; i < 2; ++i) {
    uint32_t size = 0;
    const uint8_t* image = source.GetRecordImage(i, &size);
    images.push_back({image, size});
  }
  std::vector<ImageSpan> parsed;
  std::string why;
  const std::vector<uint8_t> set = RecordSetBytes(images);
  ASSERT_TRUE(ParseRecordSet(set, &parsed, &why)) << why;
  ASSERT_EQ(AppendReceivedRecords(target, parsed), 0);
  ASSERT_EQ(AppendReceivedRecords(target, parsed), 2);
  ASSERT_EQ(target.GetRecordCount(), 4u);
  char text[64] = {};
  target.GetFieldText(3, 0, text, sizeof text, 0);
  EXPECT_STREQ(text, "second");
  RecordSyncHeader a, b;
  ASSERT_EQ(target.GetRecordHeader(1, &a), 1);
  ASSERT_EQ(target.GetRecordHeader(3, &b), 1);
  EXPECT_NE(std::vector<uint8_t>(a.id, a.id + 8), std::vector<uint8_t>(b.id, b.id + 8));
  const uint32_t before = target.GetRecordCount();
  std::vector<ImageSpan> tooMany(Engine().profile.recordSlots, parsed[0]);
  EXPECT_EQ(AppendReceivedRecords(target, tooMany), -1);
  EXPECT_EQ(target.GetRecordCount(), before);
}

// Two device roots in one infrared folder: the receiver of B listens, A finds B (never itself) and
// beams a database; it lands in B's documents folder under the last part of its name. Packets that do
// not read end the session and leave no file.
TEST_F(BeamTest, ADatabaseTravelsFromOneDeviceRootToAnother) {
  const fs::path air = folder_ / "air";
  const fs::path rootA = folder_ / "A", rootB = folder_ / "B";
  DeviceFolders a(rootA.string()), b(rootB.string());
  ASSERT_TRUE(a.EnsureRoot(nullptr));
  ASSERT_TRUE(b.EnsureRoot(nullptr));
  ObexService service;
  std::string why;
  ASSERT_TRUE(service.Open(air.string(), rootB.string(), &why)) << why;
  ObexService second;
  EXPECT_FALSE(second.Open(air.string(), rootB.string(), &why));  // one receiver per device

  // B does not see itself.
  FolderInfraredLink fromB(air.string(), rootB.string());
  std::vector<std::string> seen;
  ASSERT_TRUE(fromB.Discover(&seen));
  EXPECT_TRUE(seen.empty());

  // Several of the receiver's 64 KB write blocks and a part of one.
  const std::vector<uint8_t> database = Pattern(256 * 1024 + 5000);
  WriteFile(rootA / "Sales.pdb", database);
  std::atomic<int> stored{-9};
  std::thread receiver([&] {
    std::string reason;
    stored = service.ServeOne(b.MyDocuments(), 20000, &reason);
  });
  FolderInfraredLink link(air.string(), rootA.string());
  ScriptedView view;
  const bool sent = BeamFileByObex(link, view, (rootA / "Sales.pdb").string(), "..\\..\\Sales.cvp");
  receiver.join();
  ASSERT_TRUE(sent) << view.LastMessage();
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(ReadFile(fs::path(b.MyDocuments()) / "Sales.cvp"), database);
  for (const auto& entry : fs::directory_iterator(b.MyDocuments()))
    EXPECT_NE(entry.path().filename().string().rfind(".tobex", 0), 0u) << entry.path();

  // Hostile sessions: the receiver answers Bad Request and stores nothing.
  struct Hostile {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Hostile sessions[] = {
      {"PUT before CONNECT", {0x82, 0x00, 0x06, 0x49, 0x00, 0x03}},
      {"length below 3", {0x80, 0x00, 0x01}},
      {"header longer than its packet", {0x80, 0x00, 0x07, 0x10, 0x00, 0x08, 0x00, 0x82, 0x00, 0x06, 0x49, 0x00, 0x09}},
      {"unknown operation", {0x80, 0x00, 0x07, 0x10, 0x00, 0x08, 0x00, 0x05, 0x00, 0x03}},
      {"cut short", {0x80, 0x00, 0x07, 0x10, 0x00, 0x08, 0x00, 0x02, 0x00, 0x20, 0x48, 0x00, 0x1D, 1, 2}},
  };
  for (const Hostile& session : sessions) {
    SCOPED_TRACE(session.what);
    const fs::path docs = folder_ / "hostile";
    fs::remove_all(docs);
    fs::create_directories(docs);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(::write(pair[1], session.bytes.data(), session.bytes.size()),
              static_cast<ssize_t>(session.bytes.size()));
    ::shutdown(pair[1], SHUT_WR);
    std::string reason;
    const int result = ServeObexSession(pair[0], docs.string(), &reason);
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_LE(result, 0);
    EXPECT_TRUE(fs::is_empty(docs));
  }
}
