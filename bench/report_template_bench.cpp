// HTML report templates: a report with one follow part over 1,000 parents whose Link fields reach 20,000
// linked children (20 each, spread through the children's file), beside the same template without the
// follow part over all 21,000 records (each parent and each child written once), in the same run. The
// follow part finds the children through an index of the Linked field; FollowPlainWalk is the walk over
// every child per parent, for comparison. The indexed and the plain report are compared byte for byte
// once per run ("identical" = 1); a difference ends the benchmark with an error. NestedIf400 writes 64,998
// records through 400 nested conditional parts, against PlainTemplateWide, the value alone.
#include <benchmark/benchmark.h>
#include <filesystem>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "db_info.h"
#include "filters.h"
#include "layout_fixtures.h"
#include "links.h"
#include "pdb_format.h"
#include "report_template.h"
#include "security.h"

using namespace corvalin;

namespace {

constexpr uint32_t kParents = 1000;
constexpr uint32_t kChildrenPerParent = 20;

const char kFollowTemplate[] =
    "<h2><field 1></h2><p>Amount: <field 3></p>\n<ul><follow field 2><li><field 1> (<field 3>)</li></field 2></ul>\n";
const char kParentTemplate[] = "<h2><field 1></h2><p>Amount: <field 3></p>\n";
const char kChildTemplate[] = "<li><field 1> (<field 3>)</li>\n";

void PutValue(std::vector<uint8_t>& image, const std::vector<uint8_t>& value) {
  uint8_t length[2];
  EncodeLE16(length, static_cast<uint16_t>(value.size()));
  image.insert(image.end(), length, length + 2);
  image.insert(image.end(), value.begin(), value.end());
}
std::vector<uint8_t> Text(const std::string& s) {
  std::vector<uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}
std::vector<uint8_t> Number(uint32_t n) {
  std::vector<uint8_t> v(4);
  EncodeLE32(v.data(), n);
  return v;
}
RecordSyncHeader HeaderOf(uint32_t id) {
  RecordSyncHeader h;
  for (int i = 0; i < 4; ++i) h.id[4 + i] = static_cast<uint8_t>(id >> (8 * i));
  h.id[0] = 0x42;
  h.created = 5;
  h.serial = 7;
  return h;
}
std::vector<uint8_t> Lead(const RecordSyncHeader& header) {
  std::vector<uint8_t> image{22};
  uint8_t h[kSyncHeaderSize];
  EncodeRecordSyncHeader(header, h);
  image.insert(image.end(), h, h + kSyncHeaderSize);
  return image;
}
void Define(CorvalinPDB& db, int field, int type, const char* name) {
  db.Layout().SetFieldType(field, static_cast<uint8_t>(type));
  EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[field].name, sizeof layout.fields[field].name, "%s", name); });
}

