// Beaming without the program's windows: the OBEX packet stream byte for byte against a scripted peer,
// every failing step with its message, the beam files and their checks against hostile files, appending
// received records, and a database beamed from one device root to another through the socket folder.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "beam_files.h"
#include "corvalin_pdb.h"
#include "kept_values.h"
#include "device_folders.h"
#include "display_text.h"
#include "engine_test_support.h"
#include "hostile_files.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "obex_beam.h"
#include "obex_receiver.h"
#include "pdb_format.h"
#include "record_image.h"
#include "scripted_link.h"
#include "socket_link.h"
#include "internal/field_bytes.h"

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
  // A device root made at `root`.
  DeviceFolders Device(const fs::path& root) {
    DeviceFolders device(root.string());
    EXPECT_TRUE(device.EnsureRoot(nullptr));
    return device;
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
      {"bytes after the end mark (slack)", {0, 0xFF, 0xFF, 0}, true},
      {"101 entries (the last one slack)", many, true},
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
    db->Layout().SetRecordHeadersOn(1);
    db->Layout().SetFieldType(0, kFieldText);
    db->Layout().SetFieldLength(0, 40);
  }
  for (const char* text : {"first", "second"}) {
    std::vector<uint8_t> buffer(source.FullRecordSize());
    InitRecordBuffer(buffer.data(), source, static_cast<uint32_t>(buffer.size()));
    SetFieldValue(0, text, buffer.data(), source);
    uint32_t index = kAppendIndex;
    ASSERT_EQ(PutRecordKeepingValues(source, &index, buffer.data(), 0, 0), 1);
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
  GetFieldText(target, 3, 0, text, sizeof text, 0);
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

// Records the database holds already are not added again when they are received: the same record (by
// its sync key, or by its fields where the key does not pair, as a record received before got a header
// of its own) is one record; one the sender changed later replaces the database's copy; others are added.
TEST_F(BeamTest, ReceivedRecordsTheDatabaseHoldsAreOneRecord) {
  CorvalinPDB source("source.pdb"), target("target.pdb");
  for (CorvalinPDB* db : {&source, &target}) {
    db->Layout().SetRecordHeadersOn(1);
    db->Layout().SetFieldType(0, kFieldText);
    db->Layout().SetFieldLength(0, 40);
  }
  auto put = [&](CorvalinPDB& db, uint32_t index, const char* text) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    if (index == kAppendIndex) {
      InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
      RecordSyncHeader header;  // a new record's own key
      db.NewRecordSyncHeader(&header);
      PutRecordSyncHeader(header, buffer.data());
    } else
      std::memcpy(buffer.data(), db.GetRecordCopy(index).get(), buffer.size());
    SetFieldValue(0, text, buffer.data(), db);
    ASSERT_EQ(PutRecordKeepingValues(db, &index, buffer.data(), 0, 1), 1);
  };
  put(source, kAppendIndex, "first");
  put(source, kAppendIndex, "second");
  auto beam = [&](std::vector<uint32_t> records) {
    std::vector<ImageSpan> images;
    for (uint32_t i : records) {
      uint32_t size = 0;
      const uint8_t* image = source.GetRecordImage(i, &size);
      images.push_back({image, size});
    }
    std::string why;
    const int first = TakeInReceivedRecords(target, RecordSetBytes(images), true, &why);
    EXPECT_GE(first, 0) << why;
    return first;
  };
  auto texts = [&] {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < target.GetRecordCount(); ++i) {
      char text[64] = {};
      GetFieldText(target, i, 0, text, sizeof text, 0);
      out.push_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(beam({0, 1}), 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second"}));
  // The same records again, and one of them alone: nothing is added.
  EXPECT_EQ(beam({0, 1}), 2);
  EXPECT_EQ(beam({1}), 2);
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second"}));
  // The sender changes a record later, and makes a new one: the change replaces, the new one is added.
  clock.Advance(600);
  put(source, 1, "second, changed");
  put(source, kAppendIndex, "third");
  EXPECT_GE(beam({0, 1, 2}), 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second, changed", "third"}));
  // The target's own later change is not undone by an older copy.
  clock.Advance(600);
  for (uint32_t i = 0; i < target.GetRecordCount(); ++i) {
    char text[64] = {};
    GetFieldText(target, i, 0, text, sizeof text, 0);
    if (std::string(text) == "first") put(target, i, "first, ours");
  }
  EXPECT_GE(beam({0}), 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"first, ours", "second, changed", "third"}));
}

// Generated record sets received into a database: records it holds (sent as they are, changed by the
// sender later or in the same minute, sent twice, sent without their header), new ones (sent once or
// twice). Afterwards the database holds each record once: a later change taken, an earlier or same-minute
// one not, each new record added once.
TEST_F(BeamTest, GeneratedReceivedSetsLeaveEachRecordOnce) {
  enum Send { kNotSent, kSame, kChangedLater, kChangedSameMinute, kTwice, kWithoutHeader, kSends };
  const bool held = rc::check("each record once after receiving", [&] {
    const int count = *rc::gen::inRange(1, 6);
    const auto sends = *rc::gen::container<std::vector<int>>(static_cast<size_t>(count), rc::gen::inRange(0, static_cast<int>(kSends)));
    const int fresh = *rc::gen::inRange(0, 3);
    const bool freshTwice = *rc::gen::arbitrary<bool>();
    CorvalinPDB target("target.pdb"), source("source.pdb");
    for (CorvalinPDB* db : {&target, &source}) {
      db->Layout().SetRecordHeadersOn(1);
      db->Layout().SetFieldType(0, kFieldText);
      db->Layout().SetFieldLength(0, 40);
    }
    auto put = [&](CorvalinPDB& db, uint32_t index, const std::string& text) {
      std::vector<uint8_t> buffer(db.FullRecordSize());
      if (index == kAppendIndex) {
        InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
        RecordSyncHeader header;  // a new record's own key
        db.NewRecordSyncHeader(&header);
        PutRecordSyncHeader(header, buffer.data());
      } else
        std::memcpy(buffer.data(), db.GetRecordCopy(index).get(), buffer.size());
      SetFieldValue(0, text.c_str(), buffer.data(), db);
      RC_ASSERT(PutRecordKeepingValues(db, &index, buffer.data(), 0, 1) == 1);
      return index;
    };
    std::vector<std::string> expected;
    for (int r = 0; r < count; ++r) {
      put(target, kAppendIndex, "R" + std::to_string(r));
      uint32_t size = 0;
      const uint8_t* image = target.GetRecordImage(static_cast<uint32_t>(r), &size);
      RC_ASSERT(source.AppendRecordImage(image, size, 0, nullptr) == r);  // the sender's copy, its key kept
    }
    for (int r = 0; r < count; ++r)
      if (sends[r] == kChangedSameMinute) put(source, static_cast<uint32_t>(r), "R" + std::to_string(r) + " same minute");
    clock.Advance(600);
    std::vector<uint32_t> sent;
    for (int r = 0; r < count; ++r) {
      const std::string text = "R" + std::to_string(r);
      expected.push_back(sends[r] == kChangedLater ? text + " later" : text);
      if (sends[r] == kChangedLater) put(source, static_cast<uint32_t>(r), text + " later");
      if (sends[r] != kNotSent) sent.push_back(static_cast<uint32_t>(r));
      if (sends[r] == kTwice) sent.push_back(static_cast<uint32_t>(r));
    }
    for (int k = 0; k < fresh; ++k) {
      const uint32_t index = put(source, kAppendIndex, "N" + std::to_string(k));
      sent.push_back(index);
      if (freshTwice) sent.push_back(index);
      expected.push_back("N" + std::to_string(k));
    }
    std::vector<std::vector<uint8_t>> bytes;
    for (const uint32_t i : sent) {
      uint32_t size = 0;
      const uint8_t* image = source.GetRecordImage(i, &size);
      std::vector<uint8_t> copy(image, image + size);
      if (i < static_cast<uint32_t>(count) && sends[i] == kWithoutHeader) {
        copy.erase(copy.begin() + 1, copy.begin() + 23);
        copy[0] = 0;
      }
      bytes.push_back(std::move(copy));
    }
    std::vector<ImageSpan> images;
    for (const auto& b : bytes) images.push_back({b.data(), static_cast<uint32_t>(b.size())});
    std::string why;
    RC_ASSERT(TakeInReceivedRecords(target, RecordSetBytes(images), true, &why) >= 0);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < target.GetRecordCount(); ++i) {
      char text[64] = {};
      GetFieldText(target, i, 0, text, sizeof text, 0);
      texts.push_back(text);
    }
    std::sort(texts.begin(), texts.end());
    std::sort(expected.begin(), expected.end());
    RC_ASSERT(texts == expected);
  });
  EXPECT_TRUE(held);
}

