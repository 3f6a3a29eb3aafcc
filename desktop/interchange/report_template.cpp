/*
 * Finds and reads a database's HTML report templates, turns a template body into tokens, and
 * renders them record by record into a spool file. TokenizeReportTemplate splits the body and has
 * MatchReportTokens record where each conditional, header and follow part closes.
 * RenderReportTokens walks those tokens and writes text and values to a ReportOutput, skipping
 * parts whose condition fails and descending into linked records for follow parts through
 * RenderFollow and LinkedRecords. A renderer keeps opened linked databases, their indexes and
 * per-field condition results across calls, so WriteReportSpoolFile releases them once the body is
 * written. ReportSpoolFolder prepares the per-user folder the spool files go in.
 */
#include "report_template.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "db_info.h"
#include "display_text.h"
#include "file_checks.h"
#include "file_system.h"
#include "file_utils.h"
#include "filters.h"
#include "links.h"
#include "pdb_format.h"
#include "text_file.h"

namespace corvalin {

const char kReportSpoolHead[] = "<HTML><HEAD><TITLE>Database Report</TITLE></HEAD><BODY>\n";
const char kReportSpoolTail[] = "</BODY></HTML>";

namespace {

constexpr size_t kValueSize = 2048;  // what a condition looks at of a display text
// Append flushes to the file once the buffer reaches this many bytes.
constexpr size_t kOutputChunk = 64 * 1024;
constexpr size_t kTemplateHeadSize = 1024;  // enough of a file for a first line that can be a name

// A stem is required before the extension: "a.htm" (5 bytes) passes, but ".htm" alone does not.
// Each letter is accepted in either case, so "Sales.HTM" passes, while "x.html" fails because its
// last four bytes are "html".
bool HasTemplateExtension(const std::string& file) {
  if (file.size() <= 4) return false;
  const std::string ext = file.substr(file.size() - 4);
  return (ext[0] == '.') && (ext[1] == 'h' || ext[1] == 'H') && (ext[2] == 't' || ext[2] == 'T') &&
         (ext[3] == 'm' || ext[3] == 'M');
}

std::string FirstLine(std::string_view bytes) {
  const size_t end = bytes.find_first_of("\r\n");
  return std::string(bytes.substr(0, end));
}

std::string JoinPath(const std::string& folder, const std::string& file) {
  if (folder.empty() || folder.back() == '/') return folder + file;
  return folder + '/' + file;
}

// "<keyword N>" at the start of `text` with a blank before N (1-100) and nothing between N and ">":
// the length of the tag and *field = N - 1, else 0.
size_t NumberedTag(std::string_view text, std::string_view keyword, uint8_t* field) {
  // Example with keyword "<field": "<field 12>" has its blank at 6, reads 12, finds '>' at 9 and
  // returns 10 with *field 11. At most three digits are read, so "<field 007>" gives 7, while
  // "<field 1000>" stops at the fourth digit and fails for want of '>'.
  if (text.substr(0, keyword.size()) != keyword) return 0;
  size_t p = keyword.size();
  if (p >= text.size() || text[p] != ' ') return 0;
  ++p;
  int number = 0;
  size_t digits = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9' && digits < 3) {
    number = number * 10 + (text[p] - '0');
    ++p;
    ++digits;
  }
  if (digits == 0 || number < 1 || number > kReportMaxFieldNumber) return 0;
  if (p >= text.size() || text[p] != '>') return 0;
  *field = static_cast<uint8_t>(number - 1);
  return p + 1;
}

// A template-language tag at the start of `text` (which starts with "<"): its length, 0 when none.
size_t LanguageTag(std::string_view text, ReportToken* token) {
  struct Keyword {
    std::string_view word;
    ReportTokenKind kind;
  };
  // "</field>" lacks the blank that the numbered "</field" entry needs, so the plain list below
  // catches it. "<fieldset>" matches no entry and becomes another tag.
  static constexpr Keyword kNumbered[] = {{"<field", kReportValue},
                                          {"<name field", kReportName},
                                          {"</field", kReportEnd},
                                          {"<if field", kReportIf},
                                          {"<follow field", kReportFollow}};
  for (const Keyword& k : kNumbered) {
    uint8_t field = kReportNoField;
    if (const size_t n = NumberedTag(text, k.word, &field)) {
      token->kind = k.kind;
      token->field = field;
      return n;
    }
  }
  static constexpr Keyword kPlain[] = {
      {"</field>", kReportEnd}, {"<header>", kReportHeader}, {"</header>", kReportHeaderEnd}};
  for (const Keyword& k : kPlain) {
    if (text.substr(0, k.word.size()) == k.word) {
      token->kind = k.kind;
      token->field = kReportNoField;
      return k.word.size();
    }
  }
  return 0;
}

}  // namespace

