// What the converter's tests share: the engine started as the tool starts it (registry in a scratch file),
// a scratch folder per test, databases built from field lists, and the three real sources.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "display_text.h"
#include "engine_test_files.h"
#include "exchange_host.h"
#include "field_values.h"
#include "odbc_converter.h"
#include "odbc_sources.h"
#include "other_program.h"
#include "process_locale.h"
#include "row_texts.h"

namespace exchange_test {

using corvalin::CorvalinPDB;
using corvalin::DbInfoRecord;
using corvalin::FieldDefinition;
using corvalin::RowTexts;
using namespace corvalin::exchange;

// One field of a test database: type, length (decimals of a Float) and name.
struct TestField {
  int type;
  int length;
  const char* name;
};

class ExchangeOdbcTest : public ::testing::Test {
 public:
  void SetUp() override {
    folder_ = NewScratchFolder("exchange_odbc");
    registry_ = (folder_ / "registry").string();
    ::setenv("CORVALIN_REGISTRY", registry_.c_str(), 1);
    OdbcTestSources::Get();
    UseProgramLocale();
    host_ = std::make_unique<ExchangeHost>(corvalin::LocaleFormats{});
    StartExchangeEngine(host_.get());
  }
  void TearDown() override {
    corvalin::SetEngineHost(nullptr);
    RemoveScratchFolder(folder_);
  }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  // The locale the tool runs in (UseUtf8Characters, as its main sets it up), set again once the
  // sources are set up: their drivers set the characters from the environment.
  static void UseProgramLocale() { UseUtf8Characters(); }


  // A new database file of the fields (physical numbers 0, 1, ...) and rows of texts (field order),
  // saved at `path`; record headers on.
  static void MakeDatabase(const std::string& path, const std::vector<TestField>& fields,
                           const std::vector<std::vector<std::string>>& rows = {}) {
    CorvalinPDB db;
    db.SetQuiet(1);
    db.SetSqlTextForm(true);
    for (int j = 0; j < corvalin::kFieldCount; ++j) db.Layout().SetFieldType(j, corvalin::kFieldNotUsed);
    for (size_t j = 0; j < fields.size(); ++j) {
      FieldDefinition f = db.GetInfo().fields[j];
      f.type = fields[j].type;
      f.length = fields[j].length;
      std::snprintf(f.name, sizeof f.name, "%s", fields[j].name);
      db.Layout().SetFieldDefinition(j, f);
    }
    for (const auto& texts : rows) {
      RowTexts row;
      for (size_t k = 0; k < texts.size(); ++k) {
        row.Allocate(static_cast<int>(k), 4000);
        row.SetText(static_cast<int>(k), texts[k].c_str());
      }
      ASSERT_EQ(AddRowFromTexts(db, row), 1);
    }
    db.SetFilePath(path.c_str());
    ASSERT_TRUE(db.Save().ok) << path;
  }

  // A database file opened as the tool opens it; null when it does not open.
  static std::unique_ptr<CorvalinPDB> OpenDatabase(const std::string& path) {
    auto db = std::make_unique<CorvalinPDB>(path.c_str());
    db->SetQuiet(1);
    db->SetSqlTextForm(true);
    if (!db->Open(0).ok) return nullptr;
    return db;
  }

  // The display text of field j of record i.
  static std::string FieldText(const CorvalinPDB& db, uint32_t i, int field) {
    char text[4200] = {};
    GetFieldText(db, i, field, text, sizeof text, 1);
    return text;
  }