// Two device roots in one infrared folder: the receiver of B listens, A finds B (never itself) and
// beams a database; it lands in B's documents folder under the last part of its name. Packets that do
// not read end the session and leave no file.
TEST_F(BeamTest, ADatabaseTravelsFromOneDeviceRootToAnother) {
  const fs::path air = folder_ / "air", rootA = folder_ / "A", rootB = folder_ / "B";
  DeviceFolders a = Device(rootA), b = Device(rootB);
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

namespace {

// A database with `fields` Text fields of 20 characters (record headers kept) and one record per text.
void MakeTextDatabase(CorvalinPDB& db, int fields, const std::vector<std::string>& texts) {
  db.Layout().SetRecordHeadersOn(1);
  for (int f = 0; f < fields; ++f) {
    db.Layout().SetFieldType(f, kFieldText);
    db.Layout().SetFieldLength(f, 20);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[f].name, sizeof layout.fields[f].name, "F%d", f + 1); });
  }
  for (const std::string& text : texts) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    for (int f = 0; f < fields; ++f) SetFieldValue(f, text.c_str(), buffer.data(), db);
    uint32_t index = kAppendIndex;
    ASSERT_EQ(PutRecordKeepingValues(db, &index, buffer.data(), 0, 0), 1);
  }
}

std::vector<uint8_t> ImageOf(const CorvalinPDB& db, uint32_t record) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(record, &size);
  return std::vector<uint8_t>(image, image + size);
}

}  // namespace

