// A database's data records read from its file a piece at a time, for a reader that goes through them in
// order and keeps none of them (the exchange tool's export): memory for a piece and the record list, not
// for the database. The layout, the popup lists and the deleted-record log come from Open without
// records; each data record is judged by RecordJudge and taken as Open takes it (records marked deleted
// and the slack after a record's fields left out), with Open's refusals and warnings in Open's words.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database_result.h"

namespace corvalin {

class CorvalinPDB;
class ReadableFile;

class RecordStream {
 public:
  // What a walk calls for each record Open would keep, in the file's order: its index among them (as in
  // the opened database's table), its image without slack and its list entry's attributes and unique id
  // (low byte first, as a record entry keeps it).
  // Returns false to end the walk there.
  using Visit = std::function<bool(uint32_t index, const uint8_t* image, uint32_t size, uint8_t attributes,
                                   const uint8_t uniqueId[3])>;

  RecordStream();
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // Opens `db` (its path and settings set by the caller) without its data records, and the file once more
  // for them: its record list is read and judged, and the file must be the one Open read (same size and
  // time). The result is Open's; its warnings are those of what lies before the data records (the rest
  // come with the first walk). On failure db is left as a refused Open leaves it.
  DatabaseResult Open(CorvalinPDB& db);

  // Walks the data records from the open file, each judged as Open judges it. True when every record was
  // visited. False when visit ended the walk (Refusal() empty), or the file was refused: a damaged record,
  // records mostly slack, a failed read (Refusal() the sentence naming the file, as Open's). A walk after
  // the first must find what the first found, else the file is refused as changed while it was read.
  bool Walk(const Visit& visit);

  // The open file the layout and the records were read from, handed to the caller (for a copy of exactly
  // what was read); walks after it are refused. Null when none is open.
  std::unique_ptr<ReadableFile> TakeFile() { return std::move(file_); }

  // While a walk visits a record: where its image lies in the file (its offset), for a reader that reads
  // it again later.
  uint64_t VisitedOffset() const { return visitedOffset_; }

  // After a complete first walk: the records kept, and the sentences for what was left out (slack after
  // records, records marked deleted), in the order Open gives them after those of Open().
  uint32_t RecordCount() const { return kept_; }
  std::vector<std::string> LeftOutWarnings() const;

  // The refusal of the last Open or Walk that refused the file: Open's sentence ("The database <file>
  // <cause>."), and the cause alone.
  const std::string& Refusal() const { return refusal_; }
  const std::string& Cause() const { return cause_; }
  // That refusal as a refused Open's result, with the errno value behind it when it has one (a failed
  // read; else 0).
  DatabaseResult Refused() const;

 private:
  bool Refuse(const std::string& cause);
  bool RefuseError(int error);

  CorvalinPDB* db_ = nullptr;
  std::string path_;
  std::unique_ptr<ReadableFile> file_;
  uint64_t size_ = 0;
  std::vector<uint8_t> list_;  // the record list as on file
  uint32_t listed_ = 0;
  std::vector<uint8_t> piece_;
  int walks_ = 0;  // complete walks
  uint32_t kept_ = 0, markedDeleted_ = 0, slackRecords_ = 0, firstSlack_ = 0;
  uint64_t slackBytes_ = 0;
  uint64_t visitedOffset_ = 0;
  std::string refusal_, cause_;
  int error_ = 0;
};

}  // namespace corvalin