// ---- Template files ----

std::vector<std::string> ListReportTemplates(const std::string& folder, std::string_view databaseName) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  for (const std::string& file : RegularFilesOfFolder(folder)) {
    if (!HasTemplateExtension(file)) continue;
    char head[kTemplateHeadSize] = {};
    // Through the engine's file system: a file that became a pipe since the listing is passed over.
    std::unique_ptr<ReadableFile> in;
    size_t got = 0;
    // Only the first kilobyte is read. A file that cannot be opened or read is passed over without
    // a message.
    if (EngineFiles().OpenForReading(JoinPath(folder, file), &in) != 0 || in->Read(0, head, sizeof head, &got) != 0)
      continue;
    const std::string line = FirstLine(std::string_view(head, got));
    // The comparison is exact, so trailing blanks or any extra byte on the first line exclude a
    // template. The four extension bytes are cut off, keeping the stem's letter case.
    if (line == databaseName) names.push_back(file.substr(0, file.size() - 4));
  }
  return names;
}

bool ReportTemplateExists(const std::string& folder, std::string_view databaseName) {
  return !ListReportTemplates(folder, databaseName).empty();
}

int ReadReportTemplate(const std::string& folder, const std::string& name, std::string* databaseName,
                       std::string* body, std::string* refusal) {
  // Outputs are cleared first, so every failing return leaves them empty.
  if (databaseName) databaseName->clear();
  if (body) body->clear();
  if (refusal) refusal->clear();
  if (folder.empty()) return 0;
  const std::string file = FileNameInFolder(folder, name + ".htm");
  if (file.empty()) return 0;
  const std::string path = JoinPath(folder, file);
  TextFile read = ReadTextFileBounded(path, kLargestReportTemplate);
  if (read.state != TextFileState::Read) {
    if (refusal) *refusal = FileRefusalText("The report template", path, read.cause);
    return 0;
  }
  const std::string& bytes = read.text;
  const size_t end = bytes.find_first_of("\r\n");
  if (databaseName) *databaseName = bytes.substr(0, end);
  // The body starts right after the first CR or LF. For "Sales\r\n<p>" the name is "Sales" and the
  // body "\n<p>". A file with no line end gives a name and an empty body, and still returns 1.
  if (body && end != std::string::npos) *body = bytes.substr(end + 1);
  return 1;
}

// ---- Tokens ----

std::vector<ReportToken> TokenizeReportTemplate(std::string_view body) {
  std::vector<ReportToken> tokens;
  size_t p = 0;
  // Each branch advances p by at least one byte: text stops at a later '<', a language tag has a
  // positive length, and another tag reaches past its own '<'.
  while (p < body.size()) {
    ReportToken token;
    if (body[p] != '<') {
      const size_t next = body.find('<', p);
      const size_t stop = next == std::string_view::npos ? body.size() : next;
      token.kind = kReportText;
      token.text.assign(body.substr(p, stop - p));
      p = stop;
    } else if (const size_t n = LanguageTag(body.substr(p), &token)) {
      p += n;
    } else {
      const size_t next = body.find_first_of("<>", p + 1);
      size_t stop = body.size();
      // A '>' ends the tag and is included in it; a '<' ends it just before itself. Example:
      // "<a<b>" becomes the tags "<a" and "<b>".
      if (next != std::string_view::npos) stop = body[next] == '>' ? next + 1 : next;
      token.kind = kReportOtherTag;
      token.text.assign(body.substr(p, stop - p));
      p = stop;
    }
    tokens.push_back(std::move(token));
  }
  MatchReportTokens(tokens);
  return tokens;
}