// A received record is judged as Open judges every record of a file, by the one record judge: each case
// is both received into "Tiny" (two Text fields of 20, an Integer "Count", the rest not used) and stored
// as a record of a copy of Tiny's file that Open reads. Both take it with the same fields (a text longer
// than its field, entries past the layout, a value in a field not used: as stored, slack left out and
// said), or both refuse it with the same cause (a fixed-size field of another size). A record set with
// one refused record adds none of its records.
TEST_F(BeamTest, ReceivedRecordsAreTakenAsOpenTakesThem) {
  CorvalinPDB wide("wide.pdb"), tiny("tiny.pdb");
  MakeTextDatabase(wide, 12, {"twelve"});
  MakeTextDatabase(tiny, 2, {});
  tiny.Layout().SetFieldType(2, kFieldInteger);
  EditLayout(tiny, [&](auto& layout) { std::snprintf(layout.fields[2].name, sizeof layout.fields[2].name, "Count"); });
  CorvalinPDB pair("pair.pdb");
  MakeTextDatabase(pair, 2, {"ab", "cd", "ef"});

  std::vector<uint8_t> allEntries = ImageOf(pair, 0);
  allEntries.resize(allEntries.size() - 2);  // the end mark goes; fields 3-100 stand there empty
  for (int f = 2; f < kFieldCount; ++f) allEntries.insert(allEntries.end(), {0, 0});
  std::vector<uint8_t> tooLong{0, 21 + 5, 0};  // field 1 of 26 bytes: more than 20 characters
  tooLong.resize(3 + 26, 'x');
  tooLong.insert(tooLong.end(), {1, 0, 0, 0xFF, 0xFF});
  // Another record than the other cases' (by its values: the fields "ab" with empty entries after them are
  // the record "ab"): a record the database holds already would not be added again.
  std::vector<uint8_t> slack = ImageOf(pair, 2);
  slack.insert(slack.end(), 40, 0xEE);
  // Field 4, which Tiny does not use, holds three bytes.
  const std::vector<uint8_t> notUsed{0, 1, 0, 'a', 1, 0, 'b', 4, 0, 1, 2, 3, 4, 3, 0, 'x', 'y', 'z', 0xFF, 0xFF};
  const std::vector<uint8_t> shortCount{0, 1, 0, 'a', 1, 0, 'b', 2, 0, 1, 2, 0xFF, 0xFF};
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    const char* refusal;  // null: taken
    const char* leftOut = "";
  };
  const Case cases[] = {
      {"a record of the same layout", ImageOf(pair, 1), nullptr},
      {"twelve text fields, the third a text in the Integer", ImageOf(wide, 0),
       "field 3 (Count) (Integer) holds 7 bytes where its type keeps 4"},
      {"100 entries, the unused empty", allEntries, nullptr},
      {"a text longer than its field", tooLong, nullptr},
      {"40 bytes after the end mark", slack, nullptr, "has 40 bytes after the fields of record 1, which were left out"},
      {"a value in a field not used", notUsed, nullptr},
      {"an Integer of 2 bytes", shortCount, "field 3 (Count) (Integer) holds 2 bytes where its type keeps 4"},
  };
  int stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why, leftOut;
    const uint32_t before = tiny.GetRecordCount();
    const int first = TakeInReceivedRecords(tiny, c.image, false, &why, &leftOut);
    // The same record in a file that Open reads: the file of the layout with a record of its own, that
    // record's bytes then replaced by these (the record doors store no record Open would refuse).
    const std::string file = (folder_ / ("stored" + std::to_string(++stored) + ".pdb")).string();
    {
      CorvalinPDB copy(file.c_str());
      MakeTextDatabase(copy, 2, {});
      copy.Layout().SetFieldType(2, kFieldInteger);
      EditLayout(copy, [&](auto& layout) { std::snprintf(layout.fields[2].name, sizeof layout.fields[2].name, "Count"); });
      const std::vector<uint8_t> own = ImageOf(pair, 1);
      ASSERT_EQ(copy.AppendRecordImage(own.data(), static_cast<uint32_t>(own.size()), 0, nullptr), 0);
      copy.SetModified(1);
      ASSERT_TRUE(copy.Save().ok);
    }
    {
      std::ifstream in(file, std::ios::binary);
      const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::string gap;
      std::vector<hostile::FileRecord> records = hostile::FileRecords(saved, &gap);
      records.back().bytes.assign(c.image.begin(), c.image.end());
      hostile::WriteBytes(file, hostile::FileWithRecords(saved, records, gap));
    }
    CorvalinPDB opened(file.c_str());
    const DatabaseResult read = opened.Open(0);
    if (c.refusal) {
      EXPECT_EQ(first, -1);
      EXPECT_EQ(why, c.refusal);
      EXPECT_EQ(tiny.GetRecordCount(), before);
      EXPECT_FALSE(read.ok);
      EXPECT_NE(read.message.find(": " + why), std::string::npos) << read.message;
      continue;
    }
    ASSERT_EQ(first, static_cast<int>(before)) << why;
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(tiny.GetRecordCount(), before + 1);
    EXPECT_EQ(leftOut, c.leftOut);
    if (*c.leftOut) {
      ASSERT_EQ(read.warnings.size(), 1u);
      EXPECT_NE(read.warnings[0].find(" has 40 bytes after the fields of record 102, which were left out."),
                std::string::npos);
    } else {
      EXPECT_EQ(read.warnings, std::vector<std::string>{});
    }
    // The fields as Open keeps them (the received record has a new sync header before them).
    uint32_t a = 0, b = 0;
    const uint8_t* received = tiny.GetRecordImage(before, &a);
    const uint8_t* kept = opened.GetRecordImage(0, &b);
    const uint32_t ra = RecordBodyOffset(received, a), rb = RecordBodyOffset(kept, b);
    EXPECT_EQ(std::vector<uint8_t>(received + ra, received + a), std::vector<uint8_t>(kept + rb, kept + b));
    // It expands into the record buffer and packs within the size measured, as a record of a file does.
    std::vector<uint8_t> buffer(tiny.FullRecordSize() + 1, 0xA5);
    EXPECT_EQ(tiny.ExpandRecord(before, buffer.data()), 1);
    EXPECT_EQ(buffer.back(), 0xA5);
    buffer.pop_back();
    const uint32_t packed = PackedRecordSize(buffer.data(), tiny);
    std::vector<uint8_t> again(packed + 1, 0xA5);
    PackRecordImage(again.data(), buffer.data(), tiny);
    EXPECT_EQ(again[packed], 0xA5);
  }
  char text[32] = {};
  GetFieldText(tiny, 0, 1, text, sizeof text, 0);
  EXPECT_STREQ(text, "cd");

  const std::vector<uint8_t> good = ImageOf(pair, 0), bad = ImageOf(wide, 0);
  const std::vector<uint8_t> set = RecordSetBytes({{good.data(), static_cast<uint32_t>(good.size())},
                                                   {bad.data(), static_cast<uint32_t>(bad.size())}});
  std::string why;
  const uint32_t before = tiny.GetRecordCount();
  EXPECT_EQ(TakeInReceivedRecords(tiny, set, true, &why), -1);
  EXPECT_EQ(why, "record 2: field 3 (Count) (Integer) holds 7 bytes where its type keeps 4");
  EXPECT_EQ(tiny.GetRecordCount(), before);
}

