// One open database held wholly in memory: the file header, record 0, the popup tables of the 100
// fields, the deleted-record log and up to 64,999 data records, each kept as its packed image.
//
// Created empty, filled by Open, changed record by record and written back whole by Save. Engine
// operations report by return value (1 success, 0 failure, -1 refused) and put message texts into the
// caller's buffer. Single-threaded: every operation runs on the thread that owns the object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db_info.h"
#include "pdb_format.h"
#include "popups.h"
#include "record_io.h"

class FormPDB;

constexpr uint32_t kMaxRecords = 64999;
constexpr uint32_t kAppendIndex = 65000;  // PutRecord index meaning "append"
constexpr uint32_t kMaxDeletedEntries = 4087;

// One data record in memory.
struct RecordEntry {
  std::unique_ptr<uint8_t[]> image;  // packed image exactly as in the file
  uint8_t uniqueId[3] = {};
  uint8_t attributes = 0;  // 0x40 = dirty
  uint32_t fileOffset = 0;
  uint32_t size = 0;
};

// The visible-record table of a list window: entries 0 .. n-1 hold record positions in display order,
// entry 65,000 holds n.
struct FilterTable {
  uint32_t entries[65001] = {};
  uint32_t& Count() { return entries[65000]; }
  uint32_t Count() const { return entries[65000]; }
};

class CorvalinPDB {
 public:
  CorvalinPDB();
  // Tool builds: constructs the object and sets its file path.
  explicit CorvalinPDB(const char* path);
  ~CorvalinPDB();
  CorvalinPDB(const CorvalinPDB&) = delete;
  CorvalinPDB& operator=(const CorvalinPDB&) = delete;

  // ---- Life cycle and state ----
  void Init();
  void Clear();
  void FreeRecords();
  void FreeDeletedRecords();
  void FreeForms();
  void SetFilePath(const char* text);
  void SetLinkWindow(int windowSlot, int linkingSlot);
  void SetCategory(const char* text);
  void SetPassword(const char* text);
  int HasPassword() const;
  void GetPassword(char* buffer, size_t size) const;
  void RememberFileTime();
  int FileChangedOnDisk() const;
  const char* GetName() const { return header.name; }
  void SetName(const char* name);
  const char* GetFilePath() const { return path; }
  uint32_t GetRecordCount() const { return count; }
  int IsLoaded() const { return loaded; }
  void SetLoaded(int flag) { loaded = flag; }
  void SetModified(int flag) { modified = flag; }
  void SetQuiet(int flag) { quiet = flag; }
  const DbInfoRecord& GetInfo() const { return info; }

  // ---- Records (index 0 = PDB record 102) ----
  RecordEntry* GetRecordEntry(uint32_t i) const;
  const uint8_t* GetRecordImage(uint32_t i, uint32_t* size = nullptr) const;
  uint8_t* GetRecordCopy(uint32_t i, uint8_t* oldBuffer);  // caller frees with delete[]
  int ExpandRecord(uint32_t i, uint8_t* buffer);
  int PutRecord(uint32_t* index, const uint8_t* buffer, int resort, int stamp);
  int AddRecordEx(uint8_t* buffer, int newHeader);
  int AddRecord(uint8_t* buffer);
  int AppendRawRecord(const uint8_t* image, uint32_t size, int assign, const uint8_t* uniqueId);
  bool ReplaceRecordData(uint32_t i, const uint8_t* image, uint32_t size);
  int MarkRecordDirty(uint32_t i);
  void DeleteRecord(uint32_t i, int keepSlot);
  void CompactRecords();
  int DeleteRecordsByFilter(int mode, int tellWindow);
  // Tool builds: with useFilter 0 every record counts as passing the filter.
  int DeleteRecordsByFilter(int mode, int tellWindow, int useFilter);
  int GetRecordHeader(uint32_t i, RecordSyncHeader* header) const;
  int FindRecordByKey(const RecordKey& key) const;
  int AnyRecordEncrypted() const;
  int HasEncryptionFlag() const;
  void BuildUIDMap(UIDMap& map) const;

  // ---- Deleted-record log ----
  void LogDeletedRecord(uint32_t i);
  int FindDeletedRecord(const RecordKey& key, DeletedEntry* out) const;
  int RemoveDeletedRecord(const RecordKey& key);
  int ReadDeletedRecords(RecordIO& io);
  int WriteDeletedRecords(RecordIO& io);

  // ---- Record-header texts ----
  void RecordInfoText(uint32_t i, char* buffer, size_t size) const;
  void RecordHeaderText(uint32_t i, char* buffer, size_t size, int idForm) const;