void MatchReportTokens(std::vector<ReportToken>& tokens) {
  // Walking back from the end: the nearest later end tag of each field number, and the nearest header end.
  std::array<size_t, 256> nextEnd;
  nextEnd.fill(tokens.size());
  size_t nextHeaderEnd = tokens.size();
  // Example for "<if field 3>x</field 3><if field 3></field 3>" (tokens 0-4, field byte 2): i=4
  // sets nextEnd[2]=4, i=3 gets close 4, i=2 sets nextEnd[2]=2, and i=0 gets close 2. A tag with
  // no later end keeps tokens.size(). Parts with the same N close at the nearest end.
  for (size_t i = tokens.size(); i-- > 0;) {
    ReportToken& token = tokens[i];
    switch (token.kind) {
      case kReportIf:
      case kReportFollow:
        token.close = nextEnd[token.field];
        break;
      case kReportHeader:
        token.close = nextHeaderEnd;
        break;
      case kReportEnd:
        nextEnd[token.field] = i;
        break;
      case kReportHeaderEnd:
        nextHeaderEnd = i;
        break;
      default:
        break;
    }
  }
}

// ---- Output ----

void ReportOutput::Append(std::string_view bytes) {
  buffer_.append(bytes);
  // Without a file, the buffer only grows and keeps the whole report for Text().
  if (file_ && buffer_.size() >= kOutputChunk) Flush();
}

bool ReportOutput::Flush() {
  if (file_ && !buffer_.empty()) {
    // A short write sets failed_ for good. The buffer is cleared either way, so later appends
    // carry on and Flush keeps returning false.
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    buffer_.clear();
  }
  return !failed_;
}

// ---- Rendering ----

// The records of one linked database by the link number in their Linked field, each list in storage
// order. Checked against the database before each use, so a database read again is indexed again.
struct ReportRenderer::LinkIndex {
  const CorvalinPDB* database = nullptr;
  int32_t linkField = -1;
  uint32_t count = 0;
  const uint8_t* firstImage = nullptr;
  const uint8_t* lastImage = nullptr;
  std::unordered_map<uint32_t, std::vector<uint32_t>> byNumber;

  // The database pointer, field, record count and the first and last record image pointers stand
  // in for unchanged data; any difference leads the caller to rebuild.
  bool Fits(const CorvalinPDB* db, int32_t field) const {
    const uint32_t n = db->GetRecordCount();
    return database == db && linkField == field && count == n &&
           firstImage == (n ? db->GetRecordImage(0) : nullptr) && lastImage == (n ? db->GetRecordImage(n - 1) : nullptr);
  }
  void Build(const CorvalinPDB* db, int32_t field) {
    database = db;
    linkField = field;
    count = db->GetRecordCount();
    firstImage = count ? db->GetRecordImage(0) : nullptr;
    lastImage = count ? db->GetRecordImage(count - 1) : nullptr;
    byNumber.clear();
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t size = 0;
      const uint8_t* image = db->GetRecordImage(k, &size);
      if (!image) continue;
      int length = 0;
      const int at = FieldOffsetAndLength(field, image, size, &length);
      if (at < 0) continue;
      uint8_t number[4] = {};
      // Up to four bytes of the field are read as a little-endian number, zero-padded when
      // shorter: bytes 05 01 give 0x0105, or 261. Records without an image or without the field
      // are left out.
      std::memcpy(number, image + at, static_cast<size_t>(std::clamp(length, 0, 4)));
      // Records are appended in ascending k, so each list is in storage order.
      byNumber[DecodeLE32(number)].push_back(k);
    }
  }
};

ReportRenderer::ReportRenderer(ReportLinkProvider* links) : links_(links), value_(kValueSize) {}

ReportRenderer::~ReportRenderer() { ReleaseLinkedDatabases(); }

void ReportRenderer::ReleaseLinkedDatabases() {
  // Indexes and condition results go first, because they refer to databases about to be given
  // back; a later database at the same address must not reuse them.
  indexes_.clear();
  for (ConditionMemo& memo : conditions_) memo = ConditionMemo();
  std::vector<OpenedLink> opened;
  // opened_ is emptied before the provider is called. Null entries (failed opens) are not given
  // back.
  opened.swap(opened_);
  for (const OpenedLink& o : opened) {
    if (o.linked) links_->ReleaseLinkTarget(o.linked);
  }
}

