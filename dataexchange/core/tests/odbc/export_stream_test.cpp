// The export reads the database's records from the file a piece at a time; held over generated databases
// (fields of every kind the export writes, texts longer than their field, a filter, records padded with
// slack or marked deleted, a damaged record) to the export that reads the database whole: the same result,
// error and warnings, the same columns and the same stored values, row for row, in a real SQLite table.
// And the readers of the tool that judge a database without exporting it (the password check, the field
// list, the merge's check that the file opens) refuse what Open refuses.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "exchange_odbc_support.h"
#include "hostile_files.h"

namespace exchange_test {
namespace {

namespace F = corvalin;

// What an export gave: its result, error and warning, and the table as SQLite keeps it (each column's
// declared type; each value's storage class and bytes, in row order).
struct Exported {
  int result = 0;
  std::string error, warning;
  std::vector<std::vector<std::string>> columns, rows;
  bool operator==(const Exported&) const = default;
};

Exported ExportInto(const std::string& path, bool whole, bool useFilters) {
  const std::string lite = OdbcTestSources::kSqlite;
  Exported e;
  if (OdbcTestSources::Execute(lite, {"drop table if exists \"Gen\""}) != "") return e;
  OdbcConverter converter;
  converter.SetExportReadsWhole(whole);
  e.result = converter.ExportAllColumns(path, lite, "Gen", 0, useFilters);
  e.error = converter.LastError();
  e.warning = converter.LastWarning();
  e.columns = OdbcTestSources::Query(lite, "select name, type from pragma_table_info('Gen') order by cid");
  std::string select;
  for (const auto& c : e.columns) select += (select.empty() ? "" : ", ") + ("typeof(\"" + c[0] + "\"), hex(\"" + c[0] + "\")");
  if (!select.empty()) e.rows = OdbcTestSources::Query(lite, "select " + select + " from \"Gen\" order by rowid");
  return e;
}

std::string Shown(const Exported& e) {
  std::string text = "result " + std::to_string(e.result) + "\nerror " + e.error + "\nwarning " + e.warning + "\n";
  for (const auto& c : e.columns) text += c[0] + " " + c[1] + "\n";
  text += std::to_string(e.rows.size()) + " rows\n";
  for (size_t r = 0; r < e.rows.size() && r < 5; ++r) text += ::testing::PrintToString(e.rows[r]) + "\n";
  return text;
}

// One generated field: its type, length and how its texts are made.
struct GenField {
  int type;
  int length;
};

RC_GTEST_PROP(ExportStreamThroughSqlite, TheStreamedExportIsTheWholeDatabaseExport, ()) {
  // Each case is a database written and two exports: a few dozen of them.
  static int cases = 0;
  if (++cases > 30) return;
  const std::vector<GenField> pool = {{F::kFieldText, 12}, {F::kFieldInteger, 0}, {F::kFieldFloat, 2},
                                      {F::kFieldDate, 0},  {F::kFieldTime, 0},    {F::kFieldCheckBox, 0},
                                      {F::kFieldNote, 0},  {F::kFieldText, 40},   {F::kFieldFloat, 0}};
  const auto picked = *rc::gen::resize(6, rc::gen::nonEmpty(rc::gen::container<std::vector<size_t>>(
                                              rc::gen::inRange<size_t>(0, pool.size()))));
  std::vector<TestField> fields;
  std::vector<std::string> names;
  for (size_t k = 0; k < picked.size(); ++k) names.push_back("F" + std::to_string(k));
  for (size_t k = 0; k < picked.size(); ++k)
    fields.push_back({pool[picked[k]].type, pool[picked[k]].length, names[k].c_str()});
  const std::string letters = std::string("aZ 0\n\"'\xe9\x96\x80;,") + "x";
  const auto textOf = [&](size_t most) {
    const auto picks = *rc::gen::container<std::vector<size_t>>(*rc::gen::inRange<size_t>(0, most + 1),
                                                                 rc::gen::inRange<size_t>(0, letters.size()));
    std::string text;
    for (size_t p : picks) text += letters[p];
    return text;
  };
  const int rowCount = *rc::gen::inRange(0, 40);
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < rowCount; ++r) {
    std::vector<std::string> row;
    for (const TestField& f : fields) {
      const int pick = *rc::gen::inRange(0, 10);
      char text[64];
      switch (f.type) {
        case F::kFieldInteger: row.push_back(pick == 0 ? "" : std::to_string(*rc::gen::inRange(-100000, 100000))); break;
        case F::kFieldFloat:
          std::snprintf(text, sizeof text, "%.*f", f.length, *rc::gen::inRange(-99999, 99999) / 7.0);
          row.push_back(pick == 0 ? "" : text);
          break;
        case F::kFieldDate:
          std::snprintf(text, sizeof text, "%04d-%02d-%02d", *rc::gen::inRange(1905, 2040), *rc::gen::inRange(1, 13),
                        *rc::gen::inRange(1, 29));
          row.push_back(pick == 0 ? "NO DATE" : text);
          break;
        case F::kFieldTime:
          std::snprintf(text, sizeof text, "%02d:%02d:%02d", *rc::gen::inRange(0, 24), *rc::gen::inRange(0, 60),
                        *rc::gen::inRange(0, 60));
          row.push_back(pick == 0 ? "No Time" : text);
          break;
        case F::kFieldCheckBox: row.push_back(pick < 5 ? "0" : "1"); break;
        case F::kFieldNote: row.push_back(textOf(pick == 0 ? 2000 : 60)); break;
        default: row.push_back(textOf(static_cast<size_t>(f.length))); break;
      }
    }
    rows.push_back(std::move(row));
  }
  ExchangeOdbcCase fixture;
  RC_ASSERT(OdbcTestSources::Get().HasSqlite());
  const std::string path = fixture.PathOf("gen.pdb");
  ExchangeOdbcTest::MakeDatabase(path, fields, rows);
  // A text field shortened after its texts were stored (they go whole), and a filter on the first field.
  const bool shorten = *rc::gen::arbitrary<bool>();
  const bool filter = *rc::gen::arbitrary<bool>();
  if (shorten || filter) {
    auto db = ExchangeOdbcTest::OpenDatabase(path);
    RC_ASSERT(db != nullptr);
    for (size_t j = 0; shorten && j < fields.size(); ++j)
      if (fields[j].type == F::kFieldText) {
        F::FieldDefinition d = db->GetInfo().fields[j];
        d.length = 3;
        db->Layout().SetFieldDefinition(static_cast<int>(j), d);
        break;
      }
    if (filter) {
      F::FilterRow f = db->GetInfo().filterRows[0];
      f.enabled = 1;
      f.field = 0;
      f.low = -50000;
      f.high = 50000;
      std::snprintf(f.text1, sizeof f.text1, "%s", fields[0].type == F::kFieldInteger ? "-50000" : "a");
      std::snprintf(f.text2, sizeof f.text2, "%s", fields[0].type == F::kFieldInteger ? "50000" : "");
      db->Layout().SetFilterRow(0, f);
    }
    db->SetModified(1);
    RC_ASSERT(db->Save().ok);
  }
  // Records padded with slack, marked deleted, or cut inside their fields (the file then refused).
  if (rowCount > 0) {
    const int damage = *rc::gen::inRange(0, 6);
    if (damage > 0) {
      std::string gap;
      const std::string file = ReadFileText(path);
      std::vector<hostile::FileRecord> records = hostile::FileRecords(file, &gap);
      hostile::FileRecord& r = records[hostile::kFixedRecords + *rc::gen::inRange(0, rowCount)];
      if (damage <= 2) r.bytes.append(static_cast<size_t>(*rc::gen::inRange(1, 500)), '\0');
      else if (damage <= 4) r.attributes |= 0x80;
      else r.bytes.resize(r.bytes.size() / 2);
      hostile::WriteBytes(path, hostile::FileWithRecords(file, records, gap));
    }
  }
  for (const bool useFilters : {false, true}) {
    const Exported whole = ExportInto(path, true, useFilters);
    const Exported streamed = ExportInto(path, false, useFilters);
    RC_LOG() << "whole:\n" << Shown(whole) << "streamed:\n" << Shown(streamed);
    RC_ASSERT(streamed == whole);
  }
}

// The readers that judge a database without exporting it refuse the hostile files as Open does, and take
// the odd ones (slack, records marked deleted) as it takes them.
TEST_F(ExchangeOdbcTest, TheToolsJudgesOfADatabaseRefuseWhatOpenRefuses) {
  const std::string good = PathOf("good.pdb");
  MakeDatabase(good, {{F::kFieldText, 20, "Name"}, {F::kFieldInteger, 0, "Qty"}},
               {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}});
  for (const std::string& path : hostile::GoodHostileAndOddPaths(folder_.string(), good, ReadFileText(good))) {
    SCOPED_TRACE(path);
    CorvalinPDB open(path.c_str());
    open.SetQuiet(1);
    const corvalin::DatabaseResult byOpen = open.Open(0);
    CorvalinPDB judged(path.c_str());
    judged.SetQuiet(1);
    const corvalin::DatabaseResult byJudge = OpenJudged(judged);
    EXPECT_EQ(byJudge.ok, byOpen.ok);
    EXPECT_EQ(byJudge.message, byOpen.message);
    EXPECT_EQ(byJudge.warnings, byOpen.warnings);
    EXPECT_EQ(DatabaseFileOpens(path), byOpen.ok);
    OdbcConverter converter;
    std::string failure;
    EXPECT_EQ(converter.VerifyDecryptPassword(path, "", &failure), byOpen.ok);
    EXPECT_EQ(failure, byOpen.message);
  }
}

}  // namespace
}  // namespace exchange_test