  // ---- Record 0 ----
  int ReadDbInfo(RecordIO& io);
  bool WriteDbInfo(RecordIO& io);
  void SetDefaultLayout();

  // ---- Opening and saving ----
  int OpenPath(const char* path, int recheck);
  int OpenWithMessage(int recheck);
  int Open(char* message, size_t messageSize, int recheck);
  bool ReadFile(RecordIO& io, int withRecords);
  int ReadPopups(RecordIO& io);
  int ReadRecords(RecordIO& io);
  void ReCheckFlags(int refilter);
  int Save();
  void ComputeLayout();
  int WriteHeader(std::FILE* stream);
  int WriteRecordList(std::FILE* stream);
  int WriteRecordListEntry(std::FILE* stream, uint32_t offset, uint8_t attributes,
                           const uint8_t uniqueId[3]);
  int WriteRecords(RecordIO& io);
  bool WriteDataRecord(RecordIO& io, uint32_t i);

  // ---- Popup value tables ----
  PopupTable* GetPopupTable(int field);
  const PopupTable* GetPopupTable(int field) const;
  int PopupItemCount(int field) const;
  void PopupItemText(char* buffer, size_t size, int field, const RecordKey& key) const;
  int FindPopupItem(int field, const RecordKey& key) const;
  void PopupItemTextAt(char* buffer, size_t size, int field, int n) const;
  void GetPopupItemKey(RecordKey* key, int field, int n) const;
  int AddPopupItem(const char* text, int field);
  void SetPopupItem(const char* text, int field, int n, int stamp);
  int PopupKeyForText(int field, const char* text, RecordKey* key);
  void DeletePopupItem(int n, int field, int keepSlot);
  void CompactPopupItems(int field);
  int LogDeletedPopupItem(int n, int field);
  int FindDeletedPopupItem(int field, const RecordKey& key, DeletedEntry* out) const;
  int RemoveDeletedPopupItem(int field, const RecordKey& key);
  void MarkPopupDirty(int field);
  void FreePopup(int field);
  void FreeAllPopups();
  int ReadPopupRecord(int field, const uint8_t* bytes, uint32_t size);
  bool WritePopupRecord(int field, RecordIO& io);
  void LayoutPopupRecord(int field);

  // ---- Record images (full-size buffers) ----
  uint32_t FullRecordSize() const;

  // ---- Field values, display text and filters ----

  // ---- Sorting, searching and recalculation ----
  // Seams filled by the sort and recalculation code; see sort.cpp and recalc.cpp.
  uint32_t FindSortedPosition(uint32_t i);
  int Sort(FilterTable* table);
  int Recalculate(uint32_t from);
  int RecalculateAfterChange(uint32_t from);
  int HasCalculatedFields() const;
  void MarkFieldChanged(int field);
  int CreateFilterTable();
  int IsRecordInFilter(uint32_t i);
  void AssignUniqueIds(uint32_t i);

  // ---- Security, encryption and alarms ----

  // ---- Merge, forms, links and type change ----

  // ---- Previous format, plug-ins, views and set-for-all ----

  // ---- Members ----
  DbInfoRecord info;
  uint32_t infoOffset = 0;
  uint8_t infoUniqueId[3] = {};
  uint8_t infoAttributes = 0;
  std::vector<std::unique_ptr<RecordEntry>> records;  // profile's record slots
  RecordSyncHeader deletedLogHeader;
  std::vector<uint8_t> deletedEntries;  // 16-byte entries, newest first
  bool deletedLogPresent = false;       // deletedEntries was ever logged or read
  uint32_t deletedCount = 0;
  uint32_t deletedLogOffset = 0;
  uint8_t deletedLogAttributes = 0;
  uint8_t deletedLogUniqueId[3] = {};
  char path[1024] = {};
  PdbHeader header;
  PopupTable popups[kFieldCount];
  FormPDB* forms = nullptr;  // owned
  uint32_t count = 0;
  int32_t loaded = 0;
  int32_t modified = 0;
  int32_t windowSlot = -1;
  int32_t linkingSlot = -1;
  uint8_t changedFields[kFieldCount] = {};
  uint8_t visitedFields[kFieldCount] = {};
  UIDMap uidMap;
  int32_t quiet = 0;
  char password[40] = {};
  uint32_t fileTime = 0;
  FilterTable* filterTable = nullptr;
  std::unique_ptr<FilterTable> ownFilterTable;  // tool builds
};

// Header texts of record headers (id form / info form).
void FormatRecordInfo(const RecordSyncHeader& header, char* buffer, size_t size, int idForm);
bool ParseRecordInfoText(const char* text, RecordSyncHeader* header, int idForm);