CorvalinPDB* ReportRenderer::LinkedDatabase(CorvalinPDB* source, int field, uint32_t record, LinkFilter* filter) {
  // Links are cached by source and field. A failed open is kept as null, so the provider is asked,
  // and its message shown, only once per report.
  for (const OpenedLink& o : opened_) {
    if (o.source != source || o.field != field) continue;
    // For a database already open, the filter is set anew for this record. If that fails, the part
    // is skipped.
    if (!o.linked || LinkFilterOfRecord(field, source, record, filter) != 1) return nullptr;
    return o.linked;
  }
  CorvalinPDB* linked = links_->OpenLinkTarget(source, field, record, filter);
  opened_.push_back({source, field, linked});
  return linked;
}

size_t ReportRenderer::MatchingEnd(const std::vector<ReportToken>& tokens, size_t at, size_t end,
                                   ReportTokenKind closing) {
  // A matched close is clamped to `end`: a close at 40 inside a follow part ending at 30 gives 30.
  // Tokens never matched fall back to a forward search.
  if (tokens[at].close != kReportCloseUnknown) return std::min(tokens[at].close, end);
  const uint8_t field = tokens[at].field;
  for (size_t j = at + 1; j < end; ++j) {
    if (tokens[j].kind == closing && (closing == kReportHeaderEnd || tokens[j].field == field)) return j;
  }
  return end;
}

void ReportRenderer::RenderReportTokens(uint32_t record, CorvalinPDB* database, bool first, size_t end,
                                        size_t start, ReportOutput& out, const std::vector<ReportToken>& tokens) {
  if (!database) return;
  end = std::min(end, tokens.size());
  const DbInfoRecord& info = database->GetInfo();
  for (size_t i = start; i < end; ++i) {
    const ReportToken& token = tokens[i];
    switch (token.kind) {
      case kReportText:
      case kReportOtherTag:
        out.Append(token.text);
        break;
      case kReportValue:
        // Every value whole, however long.
        out.Append(WholeFieldText(*database, record, token.field, 0, 1));
        break;
      case kReportName: {
        const FieldDefinition& def = info.fields[token.field];
        // The name array need not be NUL-terminated; strnlen stops at its size.
        out.Append(std::string_view(def.name, strnlen(def.name, sizeof def.name)));
        break;
      }
      case kReportIf: {
        const size_t close = MatchingEnd(tokens, i, end, kReportEnd);
        // A record's field is tested once, however many conditional parts ask for it.
        ConditionMemo& memo = conditions_[token.field];
        if (memo.database != database || memo.record != record) {
          // Empty text, and exactly "FALSE" or "0", count as false. Anything else, such as "false"
          // or "0.0", counts as true.
          GetFieldTextMax(*database, record, token.field, value_.data(), value_.size(), 0);
          const char* text = value_.data();
          memo = {database, record, !(*text == '\0' || std::strcmp(text, "FALSE") == 0 || std::strcmp(text, "0") == 0)};
        }
        if (!memo.holds) i = close;  // the loop steps past the end token, which writes nothing
        break;
      }
      case kReportHeader: {
        const size_t close = MatchingEnd(tokens, i, end, kReportHeaderEnd);
        // For a record other than the first, the header part is skipped. For the first, its inner
        // tokens are written and the header end writes nothing.
        if (!first) i = close;
        break;
      }
      case kReportFollow: {
        const size_t close = MatchingEnd(tokens, i, end, kReportEnd);
        // The part's inner tokens are rendered for each linked record, and i then jumps to its
        // end.
        RenderFollow(record, database, i + 1, close, token.field, out, tokens);
        i = close;
        break;
      }
      case kReportHeaderEnd:
      case kReportEnd:
        break;
    }
  }
}

