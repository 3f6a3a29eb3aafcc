// Writes the fuzzer's starting corpus with the engine itself: an empty database, one with a mixed
// layout, popup values, deleted records and records of every kind, and one without record headers.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "identity.h"
#include "record_image.h"

using namespace corvalin;

namespace {

bool Write(CorvalinPDB& db, const std::string& path) {
  db.SetFilePath(path.c_str());
  if (db.Save()) return true;
  std::fprintf(stderr, "could not write %s\n", path.c_str());
  return false;
}

void AddRecords(CorvalinPDB& db, int n) {
  std::vector<uint8_t> b(db.FullRecordSize());
  for (int k = 0; k < n; ++k) {
    InitRecordBuffer(b.data(), db, static_cast<uint32_t>(b.size()));
    std::string text = "value " + std::to_string(k);
    SetFieldValue(0, text.c_str(), b.data(), db);
    const int32_t number = k * 11;
    SetFieldValue(1, &number, b.data(), db);
    SetFieldValue(2, "3.5", b.data(), db);
    RecordKey key;
    db.GetPopupItemKey(&key, 3, k % 2);
    uint8_t keyBytes[14];
    EncodeRecordKey(key, keyBytes);
    SetFieldValue(3, keyBytes, b.data(), db);
    std::string note(static_cast<size_t>(k * 13 % 90), 'n');
    SetFieldValue(4, note.c_str(), b.data(), db);
    uint8_t linked[280] = {};
    std::memcpy(linked + 24, "parent", 7);
    SetFieldValue(5, linked, b.data(), db);
    if (k == 2) {
      uint8_t picture[2001];
      std::memset(picture, 0x3C, sizeof picture);
      SetFieldValue(6, picture, b.data(), db);
    }
    db.AddRecord(b.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  {
    CorvalinPDB db;
    db.SetName("Empty");
    ok &= Write(db, dir + "/empty.pdb");
  }
  const int types[] = {kFieldText,   kFieldInteger, kFieldFloat, kFieldPopup, kFieldNote,
                       kFieldLinked, kFieldImage,   kFieldDate,  kFieldTime,  kFieldCheckBox};
  for (int headers = 0; headers < 2; ++headers) {
    auto db = std::make_unique<CorvalinPDB>();
    db->SetName(headers ? "Mixed" : "No headers");
    db->info.recordHeadersOn = headers;
    for (int j = 0; j < 10; ++j) db->info.fields[j].type = types[j];
    db->info.fields[0].length = 24;
    db->AddPopupItem("yes", 3);
    db->AddPopupItem("no", 3);
    AddRecords(*db, 6);
    db->DeleteRecord(1, 0);
    ok &= Write(*db, dir + (headers ? "/mixed.pdb" : "/no_headers.pdb"));
  }
  return ok ? 0 : 1;
}