// Received databases are read whole through the engine's checked reader: a good one passes, a truncated
// one, one with a garbled record list, 64 KB of noise and an empty file do not, each with its cause.
TEST_F(BeamTest, ReceivedDatabasesAreReadThroughTheCheckedReader) {
  const fs::path good = folder_ / "Sales.cvp";
  {
    CorvalinPDB db(good.c_str());
    db.SetName("Sales");
    MakeTextDatabase(db, 3, {"one", "two", "three"});
    db.SetModified(1);
    ASSERT_TRUE(db.Save().ok);
  }
  const std::vector<uint8_t> bytes = ReadFile(good);
  std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 3));
  std::vector<uint8_t> garbled = bytes;
  for (size_t k = kPdbHeaderSize; k < kPdbHeaderSize + 8 * 4; ++k) garbled[k] = 0xEE;  // the record list
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* cause;  // the start of the cause; null: taken
  };
  const Case cases[] = {
      {"good", bytes, nullptr},
      {"truncated", truncated, "it is damaged"},
      {"garbled record list", garbled, "it is damaged"},
      {"noise", Pattern(64 * 1024), "it is not a Corvalin database"},
      {"empty", {}, "it is not a Corvalin database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = folder_ / "Received.cvp";
    WriteFile(path, c.bytes);
    std::string why;
    EXPECT_EQ(CheckReceivedDatabase(path.string(), &why), c.cause == nullptr) << why;
    if (c.cause) {
      EXPECT_EQ(why.rfind(c.cause, 0), 0u) << why;
      EXPECT_EQ(why.find(folder_.string()), std::string::npos) << why;  // the cause, without the file's path
    }
  }

  // Names: the receiver's numbered second file and the database it belongs to.
  EXPECT_EQ(NumberedFileName("Sales.cvp", 2), "Sales (2).cvp");
  EXPECT_EQ(NumberedFileName("README", 3), "README (3)");
  EXPECT_EQ(WithoutCopyNumber("Sales (2)"), "Sales");
  EXPECT_EQ(WithoutCopyNumber("Sales (x)"), "Sales (x)");
  EXPECT_EQ(WithoutCopyNumber("Sales"), "Sales");
  fs::copy_file(good, folder_ / "Sales (2).cvp");
  EXPECT_EQ(ReceivedDatabaseBase((folder_ / "Sales (2).cvp").string()), "Sales");
  fs::copy_file(good, folder_ / "Other (2).cvp");  // holds Sales: keeps its own name
  EXPECT_EQ(ReceivedDatabaseBase((folder_ / "Other (2).cvp").string()), "Other (2)");
}

