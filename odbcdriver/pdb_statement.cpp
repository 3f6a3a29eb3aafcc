#include "pdb_statement.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "bytes.h"
#include "codepage.h"
#include "column_names.h"
#include "connection.h"
#include "corvalin_pdb.h"
#include "save_options.h"
#include "dates.h"
#include "db_info.h"
#include "deferred_close.h"
#include "display_text.h"
#include "driver_engine.h"
#include "encryption.h"
#include "field_column_names.h"
#include "file_checks.h"
#include "file_replace.h"
#include "file_system.h"
#include "file_utils.h"
#include "given_values.h"
#include "pdb_format.h"
#include "popups.h"
#include "security.h"
#include "string_table.h"

namespace corvalin::odbc {

namespace {

// The default C type's byte size of an SQL type; texts and binary data their column size.
int32_t TransferLength(SQLSMALLINT sqlType, int32_t size) {
  switch (sqlType) {
    case SQL_INTEGER: return 4;
    case SQL_DOUBLE: return 8;
    case SQL_BIT: return 1;
    case SQL_TIMESTAMP: return 16;
    default: return size;
  }
}

// The number of characters a value of the type needs when shown.
int32_t DisplaySize(SQLSMALLINT sqlType, int32_t size) {
  switch (sqlType) {
    case SQL_INTEGER: return 11;
    case SQL_DOUBLE: return 24;
    case SQL_BIT: return 1;
    case SQL_TIMESTAMP: return 19;
    default: return size;
  }
}

// Deciphers every enciphered record that `password` opens. 1 when it is the database's password: it
// opened every enciphered record, or it passes the database's password check and opened some of them
// (the others are enciphered with another password). -1 otherwise. The database's own mark of
// enciphered records goes only when none is left.
int DecipherReadableRecords(CorvalinPDB* db, const std::string& password) {
  // Read, not changed: the save enciphers them again with the password kept (below).
  const CipherKey key(password.c_str());
  const int result = DecipherForReading(*db, key);
  if (result < 0 || (result == 1 && VerifyPassword(*db, password.c_str()) != 1)) return -1;
  return 1;
}

}  // namespace

PdbStatement::PdbStatement(CODBCConnection* connection) : SqlStatement(connection) {}

namespace {

// A database object as a statement read it, with the file it was read from kept open.
struct KeptDatabase : KeptTable {
  std::unique_ptr<CorvalinPDB> database;
  std::unique_ptr<ReadableFile> pinned;
  FileInfo pinnedFacts;
  std::string password;  // the connection's known password when it was kept
  bool savePasswordKept = false;
  bool decipheredWithoutSavePassword = false;
  std::vector<int32_t> unreadable;  // records enciphered with another password, left out
  std::vector<std::string> readWarnings;  // not yet reported
};

}  // namespace

PdbStatement::~PdbStatement() {
  // A table still as its file is waits for the connection's next statement over the same file.
  CODBCConnection* connection = Connection();
  if (!connection || !database_ || !fresh_ || !pinned_ || hold_ || database_->IsModified()) return;
  auto kept = std::make_unique<KeptDatabase>();
  kept->database = std::move(database_);
  kept->pinned = std::move(pinned_);
  kept->pinnedFacts = pinnedFacts_;
  kept->password = connection->PasswordText();
  kept->savePasswordKept = savePasswordKept_;
  kept->decipheredWithoutSavePassword = decipheredWithoutSavePassword_;
  kept->unreadable = std::move(unreadable_);
  kept->readWarnings = std::move(readWarnings_);
  connection->KeepTable(path_, std::move(kept));
}

bool PdbStatement::TakeKeptTable() {
  CODBCConnection* connection = Connection();
  if (!connection) return false;
  std::unique_ptr<KeptTable> table = connection->TakeTable(path_);
  auto* kept = dynamic_cast<KeptDatabase*>(table.get());
  // Taken only when the file is still the one it was read from and the connection knows the same
  // password (a password that opened or deciphered it then is asked for again otherwise).
  if (!kept || kept->password != connection->PasswordText()) return false;
  database_ = std::move(kept->database);
  longestTexts_.clear();
  pinned_ = std::move(kept->pinned);
  pinnedFacts_ = kept->pinnedFacts;
  savePasswordKept_ = kept->savePasswordKept;
  decipheredWithoutSavePassword_ = kept->decipheredWithoutSavePassword;
  unreadable_ = std::move(kept->unreadable);
  readWarnings_ = std::move(kept->readWarnings);
  fresh_ = StillTheFileRead();
  return fresh_;
}

std::string PdbStatement::TablePath(const std::string& defaultPath, const std::string& name) {
  std::string folder = defaultPath;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  std::string path;
  if (!name.empty() && name.front() == '/') {
    path = name;
  } else if (folder.empty()) {
    path = name;
  } else {
    path = folder + "/" + name;
  }
  const size_t slash = path.rfind('/');
  const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  if (fileName.find('.') == std::string::npos) path += ".pdb";

  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  // The file may be stored with other letter cases (Contacts.PDB), or under a name that is not UTF-8 but
  // the Windows-1252 bytes of the name asked for (caf\xE9.pdb, made on a system of that code page): the
  // first match in name order.
  const std::filesystem::path asked(path);
  const std::filesystem::path parent = asked.has_parent_path() ? asked.parent_path() : ".";
  const std::string wanted = asked.filename().string();
  std::vector<std::string> matches;
  for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (SameIgnoringAsciiCase(IsValidUtf8(entry) ? entry : Cp1252ToUtf8(entry), wanted)) matches.push_back(entry);
  }
  if (matches.empty()) return path;
  std::sort(matches.begin(), matches.end());
  return asked.has_parent_path() ? (parent / matches.front()).string() : matches.front();
}

