// A database that every program taking a password must open with "café€", the password as the desktop
// sets it (its Windows-1252 bytes, "caf\xE9\x80"): opening asks for that access password, and the field
// "Secret" of every record is enciphered with the same password (the database enciphered as a whole).
// Records: Name "café" with Secret "€ 5", Name "plain" with Secret "hidden".
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "encryption.h"
#include "field_values.h"
#include "record_image.h"
#include "security.h"

namespace corvalin {

inline constexpr char kCafePassword[] = "caf\xe9\x80";                   // as the database holds it
inline constexpr char kCafePasswordUtf8[] = "caf\xc3\xa9\xe2\x82\xac";  // as a user types it

// Writes the database to `path` (its folder made when missing; the database named after the file); 1
// when written.
inline int WriteCafeDatabase(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  CorvalinPDB db;
  db.SetName(std::filesystem::path(path).stem().string().c_str());
  const char* names[] = {"Name", "Secret"};
  for (int j = 0; j < 2; ++j) {
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = kFieldText;
    f.length = 40;
    f.width = 80;
    f.encrypted = j == 1 ? 1 : 0;
    std::snprintf(f.name, sizeof f.name, "%s", names[j]);
    db.Layout().SetFieldDefinition(j, f);
  }
  const char* rows[][2] = {{"caf\xe9", "\x80 5"}, {"plain", "hidden"}};
  for (const auto& row : rows) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(db, 0, row[0], nullptr, buffer.data());
    SetFieldFromText(db, 1, row[1], nullptr, buffer.data());
    if (db.AddRecordEx(buffer.data(), 1) != 1) return 0;
  }
  auto info = std::make_unique<DbInfoRecord>(db.GetInfo());
  SetAccessLevel(info.get(), kOpOpenDatabase, kAccessPasswordRequired);
  std::snprintf(info->accessPassword, sizeof info->accessPassword, "%s", kCafePassword);
  info->encryptionMode = kEncryptOnDatabaseClose;
  db.Layout().ReplaceLayout(*info);
  if (EncryptAllRecordsWithPassword(db, kCafePassword) != 1) return 0;
  db.SetFilePath(path.c_str());
  return db.Save().ok ? 1 : 0;
}

}  // namespace corvalin