// Parents (Name, Children: Link, Amount) and Children (Item, Parent: Linked, Amount) in a scratch folder.
class Fixture {
 public:
  Fixture() {
    std::string folder = (std::filesystem::temp_directory_path() / "report_bench_XXXXXX").string();
    if (!mkdtemp(folder.data())) return;
    folder_ = folder;
    CorvalinPDB parents, children;
    parents.SetName("Parents");
    Define(parents, 0, kFieldText, "Name");
    Define(parents, 1, kFieldLink, "Children");
    EditLayout(parents, [&](auto& layout) {
      std::snprintf(layout.fields[1].numberTexts, sizeof layout.fields[1].numberTexts, "Children");
      layout.fields[1].formulaHeader2 = 1;
    });
    Define(parents, 2, kFieldInteger, "Amount");
    children.SetName("Children");
    Define(children, 0, kFieldText, "Item");
    Define(children, 1, kFieldLinked, "Parent");
    Define(children, 2, kFieldInteger, "Amount");
    for (uint32_t p = 0; p < kParents; ++p) {
      std::vector<uint8_t> image = Lead(HeaderOf(p + 1));
      PutValue(image, Text("Parent number " + std::to_string(p)));
      PutValue(image, Number(p + 1));
      PutValue(image, Number(p * 3));
      image.push_back(0xFF);
      image.push_back(0xFF);
      parents.AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr);
    }
    uint8_t parentHeader[kSyncHeaderSize];
    for (uint32_t c = 0; c < kParents * kChildrenPerParent; ++c) {
      const uint32_t p = c % kParents;  // the children of one parent lie spread through the file
      std::vector<uint8_t> image = Lead(HeaderOf(100000 + c));
      PutValue(image, Text("Child item " + std::to_string(c)));
      std::vector<uint8_t> linked = Number(p + 1);
      EncodeRecordSyncHeader(HeaderOf(p + 1), parentHeader);
      linked.insert(linked.end(), parentHeader, parentHeader + 20);
      const std::vector<uint8_t> name = Text("Parent number " + std::to_string(p));
      linked.insert(linked.end(), name.begin(), name.end());
      PutValue(image, linked);
      PutValue(image, Number(c));
      image.push_back(0xFF);
      image.push_back(0xFF);
      children.AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr);
    }
    parents.SetFilePath((folder_ + "/Parents.PDB").c_str());
    children.SetFilePath((folder_ + "/Children.PDB").c_str());
    ok_ = parents.Save().ok && children.Save().ok && OpenPath(parents_, (folder_ + "/Parents.PDB").c_str(), 0).ok &&
          OpenPath(children_, (folder_ + "/Children.PDB").c_str(), 0).ok;
  }
  ~Fixture() {
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  bool ok() const { return ok_; }
  CorvalinPDB& parents() { return parents_; }
  CorvalinPDB& children() { return children_; }
  std::string Spool(const char* name) const { return folder_ + "/" + name; }

  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }

 private:
  std::string folder_;
  bool ok_ = false;
  CorvalinPDB parents_, children_;
};

// The linked databases through the engine's own opening beside the parents' file.
class EngineLinks : public ReportLinkProvider {
 public:
  CorvalinPDB* OpenLinkTarget(CorvalinPDB* source, int field, uint32_t record, LinkFilter* filter) override {
    return OpenLinkedDatabaseInFolder(field, source, record, kOpOpenDatabase, filter);
  }
  void ReleaseLinkTarget(CorvalinPDB* database) override { GiveBackDatabase(database); }
};

std::string RenderAll(CorvalinPDB& db, const char* body, ReportRenderer& renderer) {
  const std::vector<ReportToken> tokens = TokenizeReportTemplate(body);
  ReportOutput out;
  for (uint32_t k = 0; k < db.GetRecordCount(); ++k) {
    renderer.RenderReportTokens(k, &db, k == 0, tokens.size(), 0, out, tokens);
  }
  return out.Text();
}

void Follow(benchmark::State& state, bool plain) {
  Fixture& f = Fixture::Get();
  if (!f.ok()) {
    state.SkipWithError("fixture not written");
    return;
  }
  EngineLinks links;
  {
    ReportRenderer indexed(&links), walked(&links);
    walked.SetPlainLinkWalk(true);
    if (RenderAll(f.parents(), kFollowTemplate, indexed) != RenderAll(f.parents(), kFollowTemplate, walked)) {
      state.SkipWithError("the indexed report differs from the plain walk's");
      return;
    }
  }
  for (auto _ : state) {
    ReportRenderer renderer(&links);
    renderer.SetPlainLinkWalk(plain);
    WriteReportSpoolFile(f.Spool("follow.htm"), kFollowTemplate, &f.parents(), true, 0, renderer);
  }
  state.counters["identical"] = 1;
  state.counters["records"] = kParents * (1 + kChildrenPerParent);
}

void BM_FollowIndexed(benchmark::State& state) { Follow(state, false); }
void BM_FollowPlainWalk(benchmark::State& state) { Follow(state, true); }

// Every parent and every child written once, without a follow part.
void BM_PlainTemplateAllRecords(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  if (!f.ok()) {
    state.SkipWithError("fixture not written");
    return;
  }
  for (auto _ : state) {
    ReportRenderer renderer(nullptr);
    WriteReportSpoolFile(f.Spool("parents.htm"), kParentTemplate, &f.parents(), true, 0, renderer);
    WriteReportSpoolFile(f.Spool("children.htm"), kChildTemplate, &f.children(), true, 0, renderer);
  }
  state.counters["records"] = kParents * (1 + kChildrenPerParent);
}