int PdbStatement::OpenTable(const std::string& name) {
  if (path_.empty()) {
    const std::string defaultPath = Connection() ? Connection()->Attributes().Value("DefaultPath") : std::string();
    path_ = TablePath(defaultPath, TableFileName(name));  // file names are UTF-8
  }
  EnsureDriverEngine();
  if (!TakeKeptTable()) {
    database_ = std::make_unique<CorvalinPDB>(path_.c_str());
    if (ReloadDatabase(true) != 0) return -1;
  }

  std::map<std::string, int>& names = MutableColumnNames();
  names.clear();
  const std::vector<std::string> columnNames = ColumnNamesOfLayout(database_->GetInfo().fields);
  for (size_t i = 0; i < columnNames.size(); ++i) {
    if (database_->GetInfo().fields[i].type == kFieldNotUsed || columnNames[i].empty()) continue;
    names[columnNames[i]] = static_cast<int>(i + 1);
  }
  return 0;
}

int PdbStatement::ReloadDatabase(bool force) {
  if (!database_) {
    fresh_ = false;
    PostError("HY000", kMsgCannotOpenFile,
              Utf8ToCp1252(FileRefusalText("The database", path_, "could not be read")).c_str());
    return -1;
  }
  // Unforced, a file that is still the one this statement read whole and that nothing changed in memory
  // is not read again.
  if (!force && fresh_ && !database_->IsModified() && StillTheFileRead()) return 0;
  fresh_ = false;
  longestTexts_.clear();
  // A file that cannot be a database is refused before the object is touched, with the cause.
  if (const std::string refusal = DatabaseFileRefusal(path_); !refusal.empty()) {
    PostError("HY000", kMsgCannotOpenFile, Utf8ToCp1252(refusal).c_str());
    return -1;
  }
  // The file is opened before it is read and kept open: when the path names it still after the read,
  // the read was of this very file, and while it stays open its file number cannot pass to another file.
  pinned_.reset();
  std::unique_ptr<ReadableFile> pin;
  FileInfo pinFacts;
  if (EngineFiles().OpenForReading(path_, &pin) != 0 || pin->Facts(&pinFacts) != 0) pin.reset();
  const DatabaseResult opened = database_->Open(0);
  if (!opened.ok) {
    // The engine's sentence names the file and says what is wrong with it.
    PostError("HY000", kMsgCannotOpenFile, Utf8ToCp1252(opened.message).c_str());
    return -1;
  }
  // What this reading left out is said by the next execution (the file read anew replaces what an
  // earlier reading had to say).
  readWarnings_.clear();
  for (const std::string& warning : opened.warnings) readWarnings_.push_back(Utf8ToCp1252(warning));
  if (FormatVersion(database_->GetInfo()) < 3) {
    PostError("HY000", kMsgOldFileVersion);
    return -1;
  }
  FileInfo named;
  if (pin && EngineFiles().Stat(path_, &named) == 0 && named.device == pinFacts.device &&
      named.fileNumber == pinFacts.fileNumber && named.size == pinFacts.size &&
      named.modifiedNs == pinFacts.modifiedNs && database_->SeenFileTimeNs() == pinFacts.modifiedNs &&
      database_->SeenFileSize() == static_cast<int64_t>(pinFacts.size)) {
    pinned_ = std::move(pin);
    pinnedFacts_ = pinFacts;
  }
  database_->SetPassword("");

  // Opening: free, after the access password, or refused ("No Access", "View Records Only").
  CODBCConnection* connection = Connection();
  const int openLevel = OpenAccessLevel(database_->GetInfo());
  if (openLevel < 0) {
    PostError("28000", kMsgOpenRefused);
    return -1;
  }
  bool entered = false;
  char openPassword[sizeof(database_->GetInfo().accessPassword) + 1] = {};
  if (database_->OpenPassword(openPassword, sizeof openPassword) == 1) {
    const std::string known = connection ? connection->PasswordText() : std::string();
    if (known != openPassword) {
      std::string answer;
      if (!connection || !connection->AskDatabasePassword(path_, &answer) || answer != openPassword) {
        PostError("28000", kMsgIncorrectPassword);
        return -1;
      }
      connection->RememberPassword(answer);
      entered = true;
    }
  }

  // Encrypted records are deciphered in memory; the password that deciphered them enciphers them again
  // when the file is saved, so that a change never strips a database's encryption.
  savePasswordKept_ = false;
  decipheredWithoutSavePassword_ = false;
  unreadable_.clear();
  if (database_->GetInfo().passwordCheckPresent && AnyRecordEncrypted(*database_)) {
    std::string used = connection ? connection->PasswordText() : std::string();
    int deciphered = DecipherReadableRecords(database_.get(), used);
    if (deciphered < 0 && !entered) {
      std::string answer;
      if (!connection || !connection->AskDatabasePassword(path_, &answer)) {
        PostError("28000", kMsgIncorrectPassword);
        return -1;
      }
      deciphered = DecipherReadableRecords(database_.get(), answer);
      if (deciphered < 0) {
        PostError("28000", kMsgIncorrectPassword);
        return -1;
      }
      connection->RememberPassword(answer);
      used = std::move(answer);
    }
    // A password the engine cannot keep whole is not kept cut: the records it deciphered are then not
    // written at all rather than enciphered again with another key.
    savePasswordKept_ = deciphered > 0 && used.size() < CorvalinPDB::kPasswordSize;
    if (savePasswordKept_) database_->SetPassword(used.c_str());
    decipheredWithoutSavePassword_ = deciphered > 0 && !savePasswordKept_;
    // A record enciphered with another password than the rest stays as it is and out of every result.
    for (uint32_t i = 0; i < database_->GetRecordCount(); ++i) {
      if (IsRecordEncryptedAt(*database_, i)) unreadable_.push_back(static_cast<int32_t>(i));
    }
  }
  fresh_ = true;
  return 0;
}

std::vector<std::string> PdbStatement::TakeReadWarnings() {
  std::vector<std::string> taken;
  taken.swap(readWarnings_);
  return taken;
}