 protected:
  std::filesystem::path folder_;
  std::string registry_;
  std::unique_ptr<ExchangeHost> host_;
};

// The fixture's set-up for one case of a generated property (which runs outside a test's own set-up),
// torn down when the case ends.
class ExchangeOdbcCase : public ExchangeOdbcTest {
 public:
  ExchangeOdbcCase() { SetUp(); }
  ~ExchangeOdbcCase() override { TearDown(); }
  void TestBody() override {}
};

// Adds a record of a name and a quantity (fields 0 and 1, texts of up to 20 bytes) and saves the file, as
// another program writing it would.
inline void AddNameAndQuantity(CorvalinPDB& db, const char* name, const char* quantity) {
  RowTexts row;
  row.Allocate(0, 20);
  row.Allocate(1, 20);
  row.SetText(0, name);
  row.SetText(1, quantity);
  ASSERT_EQ(AddRowFromTexts(db, row), 1);
  ASSERT_TRUE(db.Save().ok);
}

// A database of every exchangeable field type, with its Linked values pointing at its own records.
inline void MakeEveryTypeDatabase(const std::string& path, bool withPair) {
  std::vector<TestField> fields = {{corvalin::kFieldText, 40, "Name"},     {corvalin::kFieldInteger, 0, "Qty"},
                                   {corvalin::kFieldFloat, 0, "Whole"},    {corvalin::kFieldFloat, 2, "Price"},
                                   {corvalin::kFieldFloat, 4, "Rate"},     {corvalin::kFieldPopup, 0, "Colour"},
                                   {corvalin::kFieldCheckBox, 0, "Done"},  {corvalin::kFieldUnique, 0, "Serial"},
                                   {corvalin::kFieldDate, 0, "Day"},       {corvalin::kFieldTime, 0, "At"},
                                   {corvalin::kFieldNote, 0, "Memo"},      {corvalin::kFieldDbPopup, 30, "Pick"},
                                   {corvalin::kFieldLink, 0, "Ref"},       {corvalin::kFieldLinked, 0, "Parent"}};
  if (withPair) {
    fields.push_back({corvalin::kFieldDate, 0, "Ship_Date"});
    fields.push_back({corvalin::kFieldTime, 0, "Ship_Time"});
  }
  std::string memo;
  for (int k = 0; memo.size() < 2000; ++k) memo += "line " + std::to_string(k) + (k % 3 ? "\n" : "\n\n");
  memo.resize(2000);
  std::vector<std::vector<std::string>> rows = {
      {"Caf\xe9 O'Brien \x96 \xfc\"q\"", "-42", "3", "-2.50", "1234.5678", "Red", "1", "7", "2024-02-29",
       "09:05:03", memo, "Alpha", "4, x", "", "2023-12-31", "23:59:59"},
      {"", "0", "0", "0.00", "0.0001", "No Value", "0", "9", "NO DATE", "No Time", "", "", "", "", "2001-01-01",
       "No Time"},
      {"tab\tand\nbreak", "2147483647", "-7", "99999.99", "-0.5000", "Blue", "1", "12", "1904-01-02", "00:00:01",
       "short\nnote", "Beta", "0, y", "", "NO DATE", "12:00:00"},
  };
  if (!withPair)
    for (auto& row : rows) row.resize(row.size() - 2);
  ExchangeOdbcTest::MakeDatabase(path, fields, rows);
  // The Linked values: "<link number>, <row id of a record>".
  auto db = ExchangeOdbcTest::OpenDatabase(path);
  ASSERT_NE(db, nullptr);
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
    char id[64] = {};
    RecordHeaderText(*db, (i + 1) % db->GetRecordCount(), id, sizeof id, 1);
    auto buffer = LoadRecordBuffer(*db, i, nullptr, 0);
    const std::string text = std::to_string(i + 2) + ", " + id;
    ASSERT_EQ(SetFieldFromText(*db, 13, text.c_str(), nullptr, buffer.get()), 1);
    uint32_t index = i;
    ASSERT_EQ(PutRecordKeepingValues(*db, &index, buffer.get(), 0, 0), 1);
  }
  ASSERT_TRUE(db->Save().ok);
}

// Every record's every field, as the engine shows it.
inline std::vector<std::vector<std::string>> AllTexts(const std::string& path) {
  std::vector<std::vector<std::string>> texts;
  auto db = ExchangeOdbcTest::OpenDatabase(path);
  if (!db) return {{"does not open"}};
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
    texts.emplace_back();
    for (int j = 0; j < corvalin::kFieldCount; ++j) {
      if (db->GetInfo().fields[j].type == corvalin::kFieldNotUsed) continue;
      // A Link value shows its number; its export form adds the id of the record's own header, which a
      // record made by an import gets anew.
      char text[4200] = {};
      GetFieldText(*db, i, j, text, sizeof text,
                   db->GetInfo().fields[j].type == corvalin::kFieldLink ? 0 : 1);
      texts.back().push_back(text);
    }
  }
  return texts;
}

// The three sources, for parameterised tests.
inline const std::vector<std::string>& AllSources() {
  static const std::vector<std::string> sources = {OdbcTestSources::kSqlite, OdbcTestSources::kPostgres,
                                                   OdbcTestSources::kCorvalin};
  return sources;
}

}  // namespace exchange_test