// 64,998 records of three filled fields, for templates whose cost is per record.
class WideFixture {
 public:
  WideFixture() {
    std::string folder = (std::filesystem::temp_directory_path() / "report_bench_wide_XXXXXX").string();
    if (!mkdtemp(folder.data())) return;
    folder_ = folder;
    CorvalinPDB db;
    db.SetName("Wide");
    Define(db, 0, kFieldText, "Name");
    Define(db, 1, kFieldInteger, "Amount");
    Define(db, 2, kFieldText, "Note");
    for (uint32_t k = 0; k < kRecords; ++k) {
      std::vector<uint8_t> image = Lead(HeaderOf(k + 1));
      PutValue(image, Text("Record " + std::to_string(k)));
      PutValue(image, Number(k + 1));
      PutValue(image, Text("yes"));
      image.push_back(0xFF);
      image.push_back(0xFF);
      db.AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr);
    }
    db.SetFilePath((folder_ + "/Wide.PDB").c_str());
    ok_ = db.Save().ok && OpenPath(db_, (folder_ + "/Wide.PDB").c_str(), 0).ok;
  }
  ~WideFixture() {
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  static constexpr uint32_t kRecords = 64998;
  bool ok() const { return ok_; }
  CorvalinPDB& db() { return db_; }
  std::string Spool(const char* name) const { return folder_ + "/" + name; }
  static WideFixture& Get() {
    static WideFixture fixture;
    return fixture;
  }

 private:
  std::string folder_;
  bool ok_ = false;
  CorvalinPDB db_;
};

// 400 conditional parts nested in one another (on fields 1-3 in turn), the value of field 1 inside.
std::string NestedIfTemplate() {
  std::string body = "<p>";
  for (int k = 0; k < 400; ++k) body += "<if field " + std::to_string(k % 3 + 1) + ">";
  body += "<field 1>";
  for (int k = 400; k-- > 0;) body += "</field " + std::to_string(k % 3 + 1) + ">";
  return body + "</p>\n";
}

// Every record of the wide database through the tokens into a spool file, as WriteReportSpoolFile does.
void WideReport(benchmark::State& state, const std::vector<ReportToken>& tokens) {
  WideFixture& f = WideFixture::Get();
  if (!f.ok()) {
    state.SkipWithError("fixture not written");
    return;
  }
  for (auto _ : state) {
    std::FILE* file = std::fopen(f.Spool("wide.htm").c_str(), "wb");
    if (!file) {
      state.SkipWithError("spool not written");
      return;
    }
    {
      ReportOutput out(file);
      ReportRenderer renderer(nullptr);
      for (uint32_t k = 0; k < f.db().GetRecordCount(); ++k) {
        if (IsRecordShown(f.db(), k))
          renderer.RenderReportTokens(k, &f.db(), k == 0, tokens.size(), 0, out, tokens);
      }
      out.Flush();
    }
    std::fclose(file);
  }
  state.counters["records"] = WideFixture::kRecords;
}

void BM_PlainTemplateWide(benchmark::State& state) { WideReport(state, TokenizeReportTemplate("<p><field 1></p>\n")); }
void BM_NestedIf400(benchmark::State& state) { WideReport(state, TokenizeReportTemplate(NestedIfTemplate())); }
// The same tokens with their closing positions unknown, so that every record searches for them again
// (the plain way, to compare against).
void BM_NestedIf400Searching(benchmark::State& state) {
  std::vector<ReportToken> tokens = TokenizeReportTemplate(NestedIfTemplate());
  for (ReportToken& t : tokens) t.close = kReportCloseUnknown;
  WideReport(state, tokens);
}

}  // namespace

BENCHMARK(BM_PlainTemplateWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedIf400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedIf400Searching)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainTemplateAllRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowPlainWalk)->Unit(benchmark::kMillisecond)->Iterations(2);