bool PdbStatement::StillTheFileRead() const {
  if (!pinned_) return false;
  FileInfo now;
  return EngineFiles().Stat(path_, &now) == 0 && now.device == pinnedFacts_.device &&
         now.fileNumber == pinnedFacts_.fileNumber && now.size == pinnedFacts_.size &&
         now.modifiedNs == pinnedFacts_.modifiedNs;
}

void PdbStatement::PinSavedFile(std::unique_ptr<ReadableFile> written) {
  // The file Save wrote was opened before it took the file's name and is still open, so its identity is
  // its own: when the path names it still, no later writer has replaced it.
  pinned_ = std::move(written);
  FileInfo facts;
  if (!pinned_ || pinned_->Facts(&facts) != 0) {
    pinned_.reset();
    fresh_ = false;
    return;
  }
  pinnedFacts_ = facts;
  database_->RememberFileTime(facts);
  fresh_ = StillTheFileRead();
}

int PdbStatement::HoldTableForChange() {
  if (!database_ || hold_) return 0;
  CODBCConnection* connection = Connection();
  if (connection && connection->IsReadOnly()) return 0;  // refused before anything is written
  const int error = HoldFileForChange(EngineFiles(), path_, connection ? connection->BusyTimeoutMs() : kDefaultHoldWaitMs,
                                      &hold_);
  if (error == ETIMEDOUT) {
    // Held by another writer all the while (this process's other connections hold it the same way):
    // busy, not changed.
    PostError("HY000", kMsgFileBusy, Utf8ToCp1252(path_).c_str());
    return -1;
  }
  return 0;
}

void PdbStatement::ReleaseTable() {
  // After a save the hold is on the file the save replaced: closing it frees that file's pages and
  // blocks, which is left to the driver's closer. A hold on the file the path still names is let go now.
  if (heldFileReplaced_)
    CloseLater(std::move(hold_));
  else
    hold_.reset();
  heldFileReplaced_ = false;
}

int PdbStatement::ColumnFieldType(int column) const {
  if (column == 0) return kFieldUnique;
  if (!database_ || column < 1 || column > kFieldCount) return 0;
  return database_->GetInfo().fields[column - 1].type;
}

int32_t PdbStatement::ColumnSize(int column) const {
  if (!database_ || column < 1 || column > kFieldCount) return SqlStatement::ColumnSize(column);
  if (longestTexts_.empty()) {
    longestTexts_.resize(kFieldCount);
    LongestStoredTexts(*database_, longestTexts_.data());
  }
  return ColumnSizeOfValues(database_->GetInfo().fields[column - 1], longestTexts_[column - 1]);
}

const corvalin::RecordEntry* PdbStatement::RecordEntry(int32_t record) const {
  if (!database_ || record < 0) return nullptr;
  return database_->GetRecordEntry(static_cast<uint32_t>(record));
}

int32_t PdbStatement::RecordCount() const {
  return database_ ? static_cast<int32_t>(database_->GetRecordCount()) : 0;
}

void PdbStatement::ReadField(const corvalin::RecordEntry* entry, int field, SqlValue* value) const {
  value->Clear();
  if (!database_ || !entry || !entry->image || field < 0 || field >= kFieldCount) return;
  int length = 0;
  const int offset = FieldOffsetAndLength(field, entry->image.get(), entry->size, &length);
  ReadLocatedField(entry, field, offset, length, value);
}

void PdbStatement::LocateFields(const corvalin::RecordEntry* entry, int count, int* offsets, int* lengths) const {
  for (int k = 0; k < count; ++k) {
    offsets[k] = -1;
    lengths[k] = 0;
  }
  if (!entry || !entry->image) return;
  FieldOffsetsAndLengths(entry->image.get(), entry->size, count, offsets, lengths);
}

void PdbStatement::ReadLocatedField(const corvalin::RecordEntry* entry, int field, int offset, int length,
                                    SqlValue* value) const {
  value->Clear();
  if (!database_ || !entry || !entry->image || field < 0 || field >= kFieldCount || offset < 0) return;
  const int type = database_->GetInfo().fields[field].type;
  if (type <= kFieldNotUsed || type > kFieldConditional) return;
  const uint8_t* image = entry->image.get();
  const uint8_t* data = image + offset;
  const auto size = static_cast<size_t>(length);

  auto ownedText = [value](const char* text) {
    value->Set(SQL_VARCHAR, text, static_cast<SQLLEN>(std::strlen(text)));
  };
  switch (type) {
    case kFieldText:
    case kFieldFloat:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldConditional:
      // A text without a value of its own (an entry of no bytes) is the empty text, as a stored one is.
      if (size == 0 && type != kFieldFloat) return value->SetBorrowedText(SQL_VARCHAR, "");
      if (size == 0) return;
      // A Float holds a number or nothing: its empty text (the NUL alone, as a store of no value writes
      // it) is no value, in the fetch, in WHERE and in ORDER BY alike.
      if (type == kFieldFloat && data[0] == 0) return;
      // The stored text ends in a NUL inside its slot (its length is known from here on); a damaged one
      // that does not is copied.
      if (const void* end = std::memchr(data, 0, size)) {
        value->SetBorrowed(SQL_VARCHAR, data, static_cast<SQLINTEGER>(static_cast<const uint8_t*>(end) - data));
      } else {
        value->Set(SQL_VARCHAR, data, static_cast<SQLLEN>(size));
      }
      return;
    case kFieldInteger:
    case kFieldUnique:
      if (size >= 4) *value = SqlValue::Integer(static_cast<int32_t>(DecodeLE32(data)));
      return;
    case kFieldPopup: {
      if (size < static_cast<size_t>(kRecordKeySize)) return;
      RecordKey key;
      DecodeRecordKey(&key, data);
      // The item's text in the popup table, which lives as long as the rows that read it.
      const int item = database_->Popups().FindPopupItem(field, key);
      const PopupTable* table = database_->Popups().GetPopupTable(field);
      if (table && item >= 0 && item < kMaxPopupItems && table->texts[item]) {
        value->SetBorrowedText(SQL_VARCHAR, table->texts[item].get());
        return;
      }
      char text[256] = {};
      database_->Popups().PopupItemText(text, sizeof text, field, key);  // "No Value" for a key of no item
      ownedText(text);
      return;
    }
    case kFieldCheckBox:
      if (size >= 1) *value = SqlValue::Integer(data[0] != 0 ? 1 : 0);
      return;
    case kFieldImage:
      // The slot's first byte says whether it holds an image.
      if (size > 0 && data[0] != 0) value->SetBorrowed(SQL_VARBINARY, data, static_cast<SQLINTEGER>(size));
      return;
    case kFieldDate: {
      if (size < 4) return;
      // The calendar date of the stored day number (whole years, not the packed form that ends in 2031).
      int month = 0, day = 0, year = 0;
      DateFromField(data, &month, &day, &year);
      if (year == 1904 && month == 1 && day == 1) return;  // the empty date (day 0); other days of 1904 are dates
      SQL_TIMESTAMP_STRUCT stamp{};
      stamp.year = static_cast<SQLSMALLINT>(year);
      stamp.month = static_cast<SQLUSMALLINT>(month);
      stamp.day = static_cast<SQLUSMALLINT>(day);
      value->Set(SQL_TIMESTAMP, &stamp, sizeof stamp);
      return;
    }
    case kFieldTime: {
      if (size < 4 || data[2] == 255) return;  // hour 255: no time
      SQL_TIMESTAMP_STRUCT stamp{};
      stamp.year = 1899;
      stamp.month = 12;
      stamp.day = 30;
      stamp.hour = data[2];
      stamp.minute = data[1];
      stamp.second = data[0];
      value->Set(SQL_TIMESTAMP, &stamp, sizeof stamp);
      return;
    }
    case kFieldLink:
    case kFieldLinked: {
      // "number, id, created, serial": the record's own header for a Link, the stored key for a Linked.
      char text[128] = {};
      FormatFieldValue(*database_, image, field, text, sizeof text, 1, 0, entry->size);
      ownedText(text);
      return;
    }
    case kFieldCalculated: {
      char text[256] = {};
      FormatCalculatedText(*database_, field, text, sizeof text, image, entry->size);
      // Not yet calculated (a record the driver wrote, which the desktop calculates when it next opens
      // the file): no value, as an empty Float, never a text that no number type reads.
      if (text[0] == '\0') return;
      ownedText(text);
      return;
    }
    default:
      return;  // headings and relationships hold no value
  }
}