// A received database is judged as Open judges it for every program: the hostile files are refused with
// the engine's cause, the odd files taken with the records every program reads in them.
TEST_F(BeamTest, ReceivedDatabasesGetTheAnswerEveryProgramGives) {
  const fs::path good = folder_ / "Sales.cvp";
  {
    CorvalinPDB db(good.c_str());
    db.SetName("Sales");
    MakeTextDatabase(db, 3, {"one", "two", "three"});
    db.SetModified(1);
    ASSERT_TRUE(db.Save().ok);
  }
  const std::vector<uint8_t> bytes = ReadFile(good);
  const std::string goodText(bytes.begin(), bytes.end());
  for (const hostile::HostileFile& c : hostile::MakeHostileFiles((folder_ / "hostile").string(), goodText)) {
    // A received object is a regular file of the receiver's own.
    if (!c.skip.empty() || !fs::is_regular_file(fs::symlink_status(c.path)) || c.label == "unreadable") continue;
    SCOPED_TRACE(c.label);
    std::string why;
    EXPECT_FALSE(CheckReceivedDatabase(c.path, &why));
    EXPECT_NE(why.find(c.cause), std::string::npos) << why;
  }
  for (const hostile::OddFile& c : hostile::MakeOddFiles((folder_ / "odd").string(), goodText)) {
    SCOPED_TRACE(c.label);
    std::string why;
    host.messages.clear();
    EXPECT_TRUE(CheckReceivedDatabase(c.path, &why)) << why;
    // The receiver's thread asks it too: nothing is said through the host (no window from that thread);
    // the warning comes when the database is opened.
    EXPECT_TRUE(host.messages.empty()) << host.messages.size();
    CorvalinPDB db(c.path.c_str());
    ASSERT_TRUE(db.Open(0).ok);
    EXPECT_EQ(db.GetRecordCount(), c.records);
  }
}

// A reason too long for the sender's answer gives up the middle of its name first, so that the cause
// arrives whole; only a cause that does not fit by itself is cut. Cuts fall between whole characters.
TEST(BeamReasons, TheNameGivesWayToTheCause) {
  const std::string cause = " was not received: it is damaged: record 3 starts at byte 12, inside the header.";
  struct Case {
    const char* what;
    std::string reason;
    std::string shortened;
  };
  const std::string longName(100, 'n');
  auto accents = [](int n) {
    std::string text;
    for (int k = 0; k < n; ++k) text += "\xC3\xA9";
    return text;
  };
  const Case cases[] = {
      {"short enough", "\"Sales.cvp\"" + cause, "\"Sales.cvp\"" + cause},
      {"a long name", "\"" + longName + ".cvp\"" + cause,
       "\"" + std::string(18, 'n') + "..." + std::string(13, 'n') + ".cvp\"" + cause},
      {"a long name ending in accented letters", "\"" + std::string(17, 'a') + std::string(50, 'b') + accents(10) + "\"" + cause,
       "\"" + std::string(17, 'a') + "bb..." + accents(8) + "\"" + cause},
      {"a cause too long by itself", "\"x.cvp\" " + std::string(200, 'c'), "\"x.cvp\" " + std::string(109, 'c') + "..."},
      {"no name", std::string(130, 'r'), std::string(117, 'r') + "..."},
  };
  for (const Case& c : cases) {
    const std::string shortened = ShortenedReason(c.reason, 120);
    EXPECT_EQ(shortened, c.shortened) << c.what;
    EXPECT_LE(shortened.size(), 120u) << c.what;
  }
}

