// HTML report templates: the files of the reports folder that belong to a database (first line = the
// database name), the template language (field values, field names, conditional parts, a header part for
// the first record, follow parts over the records of a linked database, everything else copied), and
// the spool file a report is written to.
//
// Standard library and engine only: the desktop's Print Report command drives it, and tests and
// benchmarks use it directly. Texts are the Windows-1252 bytes of the files and the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin {

class CorvalinPDB;
struct LinkFilter;

// ---- Template files ----

// The names (file name without ".htm", any letter case of the extension) of the templates in `folder`
// whose first line equals the database name exactly, sorted by file name. Empty when the folder cannot
// be read.
std::vector<std::string> ListReportTemplates(const std::string& folder, std::string_view databaseName);
// Whether ListReportTemplates finds at least one.
bool ReportTemplateExists(const std::string& folder, std::string_view databaseName);
// Reads template `name` of the folder (the file "<name>.htm", letter case ignored): its first line, up to
// the first CR or LF, into *databaseName and, when `body` is given, everything after that first line-end
// byte into *body. 1 when read; 0 when there is no such file, the name is not a plain file name or the
// file was refused (outputs empty). The file is read through one bounded read: one that is not a regular
// file (a pipe, a device, a folder), larger than kLargestReportTemplate or unreadable is refused, with
// the sentence naming it and its cause in *refusal.
int ReadReportTemplate(const std::string& folder, const std::string& name, std::string* databaseName,
                       std::string* body, std::string* refusal = nullptr);
// The largest report template: an HTML page of a report's layout; a larger file is no template.
inline constexpr uint64_t kLargestReportTemplate = 16u << 20;

// ---- Tokens ----

enum ReportTokenKind : uint8_t {
  kReportText = 0,       // text up to the next "<"
  kReportOtherTag = 1,   // any other "<...>" (or "<..." up to the next "<"), copied
  kReportValue = 2,      // <field N>
  kReportName = 3,       // <name field N>
  kReportIf = 4,         // <if field N> ... </field N>
  kReportHeader = 5,     // <header> ... </header>
  kReportHeaderEnd = 6,  // </header>
  kReportFollow = 7,     // <follow field N> ... </field N>
  kReportEnd = 8,        // </field N> or </field>
};

// The field byte of a token without a field number (</field>, <header>, </header>, text).
constexpr uint8_t kReportNoField = 255;
// Field numbers in tags count from 1 up to this.
constexpr int kReportMaxFieldNumber = 100;

// ReportToken::close of a token whose closing tag has not been looked for.
constexpr size_t kReportCloseUnknown = static_cast<size_t>(-1);

struct ReportToken {
  ReportTokenKind kind = kReportText;
  uint8_t field = kReportNoField;  // N - 1 for the tags that carry a number
  std::string text;                // kinds 0 and 1: the bytes to copy
  // Conditional, header and follow tags: the position of the first later token that closes it (an end
  // tag with the same N, or the header end), the number of tokens when none does. Set by
  // TokenizeReportTemplate (and MatchReportTokens), so rendering never searches for it.
  size_t close = kReportCloseUnknown;
};

// Splits a template body into tokens, in order. A tag of the template language is only recognised in
// full: the keyword, a blank, a number 1-100 and ">" ("<field 3>", "<name field 3>", "<if field 3>",
// "<follow field 3>", "</field 3>"), or exactly "</field>", "<header>" and "</header>". Anything else that
// starts with "<" ("<fieldset>", "<field 0>", "<field 250>", "<name f>") is another tag, copied as it
// stands: up to and including the next ">", or up to the next "<" when that comes first, or to the end.
std::vector<ReportToken> TokenizeReportTemplate(std::string_view body);
// Sets `close` of every conditional, header and follow token of the list, in one pass from the end.
void MatchReportTokens(std::vector<ReportToken>& tokens);

// ---- Rendering ----

// Where rendered bytes go: kept in memory, or written on to a file in large pieces.
class ReportOutput {
 public:
  // Keeps everything in Text().
  ReportOutput() = default;
  // Writes on to `file` (not owned) whenever 64 KiB have gathered, and in Flush.
  explicit ReportOutput(std::FILE* file) : file_(file) {}
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  void Append(std::string_view bytes);
  // Writes what has gathered to the file; false when a write to the file failed (now or before).
  bool Flush();
  // The bytes not yet written to a file (all of them without a file).
  const std::string& Text() const { return buffer_; }

 private:
  std::FILE* file_ = nullptr;
  std::string buffer_;
  bool failed_ = false;
};