int PdbStatement::SaveIfModified() {
  // ApplyChanges saves (and reports a failed save) itself; this only covers a database changed in
  // memory by anything else.
  if (database_ && database_->IsModified()) {
    fresh_ = false;
    if (const DatabaseResult saved = database_->Save(); !saved.ok) {
      PostError("HY000", kMsgSaveFailed, Utf8ToCp1252(path_).c_str(), Utf8ToCp1252(saved.cause).c_str());
      return -1;
    }
  }
  return 0;
}

int PdbStatement::CheckWriteAccess(int operation, const char* verb) {
  const int level = AccessLevelOf(database_->GetInfo(), operation);
  if (level == kAccessFull) return 0;
  if (level == kAccessPasswordRequired) {
    // The rule of opening: the connection's known password, else the prompt's answer.
    const std::string password(database_->GetInfo().accessPassword,
                               strnlen(database_->GetInfo().accessPassword, sizeof database_->GetInfo().accessPassword));
    CODBCConnection* connection = Connection();
    if (connection && connection->PasswordText() == password) return 0;
    std::string answer;
    if (connection && connection->AskDatabasePassword(path_, &answer) && answer == password) {
      connection->RememberPassword(answer);
      return 0;
    }
    PostError("28000", kMsgIncorrectPassword);
    return -1;
  }
  PostError("42000", kMsgAccessRefused, verb);
  return -1;
}