// What arrives is checked before the final answer, so that its sender learns of a refusal: a truncated
// database, an empty ".cvp" and a record that does not fit the database of its name are refused with the
// receiver's reason in the sender's message, and nothing of them stays; a good database, a fitting record
// and a record whose database is not on the device go through. A device whose receiver was killed (its
// socket left behind, its lock free) is passed over by discovery, so the beam reaches the one that listens.
TEST_F(BeamTest, TheSenderIsToldWhyWhatArrivedWasRefused) {
  const fs::path air = folder_ / "air", rootA = folder_ / "A", rootB = folder_ / "B";
  DeviceFolders a = Device(rootA), b = Device(rootB);
  {
    CorvalinPDB tiny((fs::path(b.DocumentsFolder()) / "Tiny.pdb").c_str());
    tiny.SetName("Tiny");
    MakeTextDatabase(tiny, 2, {"ab"});
    tiny.Layout().SetFieldType(2, kFieldInteger);  // a record of texts only does not fit it
    EditLayout(tiny, [&](auto& layout) { layout.fields[2].name[0] = '\0'; });
    tiny.SetModified(1);
    ASSERT_TRUE(tiny.Save().ok);
  }
  const fs::path good = rootA / "Sales.pdb";
  {
    CorvalinPDB db(good.c_str());
    db.SetName("Sales");
    MakeTextDatabase(db, 3, {"one", "two", "three"});
    db.SetModified(1);
    ASSERT_TRUE(db.Save().ok);
  }
  const std::vector<uint8_t> database = ReadFile(good);
  CorvalinPDB wide("wide.pdb"), pair("pair.pdb");
  MakeTextDatabase(wide, 12, {"twelve"});
  MakeTextDatabase(pair, 2, {"cd"});

  // A device whose receiver was killed: its files and socket stay, nobody holds its lock.
  const fs::path dead = air / "0-killed";
  fs::create_directories(dead);
  fs::permissions(air, fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(dead, fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(dead / "IAS") << "OBEX IrDA:TinyTP:LsapSel 3\n";
  std::ofstream(dead / "root") << (folder_ / "C").string() << "\n";
  std::ofstream(dead / "lock");
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dead / "LSAP-SEL3").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }

  ObexService service(ReceiverLimits(), DeviceObjectCheck([&b] { return std::vector<std::string>{b.DocumentsFolder()}; }));
  std::string why;
  ASSERT_TRUE(service.Open(air.string(), rootB.string(), &why)) << why;
  FolderInfraredLink probe(air.string(), rootA.string());
  std::vector<std::string> devices;
  ASSERT_TRUE(probe.Discover(&devices));
  EXPECT_EQ(devices, std::vector<std::string>{service.DeviceName()});
  std::atomic<bool> stop{false};
  std::thread receiver([&] { service.Run(b.MyDocuments(), stop, 0); });

  const std::vector<uint8_t> fits = ImageOf(pair, 0), tooWide = ImageOf(wide, 0);
  const std::vector<uint8_t> truncated(database.begin(), database.begin() + static_cast<std::ptrdiff_t>(database.size() / 2));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* name;
    const char* refusal;  // the sender's message after "The receiving device refused the beam: "; null: sent
  };
  const Case cases[] = {
      {"a truncated database", truncated, "Sales.cvp", "\"Sales.cvp\" was not received: it is damaged"},
      {"a truncated database of a long name", truncated,
       "The customer orders of the northern sales region for the whole of the year two thousand and seven.cvp",
       "\"The c"},
      {"an empty database", {}, "Empty.cvp", "\"Empty.cvp\" was not received: it is not a Corvalin database."},
      {"a record that does not fit", tooWide, "\\Windows\\temp\\Tiny.cvl",
       "\"Tiny.cvl\" was not received: it does not fit Tiny (field 3 (Integer) holds 7 bytes where its type "
       "keeps 4)."},
      {"a record set with one that does not fit",
       RecordSetBytes({{fits.data(), static_cast<uint32_t>(fits.size())}, {tooWide.data(), static_cast<uint32_t>(tooWide.size())}}),
       "Tiny.cvm", "\"Tiny.cvm\" was not received: it does not fit Tiny (record 2: field 3 (Integer) holds 7 bytes where its "
       "type keeps 4)."},
      {"a damaged record", {22, 1, 2}, "Tiny.cvl", "\"Tiny.cvl\" was not received: it is damaged (a record header cut short)."},
      {"a good database", database, "Sales.cvp", nullptr},
      {"a record that fits", fits, "\\Windows\\temp\\Tiny.cvl", nullptr},
      {"a record whose database is elsewhere", tooWide, "Absent.cvl", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(rootA / "out", c.bytes);
    FolderInfraredLink link(air.string(), rootA.string());
    ScriptedView view;
    const bool sent = BeamFileByObex(link, view, (rootA / "out").string(), c.name);
    EXPECT_EQ(sent, c.refusal == nullptr) << view.LastMessage();
    if (c.refusal) {
      const std::string expected = std::string("Beam|The receiving device refused the beam: ") + c.refusal;
      EXPECT_EQ(view.LastMessage().rfind(expected, 0), 0u) << view.LastMessage();
      // The receiver's paths never reach the sender, and the cause arrives whole (the name gives way).
      EXPECT_EQ(view.LastMessage().find(rootB.string()), std::string::npos) << view.LastMessage();
      EXPECT_EQ(view.LastMessage().find(".tobex"), std::string::npos) << view.LastMessage();
      const std::string told = view.LastMessage();
      EXPECT_FALSE(told.size() >= 3 && told.compare(told.size() - 3, 3, "...") == 0) << told;
    } else {
      EXPECT_EQ(view.LastMessage(), "Beam|Database successfully sent.");
    }
  }
  stop = true;
  receiver.join();
  service.Close();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(b.MyDocuments())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Absent.cvl", "Corvalin", "Sales.cvp", "Tiny.cvl"}));
  EXPECT_EQ(ReadFile(fs::path(b.MyDocuments()) / "Sales.cvp"), database);
  EXPECT_EQ(ReadFile(fs::path(b.MyDocuments()) / "Tiny.cvl"), fits);
}

