// The data records of a database file, a piece at a time (see record_stream.h).
#include "record_stream.h"

#include <algorithm>
#include <cerrno>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "file_checks.h"
#include "file_system.h"
#include "internal/database_state.h"
#include "pdb_format.h"

namespace corvalin {

namespace {

// Records are read in pieces of about a megabyte (a record larger than that in a piece of its own).
constexpr size_t kPiece = size_t{1} << 20;

constexpr char kChangedCause[] = "changed while it was read";

}  // namespace

RecordStream::RecordStream() = default;
RecordStream::~RecordStream() = default;

bool RecordStream::Refuse(const std::string& cause) {
  error_ = 0;
  cause_ = cause;
  refusal_ = FileRefusalText("The database", path_, cause);
  return false;
}

bool RecordStream::RefuseError(int error) {
  Refuse(error < 0 ? std::string(kChangedCause) + " (it became shorter)" : FileErrorCause(error));
  error_ = error > 0 ? error : 0;
  return false;
}

DatabaseResult RecordStream::Open(CorvalinPDB& db) {
  db_ = &db;
  path_ = db.GetFilePath() ? db.GetFilePath() : "";
  file_.reset();
  list_.clear();
  walks_ = 0;
  refusal_.clear();
  cause_.clear();
  error_ = 0;
  // The layout and the records come from one open file: a save that replaces the path meanwhile (a
  // rename) leaves this reader with the file it began with.
  DatabaseResult result = db.OpenWithoutRecords(&file_);
  if (!result.ok) {
    refusal_ = result.message;
    cause_ = result.cause;
    return result;
  }
  // A step that refuses the file hands Refuse's answer on (refused(Refuse(...))): the object is left as a
  // refused Open leaves it.
  auto refused = [&](bool) {
    db.Clear();
    file_.reset();
    return Refused();
  };
  if (!file_) return refused(Refuse(kChangedCause));
  // The file's facts are those Open noted of it, unless the file cannot tell them (then Open asked by path).
  size_ = file_->Size();
  FileInfo facts;
  if (file_->Facts(&facts) != 0) {
    facts.size = size_;
    facts.modifiedNs = db.SeenFileTimeNs();
  }
  listed_ = db.Header().numRecords;
  const size_t listEnd = kPdbHeaderSize + static_cast<size_t>(listed_) * kRecordListEntrySize;
  if (facts.size != size_ || static_cast<int64_t>(size_) != db.SeenFileSize() ||
      facts.modifiedNs != db.SeenFileTimeNs() || listEnd > size_)
    return refused(Refuse(kChangedCause));
  list_.resize(listEnd);
  if (const int error = ReadWholeAt(*file_, 0, list_.data(), listEnd)) return refused(RefuseError(error));
  if (DecodeBE16(list_.data() + 76) != listed_) return refused(Refuse(kChangedCause));
  list_.erase(list_.begin(), list_.begin() + kPdbHeaderSize);
  if (std::string problem = RecordListProblem(list_.data(), listed_, size_); !problem.empty())
    return refused(Refuse(problem));
  return result;
}

DatabaseResult RecordStream::Refused() const {
  DatabaseResult result;
  result.error = error_;
  result.cause = cause_;
  result.message = refusal_;
  return result;
}

bool RecordStream::Walk(const Visit& visit) {
  refusal_.clear();
  cause_.clear();
  error_ = 0;
  if (!file_ || !db_) return Refuse(kChangedCause);
  const bool first = walks_ == 0;
  auto offsetOf = [&](uint32_t k) -> uint64_t {
    return k < listed_ ? DecodeBE32(list_.data() + static_cast<size_t>(k) * kRecordListEntrySize) : size_;
  };
  // A later walk that finds otherwise than the first: the file changed under the reader.
  auto refuse = [&](const std::string& cause) { return Refuse(first ? cause : std::string(kChangedCause)); };
  const RecordJudge judge(db_->State().info);
  std::string why;
  uint32_t kept = 0, markedDeleted = 0, slackRecords = 0, firstSlack = 0;
  uint64_t slackBytes = 0, keptBytes = 0;
  for (uint32_t k = kFirstDataRecord; k < listed_;) {
    const uint64_t from = offsetOf(k);
    // The records that end within a piece from here (at least one).
    uint32_t last = k;
    while (last + 1 < listed_ && offsetOf(last + 2) - from <= kPiece) ++last;
    const uint64_t to = offsetOf(last + 1);
    if (to < from || to - from > std::max<uint64_t>(kPiece, kMaxRecordSize)) return refuse(kChangedCause);
    piece_.resize(static_cast<size_t>(to - from));
    if (const int error = ReadWholeAt(*file_, from, piece_.data(), piece_.size()))
      return first ? RefuseError(error) : Refuse(kChangedCause);
    for (; k <= last; ++k) {
      const uint64_t start = offsetOf(k), end = offsetOf(k + 1);
      const uint8_t* image = piece_.data() + (start - from);
      const uint8_t* entry = list_.data() + static_cast<size_t>(k) * kRecordListEntrySize;
      // A record its writer marked deleted is a deletion, not a record.
      if (entry[4] & kRecordDeletedAttribute) {
        ++markedDeleted;
        continue;
      }
      const size_t length = judge.RecordEnd(image, static_cast<size_t>(end - start), &why);
      if (length == 0) return refuse("is damaged: record " + std::to_string(k) + ": " + why);
      keptBytes += length;
      if (length != end - start) {
        if (slackRecords++ == 0) firstSlack = k;
        slackBytes += end - start - length;
        if (slackBytes > kMostSlackRead && slackBytes > keptBytes)
          return refuse(MostlySlackCause(k, slackBytes, keptBytes));
      }
      const uint8_t uniqueId[3] = {entry[7], entry[6], entry[5]};
      visitedOffset_ = start;
      if (!visit(kept, image, static_cast<uint32_t>(length), entry[4], uniqueId)) return false;
      ++kept;
    }
  }
  if (first) {
    kept_ = kept;
    markedDeleted_ = markedDeleted;
    slackRecords_ = slackRecords;
    firstSlack_ = firstSlack;
    slackBytes_ = slackBytes;
  } else if (kept != kept_ || markedDeleted != markedDeleted_ || slackBytes != slackBytes_) {
    return Refuse(kChangedCause);
  }
  ++walks_;
  return true;
}

std::vector<std::string> RecordStream::LeftOutWarnings() const {
  std::vector<std::string> warnings;
  if (slackRecords_)
    warnings.push_back(FileRefusalText("The database", path_, SlackLeftOutCause(slackRecords_, firstSlack_, slackBytes_)));
  if (markedDeleted_) warnings.push_back(FileRefusalText("The database", path_, MarkedDeletedCause(markedDeleted_)));
  return warnings;
}

}  // namespace corvalin
