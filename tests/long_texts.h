// Test helper: a database whose texts are longer than their fields say, as a field shortened after its
// texts were stored leaves them: a Text field of 30 characters holding 5,000, a Note holding 10,000 (its
// slot takes 2,001), and an Integer beside them. Every reader gives such a value whole or says what it
// cut; the tests of each reader check it against these texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "database_layout.h"
#include "db_info.h"

namespace corvalin::long_texts {

enum Field { kTitle, kBody, kCount };
constexpr int kTitleFieldLength = 30;
constexpr size_t kTitleLength = 5000;
constexpr size_t kBodyLength = 10000;

// n characters of a text that shows where it was cut: "<tag>:" and then its position every ten characters,
// ending in "|END".
inline std::string MarkedText(const char* tag, size_t n) {
  std::string text = std::string(tag) + ":";
  char piece[16];
  while (text.size() < n) {
    std::snprintf(piece, sizeof piece, "%09zu ", text.size());
    text += piece;
  }
  text.resize(n - 4);
  return text + "|END";
}
inline std::string Title() { return MarkedText("title", kTitleLength); }
inline std::string Body() { return MarkedText("body", kBodyLength); }

// The database "LongTexts" (no path): fields Title (Text 30), Body (Note) and Count (Integer), and one
// record holding Title(), Body() and 7 (a second with short texts follows it). With `bodyLength`, the
// first record's Body has that many characters instead (MarkedText("body", bodyLength)).
inline std::unique_ptr<CorvalinPDB> LongTextsDatabase(size_t bodyLength = kBodyLength) {
  auto db = std::make_unique<CorvalinPDB>();
  db->SetName("LongTexts");
  for (int j = 0; j < kFieldCount; ++j) db->Layout().SetFieldType(j, kFieldNotUsed);
  const struct {
    int field, type, length;
    const char* name;
  } fields[] = {{kTitle, kFieldText, kTitleFieldLength, "Title"}, {kBody, kFieldNote, 0, "Body"},
                {kCount, kFieldInteger, 0, "Count"}};
  for (const auto& f : fields) {
    FieldDefinition definition = db->GetInfo().fields[f.field];
    definition.type = f.type;
    if (f.length) definition.length = f.length;
    std::snprintf(definition.name, sizeof definition.name, "%s", f.name);
    definition.exportFlag = 1;
    db->Layout().SetFieldDefinition(f.field, definition);
  }
  // Each field's entry: its length (two bytes, low first) and its bytes; a text with its NUL.
  auto record = [&](const std::string& title, const std::string& body, uint8_t count) {
    std::vector<uint8_t> entries;
    auto put = [&](const uint8_t* bytes, size_t n) {
      entries.push_back(static_cast<uint8_t>(n));
      entries.push_back(static_cast<uint8_t>(n >> 8));
      entries.insert(entries.end(), bytes, bytes + n);
    };
    put(reinterpret_cast<const uint8_t*>(title.c_str()), title.size() + 1);
    put(reinterpret_cast<const uint8_t*>(body.c_str()), body.size() + 1);
    const uint8_t four[4] = {count, 0, 0, 0};
    put(four, 4);
    for (int j = kCount + 1; j < kFieldCount; ++j) put(nullptr, 0);
    return db->AppendRecordValues(entries.data(), static_cast<uint32_t>(entries.size())) >= 0;
  };
  if (!record(Title(), MarkedText("body", bodyLength), 7) || !record("short", "a short note", 8)) return nullptr;
  return db;
}

}  // namespace corvalin::long_texts