// The receiver's limits and names, through real sockets: an object over its limit is refused with the
// reason shown to the sender and leaves nothing; one that would leave the disk without its reserve too;
// a second beam of one name and a beam named like a file there are kept beside, never over it; a sender
// that connects and stalls is dropped after the stall time while another beam goes through meanwhile;
// past the number of senders served at once, a sender is told the device is busy.
TEST_F(BeamTest, ReceiverStatesItsLimitsKeepsEveryBeamAndDropsStalledSenders) {
  const fs::path air = folder_ / "air", rootA = folder_ / "A", rootB = folder_ / "B";
  DeviceFolders a = Device(rootA), b = Device(rootB);
  ReceiverLimits limits;
  limits.recordFile = 100;
  limits.database = 3000;
  limits.stallSeconds = 1;
  ObexService service(limits);
  std::string why;
  ASSERT_TRUE(service.Open(air.string(), rootB.string(), &why)) << why;
  std::atomic<bool> stop{false};
  std::thread receiver([&] { service.Run(b.MyDocuments(), stop, 0); });
  const fs::path docs = b.MyDocuments();
  WriteFile(docs / "Notes.txt", {'m', 'i', 'n', 'e'});

  auto beam = [&](const std::vector<uint8_t>& bytes, const std::string& name, std::string* message) {
    WriteFile(rootA / "out", bytes);
    FolderInfraredLink link(air.string(), rootA.string());
    ScriptedView view;
    const bool sent = BeamFileByObex(link, view, (rootA / "out").string(), name);
    *message = view.LastMessage();
    return sent;
  };
  std::string message;
  EXPECT_FALSE(beam(Pattern(200), "Big.cvl", &message));
  EXPECT_EQ(message, "Beam|The receiving device refused the beam: Big.cvl is larger than this device takes: record "
                     "files up to 100 bytes.");
  EXPECT_FALSE(beam(Pattern(5000), "Big.cvp", &message));
  EXPECT_NE(message.find("Big.cvp is larger than this device takes"), std::string::npos) << message;

  const std::vector<uint8_t> first = Pattern(2500), second = Pattern(1500), notes{'h', 'i'};
  EXPECT_TRUE(beam(first, "Sales.cvp", &message)) << message;
  EXPECT_TRUE(beam(second, "Sales.cvp", &message)) << message;
  EXPECT_TRUE(beam(notes, "Notes.txt", &message)) << message;
  EXPECT_EQ(ReadFile(docs / "Sales.cvp"), first);
  EXPECT_EQ(ReadFile(docs / "Sales (2).cvp"), second);
  EXPECT_EQ(ReadFile(docs / "Notes.txt"), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
  EXPECT_EQ(ReadFile(docs / "Notes (2).txt"), notes);

  // A stalled sender: connected, it sends nothing. A beam meanwhile goes through; the stalled one is
  // dropped (its socket ends) after the stall time.
  FolderInfraredLink stalled(air.string(), rootA.string());
  std::vector<std::string> devices;
  ASSERT_TRUE(stalled.Discover(&devices));
  ASSERT_EQ(devices.size(), 1u);
  ASSERT_TRUE(stalled.Open());
  ASSERT_TRUE(stalled.Connect(devices[0], "LSAP-SEL3"));
  EXPECT_TRUE(beam(notes, "During.txt", &message)) << message;
  uint8_t byte = 0;
  EXPECT_LE(stalled.Receive(&byte, 1), 0);  // ended by the receiver, well before the link's own 30 s
  stalled.Close();
  stop = true;
  receiver.join();
  service.Close();

  // One sender at a time: while one stalls, the next is told that the device is busy.
  ReceiverLimits single = limits;
  single.sessions = 1;
  ObexService onlyOne(single);
  ASSERT_TRUE(onlyOne.Open(air.string(), rootB.string(), &why)) << why;
  stop = false;
  receiver = std::thread([&] { onlyOne.Run(b.MyDocuments(), stop, 0); });
  ASSERT_TRUE(stalled.Open());
  ASSERT_TRUE(stalled.Connect(devices[0], "LSAP-SEL3"));
  EXPECT_FALSE(beam(notes, "Busy.txt", &message));
  EXPECT_EQ(message, "Beam|The receiving device refused the beam: This device is receiving from other devices. Try "
                     "again shortly.");
  stalled.Close();

  size_t parts = 0;
  for (const auto& entry : fs::directory_iterator(docs)) parts += entry.path().filename().string().rfind(".tobex", 0) == 0;
  EXPECT_EQ(parts, 0u);
  EXPECT_FALSE(fs::exists(docs / "Big.cvl") || fs::exists(docs / "Busy.txt"));
  stop = true;
  receiver.join();
  onlyOne.Close();

  // No room: the object would leave the disk below its reserve.
  ReceiverLimits full = limits;
  full.keepFree = UINT64_MAX / 2;
  ObexService cramped(full);
  ASSERT_TRUE(cramped.Open(air.string(), rootB.string(), &why)) << why;
  std::thread one([&] {
    std::string reason;
    cramped.ServeOne(b.MyDocuments(), 20000, &reason);
  });
  EXPECT_FALSE(beam(notes, "Room.txt", &message));
  one.join();
  EXPECT_EQ(message, "Beam|The receiving device refused the beam: This device has no room for Room.txt.");
  EXPECT_FALSE(fs::exists(docs / "Room.txt"));
}

// A hostile infrared folder: FIFOs named IAS and root do not block discovery; links named root and IAS
// are replaced, never written through; a folder that is a link, or that others may write, is refused by
// the receiver and has nobody in range for the sender; a documents folder that is a link takes nothing.
// The folder the receiver makes has mode 0700, and without XDG_RUNTIME_DIR it lies in the user's own
// cache folder, not in the shared temporary folder.
TEST_F(BeamTest, AHostileInfraredFolderIsNeverFollowed) {
  const fs::path air = folder_ / "air";
  const fs::path root = folder_ / "B";
  DeviceFolders b(root.string());
  ASSERT_TRUE(b.EnsureRoot(nullptr));
  const fs::path victim = folder_ / "victim";
  WriteFile(victim, {'k', 'e', 'e', 'p'});

  // FIFOs where a device's files should be: discovery passes the device over at once.
  const fs::path fifoDevice = air / "fifo-device";
  fs::create_directories(fifoDevice);
  fs::permissions(air, fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(fifoDevice, fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_EQ(::mkfifo((fifoDevice / "IAS").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((fifoDevice / "root").c_str(), 0600), 0);
  FolderInfraredLink sender(air.string(), (folder_ / "A").string());
  std::vector<std::string> devices;
  ASSERT_TRUE(sender.Discover(&devices));
  EXPECT_TRUE(devices.empty());

  // Links named root and IAS in the device's folder: replaced by the receiver's own files.
  const fs::path device = air / InfraredDeviceName(root.string());
  fs::create_directories(device);
  fs::permissions(device, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_symlink(victim, device / "root");
  fs::create_symlink(victim, device / "IAS");
  ObexService service;
  std::string why;
  ASSERT_TRUE(service.Open(air.string(), root.string(), &why)) << why;
  EXPECT_EQ(ReadFile(victim), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  EXPECT_EQ(fs::symlink_status(device / "root").type(), fs::file_type::regular);
  ASSERT_TRUE(sender.Discover(&devices));
  EXPECT_EQ(devices, std::vector<std::string>{InfraredDeviceName(root.string())});
  service.Close();

  // A folder made by the receiver is 0700; a link to a folder, or a folder others may write, is refused.
  const fs::path made = folder_ / "made";
  ObexService fresh;
  ASSERT_TRUE(fresh.Open(made.string(), root.string(), &why)) << why;
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
  fresh.Close();
  const fs::path linked = folder_ / "linked";
  fs::create_directory_symlink(made, linked);
  const fs::path open = folder_ / "open";
  fs::create_directories(open);
  fs::permissions(open, fs::perms::all, fs::perm_options::replace);
  for (const fs::path& bad : {linked, open}) {
    SCOPED_TRACE(bad.string());
    ObexService refused;
    EXPECT_FALSE(refused.Open(bad.string(), root.string(), &why));
    EXPECT_NE(why.find(bad.string()), std::string::npos) << why;
    FolderInfraredLink looking(bad.string(), (folder_ / "A").string());
    ASSERT_TRUE(looking.Discover(&devices));
    EXPECT_TRUE(devices.empty());
  }

  // Received objects never go through a link in place of the documents folder.
  const fs::path docsLink = folder_ / "docs-link";
  fs::create_directory_symlink(b.MyDocuments(), docsLink);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::vector<uint8_t> session{0x80, 0x00, 0x07, 0x10, 0x00, 0x08, 0x00, 0x82, 0x00, 0x06, 0x49, 0x00, 0x03};
  ASSERT_EQ(::write(pair[1], session.data(), session.size()), static_cast<ssize_t>(session.size()));
  ::shutdown(pair[1], SHUT_WR);
  EXPECT_EQ(ServeObexSession(pair[0], docsLink.string(), &why), -1);
  ::close(pair[0]);
  ::close(pair[1]);
  for (const auto& entry : fs::directory_iterator(b.MyDocuments()))
    EXPECT_EQ(entry.path().filename(), "Corvalin");  // the device's own folder, nothing received

  // Without XDG_RUNTIME_DIR: the user's cache folder.
  const char* saved[] = {std::getenv("CORVALIN_INFRARED_FOLDER"), std::getenv("XDG_RUNTIME_DIR"),
                         std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")};
  const std::string keep[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : "",
                              saved[3] ? saved[3] : ""};
  ::unsetenv("CORVALIN_INFRARED_FOLDER");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_CACHE_HOME");
  ::setenv("HOME", folder_.c_str(), 1);
  EXPECT_EQ(DefaultInfraredFolder(), (folder_ / ".cache" / "corvalin-infrared").string());
  const char* names[] = {"CORVALIN_INFRARED_FOLDER", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
  for (int k = 0; k < 4; ++k)
    if (saved[k]) ::setenv(names[k], keep[k].c_str(), 1);
}