// The linked databases of follow parts.
class ReportLinkProvider {
 public:
  virtual ~ReportLinkProvider() = default;
  // The database that Link field `field` of record `record` of `source` points to, with `filter` set to
  // select the records linked to that record; null when it cannot be opened (after the provider's own
  // message). Each database returned is given back once with ReleaseLinkTarget.
  virtual CorvalinPDB* OpenLinkTarget(CorvalinPDB* source, int field, uint32_t record, LinkFilter* filter) = 0;
  virtual void ReleaseLinkTarget(CorvalinPDB* database) = 0;
};

// Renders template tokens for records. A follow part's linked database is opened through the provider
// at its first use for a Link field of a database and kept until ReleaseLinkedDatabases (or the
// renderer's end), so that a database that cannot be opened says so once per report; the records linked
// to each parent are found through an index of the linked database's Linked field, built once (the same
// records, in storage order, as a walk with StepInFilter gives). One renderer serves one
// report; the databases must not change while it renders.
class ReportRenderer {
 public:
  // `links` null: follow parts write nothing.
  explicit ReportRenderer(ReportLinkProvider* links);
  ~ReportRenderer();
  ReportRenderer(const ReportRenderer&) = delete;
  ReportRenderer& operator=(const ReportRenderer&) = delete;

  // Writes tokens start .. end - 1 for record `record` of the database (RenderReportTokens). `first`:
  // this is the first record rendered with these tokens (header parts are written only then).
  void RenderReportTokens(uint32_t record, CorvalinPDB* database, bool first, size_t end, size_t start,
                          ReportOutput& out, const std::vector<ReportToken>& tokens);

  // Gives back every linked database the renderer holds, and forgets what conditional parts found.
  void ReleaseLinkedDatabases();

  // Finds the linked records by a walk over every record for each parent instead of the index (the
  // plain way, to compare against).
  void SetPlainLinkWalk(bool plain) { plainLinkWalk_ = plain; }

 private:
  struct LinkIndex;
  struct OpenedLink {
    const CorvalinPDB* source;
    int field;
    CorvalinPDB* linked;  // null when it could not be opened
  };
  // The database Link field `field` of the source points to, opened at its first use, with `filter` set
  // for record `record`; null when it cannot be opened.
  CorvalinPDB* LinkedDatabase(CorvalinPDB* source, int field, uint32_t record, LinkFilter* filter);
  // The position of the end token closing the tag at `at` (kind `closing` with the tag's field), or
  // `end` when there is none before it.
  static size_t MatchingEnd(const std::vector<ReportToken>& tokens, size_t at, size_t end, ReportTokenKind closing);
  void RenderFollow(uint32_t record, CorvalinPDB* database, size_t start, size_t end, int field, ReportOutput& out,
                    const std::vector<ReportToken>& tokens);
  // The records of `linked` that pass `filter`, in storage order.
  void LinkedRecords(CorvalinPDB* linked, const LinkFilter& filter, std::vector<uint32_t>& out);

  // What a conditional part found for a field of the record being rendered.
  struct ConditionMemo {
    const CorvalinPDB* database = nullptr;
    uint32_t record = 0;
    bool holds = false;
  };

  ReportLinkProvider* links_;
  bool plainLinkWalk_ = false;
  ConditionMemo conditions_[256];
  std::vector<OpenedLink> opened_;
  std::vector<std::unique_ptr<LinkIndex>> indexes_;
  std::vector<char> value_;
};

// ---- The spool file ----

// What every spool file starts and ends with.
extern const char kReportSpoolHead[];
extern const char kReportSpoolTail[];

// Writes the report into the file at `path` (created anew): the head; when the database is loaded the
// body rendered for record `record` (allRecords false), or for every record the database's window shows
// (IsRecordShown) in storage order, the first with the first flag; the tail. The renderer's
// linked databases are given back at the end. 1 written; 0
// when the file cannot be created or written (a file that was created is left as it is).
int WriteReportSpoolFile(const std::string& path, std::string_view body, CorvalinPDB* database, bool allRecords,
                         uint32_t record, ReportRenderer& renderer);

// The folder of the user's spool files: "corvalin-reports-<user id>" in the system's temporary folder
// ($TMPDIR, else /tmp), made for the user alone (mode 0700). 1 with the folder; 0 when it cannot be made
// or a file, a link or another user's folder stands in its place.
int ReportSpoolFolder(std::string* folder);
// The file names of the two spool files in that folder.
constexpr const char* kReportSpoolName = "spool.htm";
constexpr const char* kReportPreviewName = "spool2.htm";

}  // namespace corvalin