namespace {

constexpr uint32_t kUniqueNumberBase = 100000000;
constexpr size_t kMaxNumberText = 14;
constexpr size_t kImageSlot = 2001;

void PutEntry(std::vector<uint8_t>* body, const void* data, size_t length) {
  body->push_back(static_cast<uint8_t>(length & 0xFF));
  body->push_back(static_cast<uint8_t>((length >> 8) & 0xFF));
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (length > 0) body->insert(body->end(), bytes, bytes + length);
}

void PutText(std::vector<uint8_t>* body, std::string_view text, size_t maxCharacters) {
  std::string stored(text.substr(0, std::min(text.size(), maxCharacters)));
  // A text ends at its first NUL in the record.
  stored.resize(std::strlen(stored.c_str()));
  PutEntry(body, stored.c_str(), stored.size() + 1);
}

// The number before the first comma of a Link or Linked text; 0 without a comma or digits.
uint32_t LeadingNumber(std::string_view text, size_t* comma) {
  *comma = text.find(',');
  if (*comma == std::string_view::npos) return 0;
  uint64_t n = 0;
  size_t k = 0;
  while (k < *comma && text[k] == ' ') ++k;
  for (; k < *comma && text[k] >= '0' && text[k] <= '9'; ++k) {
    n = n * 10 + static_cast<uint64_t>(text[k] - '0');
    if (n > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(n);
}

// The Unique and Link numbering of a new value: 0 or none takes the next counter number; a given number
// is kept and moves the counter past it.
uint32_t CountedNumber(uint32_t given, uint32_t* counter) {
  uint32_t& c = *counter;
  if (given == 0) return kUniqueNumberBase + c++;
  if (given > c) {
    if (given <= kUniqueNumberBase) {
      c = given + 1;
    } else if (static_cast<uint64_t>(given) >= static_cast<uint64_t>(c) + kUniqueNumberBase) {
      c = given - (kUniqueNumberBase - 1);
    }
  } else if (given == c) {
    c = c + 1;
  }
  return given;
}

}  // namespace

namespace {

void PutImageValue(std::vector<uint8_t>* body, const SqlValue& value) {
  std::vector<uint8_t> slot(kImageSlot, 0);
  if (!value.IsNull() && value.ByteLength() == kImageSlot) {
    std::memcpy(slot.data(), value.Bytes(), kImageSlot);
    slot[0] = 1;
  }
  PutEntry(body, slot.data(), slot.size());
}

// A Linked value from its text "<link number>, <header id text>".
void PutLinkedValue(std::vector<uint8_t>* body, const SqlValue& value) {
  uint8_t stored[4 + kSyncHeaderSize] = {};
  if (!value.IsNull()) {
    const std::string text(value.TextView());
    size_t comma = 0;
    EncodeLE32(stored, LeadingNumber(text, &comma));
    RecordSyncHeader header;
    if (comma != std::string::npos && comma + 2 <= text.size()) {
      if (!ParseRecordInfoText(text.c_str() + comma + 2, &header, 1)) header = RecordSyncHeader();
    }
    EncodeRecordSyncHeader(header, stored + 4);
  }
  PutEntry(body, stored, 25);
}

// Headings, relationships, conditional and external fields store no value of their own: an empty pair.
void PutNoValue(std::vector<uint8_t>* body) {
  const uint8_t two[2] = {0, 0};
  PutEntry(body, two, 2);
}

}  // namespace

int PdbStatement::WriteRecord(const ResultRow& row, int kind, const std::vector<int>& columnOfField,
                              std::vector<uint8_t>* body) {
  body->clear();
  const DbInfoRecord& info = database_->GetInfo();
  const corvalin::RecordEntry* entry = kind == kStatementUpdate ? row.recordEntry : nullptr;
  const int rowIndex = static_cast<int>(&row - Rows().data());
  for (int field = 0; field < kFieldCount; ++field) {
    if (info.fields[field].type == kFieldNotUsed) {
      PutEntry(body, nullptr, 0);
      continue;
    }
    const int column = columnOfField[static_cast<size_t>(field)];
    if (column < 0 && entry && entry->image) {
      // A field the statement does not name keeps its stored bytes.
      int length = 0;
      const int offset = FieldOffsetAndLength(field, entry->image.get(), entry->size, &length);
      if (offset < 0) length = 0;
      PutEntry(body, offset < 0 ? nullptr : entry->image.get() + offset, static_cast<size_t>(length));
      continue;
    }
    // INSERT without the field: the field's empty value, made from a NULL value.
    SqlValue value;
    if (column >= 0) {
      const SqlValue* given = ValueAt(rowIndex, column);
      if (given) value = *given;
    }
    if (PutFieldValue(field, value, body) != 0) return -1;
  }
  return 0;
}

int PdbStatement::PutFieldValue(int field, SqlValue value, std::vector<uint8_t>* body) {
  const FieldDefinition& definition = database_->GetInfo().fields[field];
  const int type = definition.type;
  const FieldTypeInfo* typeInfo = FieldTypeInfoOf(type);
  const SQLSMALLINT target = typeInfo ? typeInfo->sqlType : 0;
  if (value.UnstorableCharacter() != 0 && !value.IsNull()) {
    // Never stored as something else without a word: the whole statement is refused.
    PostError("22018", kMsgUnstorableCharacter, FieldName(field).c_str(),
              CodePointName(value.UnstorableCharacter()).c_str());
    return -1;
  }
  if (TypeClassOf(value.Type()) == kClassCharacter && !value.IsNull()) {
    // A NUL ends a stored text: a text holding one is refused for that cause, never cut at it.
    const std::string_view text = value.TextView();
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
      PostError("22018", kMsgFieldNulCharacter, FieldName(field).c_str(), static_cast<int>(nul + 1));
      return -1;
    }
  }
  // A date or time that does not exist is named as it was given.
  const SqlValue given = type == kFieldDate || type == kFieldTime ? value : SqlValue();
  const bool valueless = type == kFieldHeading || type == kFieldRelationship || type == kFieldConditional ||
                         type == kFieldExternal;
  if (!value.IsNull() && target != 0 && !valueless && ReadGivenValue(field, type, &value, GivenUse::kStore) != 0)
    return -1;
  switch (type) {
    case kFieldText:
    case kFieldDbPopup:
    case kFieldNote:
    case kFieldFloat:
    case kFieldInteger:
    case kFieldCheckBox:
      // The engine's one rule of a given value's stored form, as every other program stores it.
      return PutStoredValue(field, value, body);
    case kFieldCalculated:
      return PutNumberText(field, value, body);
    case kFieldConditional:
    case kFieldHeading:
    case kFieldRelationship:
    case kFieldExternal:
      PutNoValue(body);
      return 0;
    case kFieldPopup:
      return PutPopupValue(field, value, body);
    case kFieldUnique:
    case kFieldLink:
      return PutCountedValue(field, value, body);
    case kFieldImage:
      PutImageValue(body, value);
      return 0;
    case kFieldDate:
      return PutDateValue(field, value, given, body);
    case kFieldTime:
      return PutTimeValue(field, value, given, body);
    case kFieldLinked:
      PutLinkedValue(body, value);
      return 0;
    default:
      PutEntry(body, nullptr, 0);
      return 0;
  }
}

int PdbStatement::PutStoredValue(int field, const SqlValue& value, std::vector<uint8_t>* body) {
  // The value as the field's reader left it: a number field's a double or an integer, a text field's a text.
  GivenValue given;
  std::string text;
  if (!value.IsNull()) {
    switch (TypeClassOf(value.Type())) {
      case kClassFloating: given = GivenValue::Number(value.DoubleData()); break;
      case kClassInteger: given = GivenValue::Whole(value.IntegerData()); break;
      default:
        text = std::string(value.TextView());
        given = GivenValue::Text(text);
        break;
    }
  }
  const DbInfoRecord& info = database_->GetInfo();
  const StoredForm form = StoredFormOf(info, field, given, UserDecimalSeparator());
  switch (form.refusal) {
    case ValueRefusal::kNone:
      break;
    case ValueRefusal::kTooLongToEncrypt:
      // A value of a field marked encrypted must still fit once enciphered, or the save would have to
      // leave the record plain.
      PostError("22001", kMsgTooLongToEncrypt, FieldName(field).c_str());
      return -1;
    case ValueRefusal::kOutOfRange:
      if (info.fields[field].type == kFieldFloat) {
        PostError("22003", kMsgNumberTooLong, FieldName(field).c_str());
      } else {
        PostError("22003", kMsgFieldOutOfRange, FieldName(field).c_str(), ValueTextForMessage(value).c_str());
      }
      return -1;
    case ValueRefusal::kNotWhole:
      PostError("22001", kMsgFieldNotWhole, FieldName(field).c_str(), ValueTextForMessage(value).c_str());
      return -1;
    case ValueRefusal::kNotANumber:
      PostError("22018", kMsgFieldNotANumber, FieldName(field).c_str(), ValueTextForMessage(value).c_str());
      return -1;
    case ValueRefusal::kNulCharacter:
      PostError("22018", kMsgFieldNulCharacter, FieldName(field).c_str(), static_cast<int>(form.nulAt));
      return -1;
    case ValueRefusal::kWrongKind:
    case ValueRefusal::kNoSuchDate:
    case ValueRefusal::kDateNotKept:
    case ValueRefusal::kOtherType:
      // (The first three are the refusals of dates, times and other typed slots, which these fields do
      // not take: a value never reaches one of them here; refused, it is never stored as another.)
      PostError("07006", kMsgValueNotConvertible, FieldName(field).c_str());
      return -1;
  }
  // Cut to what the field holds, and said so when the statement is done.
  if (form.cut) {
    ++textsCut_;
    if (std::find(cutFields_.begin(), cutFields_.end(), field) == cutFields_.end()) cutFields_.push_back(field);
  }
  switch (info.fields[field].type) {
    case kFieldInteger: {
      uint8_t four[4];
      EncodeLE32(four, static_cast<uint32_t>(form.whole));
      PutEntry(body, four, 4);
      return 0;
    }
    case kFieldCheckBox: {
      const uint8_t one = form.whole != 0 ? 1 : 0;
      PutEntry(body, &one, 1);
      return 0;
    }
    default:
      PutEntry(body, form.text.c_str(), form.text.size() + 1);
      return 0;
  }
}

int PdbStatement::PutNumberText(int field, const SqlValue& value, std::vector<uint8_t>* body) {
  // A Calculated field's text is made again by the recalculation: what a statement gives it is kept as
  // a text of at most 14 characters.
  std::string text;
  if (!value.IsNull()) {
    SqlValue asText = value;
    if (asText.Convert(SQL_VARCHAR) != 0) {
      PostError("07006", kMsgValueNotConvertible, FieldName(field).c_str());
      return -1;
    }
    text = std::string(asText.TextView());
  }
  if (text.size() > kMaxNumberText) {
    PostError("22003", kMsgNumberTooLong, FieldName(field).c_str());
    return -1;
  }
  PutText(body, text, kMaxNumberText);
  return 0;
}

int PdbStatement::PutPopupValue(int field, const SqlValue& value, std::vector<uint8_t>* body) {
  uint8_t keyBytes[kRecordKeySize] = {};
  const std::string text = value.IsNull() ? std::string() : std::string(value.TextView());
  if (!text.empty() && text != "No Value") {
    RecordKey key;
    const int item = database_->Popups().FindOrAddPopupItem(field, text.c_str(), &key);
    char stored[256] = {};
    database_->Popups().PopupItemTextAt(stored, sizeof stored, field, item);
    if (text != stored) {
      PostError("HY000", kMsgPopupFull, FieldName(field).c_str());
      return -1;
    }
    EncodeRecordKey(key, keyBytes);
  }
  PutEntry(body, keyBytes, kRecordKeySize);
  return 0;
}

int PdbStatement::PutCountedValue(int field, const SqlValue& value, std::vector<uint8_t>* body) {
  uint32_t given = 0;
  if (!value.IsNull()) {
    if (database_->GetInfo().fields[field].type == kFieldUnique) {
      // A Unique number counts from 0: a negative one is none it can hold.
      if (value.IntegerData() < 0) {
        PostError("22003", kMsgFieldOutOfRange, FieldName(field).c_str(), ValueTextForMessage(value).c_str());
        return -1;
      }
      given = static_cast<uint32_t>(value.IntegerData());
    } else {
      size_t comma = 0;
      given = LeadingNumber(value.TextView(), &comma);
    }
  }
  uint8_t four[4];
  uint32_t counter = database_->GetInfo().nextUniqueValue;
  // A number handed out is one a field reads back as itself: none past 2,147,483,647 (it would read as a
  // negative number, which the field refuses).
  if (given == 0 && static_cast<uint64_t>(kUniqueNumberBase) + counter > static_cast<uint64_t>(INT32_MAX)) {
    PostError("22003", kMsgNoUniqueNumberLeft, FieldName(field).c_str());
    return -1;
  }
  EncodeLE32(four, CountedNumber(given, &counter));
  database_->Layout().SetNextUniqueValue(counter);
  PutEntry(body, four, 4);
  return 0;
}

int PdbStatement::PutDateValue(int field, const SqlValue& value, const SqlValue& given, std::vector<uint8_t>* body) {
  uint8_t four[4] = {};
  if (!value.IsNull()) {
    const SQL_TIMESTAMP_STRUCT& t = value.TimestampData();
    if (!IsCalendarDate(t.year, t.month, t.day) || !IsClockTime(t.hour, t.minute, t.second)) {
      PostError("22007", kMsgFieldNoSuchDate, FieldName(field).c_str(), ValueTextForMessage(given).c_str());
      return -1;
    }
    // The engine's rule of a date: the years it keeps, and no date the stored day number would read back
    // as none (1904-01-01) or as another date (31 December of a year before 1904 divisible by 4).
    const StoredForm form = StoredFormOf(database_->GetInfo(), field, GivenValue::Date(t.year, t.month, t.day));
    if (form.refusal == ValueRefusal::kNoSuchDate) {
      PostError("22007", kMsgFieldNoSuchDate, FieldName(field).c_str(), ValueTextForMessage(given).c_str());
      return -1;
    }
    if (form.refusal == ValueRefusal::kOutOfRange) {
      PostError("22008", kMsgDateOutOfRange, FieldName(field).c_str());
      return -1;
    }
    if (form.refusal == ValueRefusal::kDateNotKept && t.year == 1904) {
      PostError("22008", kMsgFieldEmptyDate, FieldName(field).c_str());
      return -1;
    }
    if (form.Refused()) {
      PostError("22008", kMsgParameterOfField, FieldName(field).c_str(), form.message.c_str());
      return -1;
    }
    if (t.hour != 0 || t.minute != 0 || t.second != 0 || t.fraction != 0) NoteMomentCut(field);
    std::memcpy(four, form.bytes.data(), 4);
  }
  PutEntry(body, four, 4);
  return 0;
}

int PdbStatement::PutTimeValue(int field, const SqlValue& value, const SqlValue& given, std::vector<uint8_t>* body) {
  uint8_t four[4] = {0, 0, 255, 0};
  if (!value.IsNull()) {
    const SQL_TIMESTAMP_STRUCT& t = value.TimestampData();
    if (!IsClockTime(t.hour, t.minute, t.second) || !IsCalendarDate(t.year, t.month, t.day)) {
      PostError("22007", kMsgFieldNoSuchDate, FieldName(field).c_str(), ValueTextForMessage(given).c_str());
      return -1;
    }
    const StoredForm form = StoredFormOf(database_->GetInfo(), field, GivenValue::Time(t.hour, t.minute, t.second));
    if (form.Refused()) {
      PostError("22007", kMsgFieldNoSuchDate, FieldName(field).c_str(), ValueTextForMessage(given).c_str());
      return -1;
    }
    if (t.fraction != 0) NoteMomentCut(field);
    std::memcpy(four, form.bytes.data(), 4);
  }
  PutEntry(body, four, 4);
  return 0;
}

void PdbStatement::NoteMomentCut(int field) {
  ++momentsCut_;
  if (std::find(momentCutFields_.begin(), momentCutFields_.end(), field) == momentCutFields_.end())
    momentCutFields_.push_back(field);
}

int PdbStatement::ApplyChanges() {
  const int kind = Kind();
  if (!SavingDeferred()) {
    cutFields_.clear();
    momentCutFields_.clear();
  }
  const size_t cutBefore = textsCut_;
  const size_t momentsCutBefore = momentsCut_;
  if (kind == kStatementSelect) return 0;
  auto refuse = [this] {
    fresh_ = false;  // whatever changed in memory is read again from the file
    return -1;
  };
  if (!database_) return refuse();
  CODBCConnection* connection = Connection();
  if (connection && connection->IsReadOnly()) {
    PostError("42000", kMsgReadOnlyConnection);
    return refuse();
  }
  const int operation = kind == kStatementInsert ? kOpAddRecords : kind == kStatementUpdate ? kOpEditRecords : kOpDeleteRecords;
  const char* verb = kind == kStatementInsert ? "adding" : kind == kStatementUpdate ? "editing" : "deleting";
  if (CheckWriteAccess(operation, verb) != 0) return refuse();

  std::vector<ResultRow>& rows = Rows();
  if (rows.empty()) return 0;
  if (kind == kStatementInsert && database_->GetRecordCount() >= kMaxRecords) {
    PostError("HY000", kMsgTooManyRecords);
    return refuse();
  }

  // Every row's body is made and checked before the first record changes.
  std::vector<std::vector<uint8_t>> bodies;
  if (kind != kStatementDelete) {
    std::vector<int> columnOfField(kFieldCount, -1);
    for (int c = 1; c < ColumnEntries(); ++c) {
      const int number = Columns()[c].columnNumber;
      if (number >= 1 && number <= kFieldCount) columnOfField[static_cast<size_t>(number - 1)] = c;
    }
    bodies.resize(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      if (kind == kStatementUpdate &&
          (IsRecordEncryptedAt(*database_, static_cast<uint32_t>(rows[r].bookmark)) ||
           (decipheredWithoutSavePassword_ && HasEncryptedFields(*database_)))) {
        PostError("HY000", kMsgRecordEncrypted, rows[r].bookmark);
        return refuse();
      }
      if (WriteRecord(rows[r], kind, columnOfField, &bodies[r]) != 0) return refuse();
    }
  }
  // A new record's Unique fields take the counter's next numbers as it is appended: each one a field
  // reads back as itself (none past 2,147,483,647).
  if (kind == kStatementInsert) {
    const DbInfoRecord& info = database_->GetInfo();
    uint64_t needed = 0;
    int first = -1;
    for (int j = 0; j < kFieldCount; ++j)
      if (info.fields[j].type == kFieldUnique) {
        needed += rows.size();
        if (first < 0) first = j;
      }
    if (needed > 0 && uint64_t{kUniqueNumberBase} + info.nextUniqueValue + needed - 1 > uint64_t{INT32_MAX}) {
      PostError("22003", kMsgNoUniqueNumberLeft, FieldName(first).c_str());
      return refuse();
    }
  }

  if (kind == kStatementDelete) {
    // Highest index first, so that closing each gap keeps the lower indexes valid.
    std::vector<int32_t> indexes;
    indexes.reserve(rows.size());
    for (const ResultRow& row : rows) indexes.push_back(row.bookmark);
    std::sort(indexes.begin(), indexes.end(), std::greater<int32_t>());
    for (int32_t index : indexes) database_->DeleteRecord(static_cast<uint32_t>(index), 0);
    for (ResultRow& row : rows) {
      ReleaseRowCache(&row);
      row.recordEntry = nullptr;
      row.statementKind = 0;
    }
  } else {
    for (size_t r = rows.size(); r-- > 0;) {
      ResultRow& row = rows[r];
      const std::vector<uint8_t>& body = bodies[r];
      if (kind == kStatementUpdate) {
        if (!database_->ReplaceRecordValues(static_cast<uint32_t>(row.bookmark), body.data(),
                                            static_cast<uint32_t>(body.size()))) {
          PostError("HY001", kMsgOutOfMemory);
          return refuse();
        }
        // Changed now, as every other writer marks a change (the database is marked modified with it):
        // the merge and the sync let the newer modification stamp win.
        database_->MarkRecordDirtyEx(static_cast<uint32_t>(row.bookmark), true);
        ReleaseRowCache(&row);
      } else {
        const int index = database_->AppendRecordValues(body.data(), static_cast<uint32_t>(body.size()));
        if (index < 0) {
          PostError("HY001", kMsgOutOfMemory);
          return refuse();
        }
        row.bookmark = index;
        row.recordEntry = database_->GetRecordEntry(static_cast<uint32_t>(index));
        database_->MarkRecordDirty(static_cast<uint32_t>(index));
      }
      row.statementKind = 0;
    }
  }

  // The driver does not calculate: a record it wrote has its Calculated fields empty (read as no value)
  // or as they were, and the desktop calculates every record when it next opens the file.
  if (kind != kStatementDelete) {
    const DbInfoRecord& info = database_->GetInfo();
    for (int field = 0; field < kFieldCount; ++field) {
      if (info.fields[field].type != kFieldCalculated) continue;
      database_->RequestFullRecalculation();
      break;
    }
  }
  fresh_ = false;
  // Rows of an array are saved together once all are applied.
  if (SavingDeferred()) return textsCut_ > cutBefore || momentsCut_ > momentsCutBefore ? 1 : 0;
  return SaveChanges();
}

int PdbStatement::SaveChanges() {
  fresh_ = false;
  // The last writer does not win: a file another program changed since this execution read it stays.
  // Under the hold nothing that holds it too can change it; this catches a writer that does not ask.
  if (!StillTheFileRead()) {
    PostError("HY000", kMsgFileChanged, Utf8ToCp1252(path_).c_str());
    return -1;
  }
  if (!database_->IsModified()) return 0;
  SaveOptions keep;
  keep.keepSavedFile = true;
  SaveResult saved = database_->Save(keep);
  if (!saved) {
    // The file and the cause the engine's result carries (the system's words for the error).
    PostError("HY000", kMsgSaveFailed, Utf8ToCp1252(path_).c_str(), Utf8ToCp1252(saved.cause).c_str());
    return -1;
  }
  heldFileReplaced_ = hold_ != nullptr;
  // Saved, the file is what the object holds, unless saving enciphered records in memory: then the next
  // execution reads it again.
  if (!savePasswordKept_) PinSavedFile(std::move(saved.savedFile));
  // Every text cut to its field is named (01004, one per field).
  for (int field : cutFields_)
    PostError("01004", kMsgTextCut, FieldName(field).c_str(),
              static_cast<int>(ColumnSizeOfField(database_->GetInfo().fields[field])));
  // Every Date or Time field given more than it keeps likewise (01S07, one per field).
  for (int field : momentCutFields_) {
    const bool date = database_->GetInfo().fields[field].type == kFieldDate;
    PostError("01S07", kMsgFieldKeepsLess, FieldName(field).c_str(),
              date ? "dates without a time of day" : "times to the second");
  }
  const int cut = cutFields_.empty() && momentCutFields_.empty() ? 0 : 1;
  cutFields_.clear();
  momentCutFields_.clear();
  return cut;
}

SQLRETURN PdbStatement::ColumnAttribute(SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                                        SQLSMALLINT textBufferLength, SQLSMALLINT* textLength,
                                        SQLLEN* number) {
  auto setNumber = [number](SQLLEN value) {
    if (number) *number = value;
    return SQL_SUCCESS;
  };
  auto giveText = [&](const std::string& value) {
    return ReturnClientString(value, text, textBufferLength, textLength, true);
  };
  switch (type) {
    case SQL_COLUMN_COUNT:
      return setNumber(ClientColumns());
    case SQL_COLUMN_TABLE_NAME:
      return ReturnUtf8ClientString(path_, text, textBufferLength, textLength, true);  // as the file system spells it
    case SQL_COLUMN_OWNER_NAME:
    case SQL_COLUMN_QUALIFIER_NAME:
      return giveText("");
    default:
      break;
  }
  if (column > ClientColumns()) return PostError("07009", kMsgColumnOutOfRange);
  const ResultColumn& c = Columns()[column];
  const bool bookmark = column == 0;
  switch (type) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
      return giveText(c.name);
    case SQL_COLUMN_TYPE:
      return setNumber(DescribedType(c));
    case SQL_COLUMN_LENGTH:
      return setNumber(bookmark ? c.columnSize : TransferLength(c.sqlType, c.columnSize));
    case SQL_COLUMN_DISPLAY_SIZE:
      return setNumber(bookmark ? c.columnSize : DisplaySize(c.sqlType, c.columnSize));
    case SQL_COLUMN_PRECISION:
      return setNumber(bookmark ? 0 : c.columnSize);
    case SQL_COLUMN_SCALE:
    case SQL_COLUMN_UNSIGNED:
      return setNumber(0);
    case SQL_COLUMN_NULLABLE:
      return setNumber(c.nullable);
    case SQL_COLUMN_MONEY:
      return giveText("n");
    case SQL_COLUMN_UPDATABLE:
      return setNumber(column > 0 ? 1 : 0);
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_SEARCHABLE:
      return SQL_SUCCESS;
    case SQL_COLUMN_CASE_SENSITIVE:
      return setNumber(1);
    case SQL_COLUMN_TYPE_NAME: {
      if (c.columnNumber == 0) return giveText("");
      const FieldTypeInfo* info = FieldTypeInfoOf(ColumnFieldType(c.columnNumber));
      return giveText(info ? info->typeName : "");
    }
    default:
      return PostError("HYC00", kMsgNotImplemented);
  }
}

}  // namespace corvalin::odbc