void ReportRenderer::RenderFollow(uint32_t record, CorvalinPDB* database, size_t start, size_t end, int field,
                                  ReportOutput& out, const std::vector<ReportToken>& tokens) {
  if (!links_ || field < 0 || field >= kFieldCount || database->GetInfo().fields[field].type != kFieldLink) return;
  LinkFilter filter;
  CorvalinPDB* linked = LinkedDatabase(database, field, record, &filter);
  if (!linked) return;
  std::vector<uint32_t> children;
  LinkedRecords(linked, filter, children);
  // `first` is set per parent record, so a header part inside a follow part is written once, for
  // each parent's first child. A nested follow part recurses through RenderReportTokens.
  bool first = true;
  for (uint32_t child : children) {
    RenderReportTokens(child, linked, first, end, start, out, tokens);
    first = false;
  }
}

void ReportRenderer::LinkedRecords(CorvalinPDB* linked, const LinkFilter& filter, std::vector<uint32_t>& out) {
  out.clear();
  // Only the link number and parent key of a Linked field are indexed; anything else takes the walk.
  const bool indexable = filter.linkCode >= 0 && filter.linkField >= 0 && filter.linkField < kFieldCount;
  if (plainLinkWalk_ || !indexable) {
    int32_t position = -2;
    while (StepInLinkFilter(*linked, &position, 1, 0, filter) >= 0) out.push_back(static_cast<uint32_t>(position));
    return;
  }
  LinkIndex* index = nullptr;
  for (auto& candidate : indexes_) {
    // The last index found for this database and field is used; a stale one is rebuilt in place.
    if (candidate->database == linked && candidate->linkField == filter.linkField) index = candidate.get();
  }
  if (!index) {
    indexes_.push_back(std::make_unique<LinkIndex>());
    index = indexes_.back().get();
    index->Build(linked, filter.linkField);
  } else if (!index->Fits(linked, filter.linkField)) {
    index->Build(linked, filter.linkField);
  }
  const auto found = index->byNumber.find(static_cast<uint32_t>(filter.linkCode));
  if (found == index->byNumber.end()) return;
  // The engine's own test decides for every candidate (parent key, and any record it would refuse).
  for (uint32_t k : found->second) {
    if (PassesLinkFilter(*linked, k, filter)) out.push_back(k);
  }
}

// ---- The spool file ----

int WriteReportSpoolFile(const std::string& path, std::string_view body, CorvalinPDB* database, bool allRecords,
                         uint32_t record, ReportRenderer& renderer) {
  // "wb" creates the file, or empties an existing one.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  ReportOutput out(file);
  out.Append(kReportSpoolHead);
  if (database && database->IsLoaded()) {
    // The body is tokenized once per call. A null or unloaded database gives a file holding only
    // the head and tail.
    const std::vector<ReportToken> tokens = TokenizeReportTemplate(body);
    if (allRecords) {
      bool first = true;
      for (uint32_t k = 0; k < database->GetRecordCount(); ++k) {
        // Hidden records are skipped, and the first flag goes to the first shown record, not to
        // record 0.
        if (!IsRecordShown(*database, k)) continue;
        renderer.RenderReportTokens(k, database, first, tokens.size(), 0, out, tokens);
        first = false;
      }
    } else {
      renderer.RenderReportTokens(record, database, true, tokens.size(), 0, out, tokens);
    }
  }
  // Linked databases are given back before the tail is written, whether or not anything was
  // rendered.
  renderer.ReleaseLinkedDatabases();
  out.Append(kReportSpoolTail);
  const bool written = out.Flush();
  // Returning 1 needs both the buffered writes and fclose to succeed; the file is closed in either
  // case.
  return (std::fclose(file) == 0 && written) ? 1 : 0;
}

int ReportSpoolFolder(std::string* folder) {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string base = (tmp && *tmp) ? tmp : "/tmp";
  const std::string path = JoinPath(base, "corvalin-reports-" + std::to_string(static_cast<unsigned long>(getuid())));
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return 0;
  struct stat st {};
  // lstat does not follow links, so a symbolic link fails the folder test. The folder must also
  // belong to this user.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return 0;
  // Group and other bits are removed: a folder of mode 0755 gives 0755 & 0077 = 055, which is not
  // zero, so it is changed to 0700.
  if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0) return 0;
  if (folder) *folder = path;
  return 1;
}

}  // namespace corvalin
