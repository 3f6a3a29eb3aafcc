// The handheld program's state, settings, database slots, opening, closing and saving.
#include "handheld_app.h"

#include <cstring>
#include <filesystem>
#include <utility>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "db_info.h"
#include "encryption.h"
#include "file_checks.h"
#include "file_replace.h"
#include "file_system.h"
#include "file_utils.h"
#include "filters.h"
#include "handheld_dialogs.h"
#include "old_format.h"
#include "pdb_file.h"
#include "safer.h"
#include "security.h"
#include "slot_databases.h"

namespace corvalin::handheld {

// ---- The record in work ----

void PrepareRecordInWork(AppState& state, CorvalinPDB& db) {
  uint8_t* buffer = state.RecordBuffer.empty() ? nullptr : state.RecordBuffer.data();
  for (int j = 0; j < kFieldCount; ++j) db.ClearFieldChanged(j);
  db.CopyRecordBetweenLayouts(state.EditingNewRecord, &db, buffer, WindowLinkFilter(db), 1,
                              static_cast<uint32_t>(state.CurrentRecord), state.CurrentSlot);
  // Values the preparation computes (calculations, a date of the last change) are not the user's change;
  // a pick the user made in another database is.
  state.RecordTookPick = 0;
  for (int j = 0; j < kFieldCount; ++j) {
    const int type = db.GetInfo().fields[j].type;
    if (db.IsFieldChanged(j) && (type == kFieldDbPopup || type == kFieldLinked)) state.RecordTookPick = 1;
  }
  state.RecordAsShown = state.RecordBuffer;
}

bool RecordInWorkChanged(const AppState& state) {
  return state.EditingNewRecord || state.RecordTookPick || state.RecordAsShown != state.RecordBuffer;
}

void NoteRecordInWorkStored(AppState& state) {
  state.RecordAsShown = state.RecordBuffer;
  state.RecordTookPick = 0;
}

// ---- HandheldHost ----

void HandheldHost::ShowMessage(const char* caption, const char* text, MessageIcon icon) {
  app_.Services().ShowMessage(FromCp1252(caption ? caption : ""), FromCp1252(text ? text : ""), icon);
}

bool HandheldHost::AskYesNo(const char* caption, const char* text) {
  return app_.Services().AskYesNo(FromCp1252(caption ? caption : ""), FromCp1252(text ? text : ""),
                                  MessageIcon::Question);
}

bool HandheldHost::PromptPassword(int mode, char* out, size_t outSize) {
  if (out && outSize) out[0] = '\0';
  // The engine's access prompts show the access label, its encryption prompts the encryption label.
  const int promptMode = mode == 0 || mode == 1 ? 3 : 0;
  if (app_.AskPassword(nullptr, "", true, promptMode) != 1) return false;
  if (out && outSize) std::snprintf(out, outSize, "%s", app_.State().EnteredPassword);
  return true;
}

void HandheldHost::GetLocaleFormats(LocaleFormats& formats) { formats = locale_; }

void HandheldHost::RecordAlarmScheduled(CorvalinPDB* db, uint32_t t, uint32_t record, uint8_t* buffer) {
  if (db) app_.Alarms().ScheduleRecordAlarm(*db, t, record, buffer);
}

// ---- HandheldApp ----

HandheldApp::HandheldApp(HandheldServices& services, DeviceFolders folders, RegistryStore registry)
    : services_(services),
      folders_(std::move(folders)),
      settingsStore_(registry),
      host_(*this),
      alarms_(registry, (std::filesystem::path(folders_.Root()) / "Windows" / "Notifications.txt").string(),
              (std::filesystem::path(folders_.Root()) / "Windows" / "Calendar.txt").string()),
      savedContext_(Engine()) {
  host_.SetStore(registry);
  slot0_ = std::make_unique<CorvalinPDB>();
  state_.DatabaseSlots[0] = slot0_.get();
  for (auto& table : state_.SlotFilterTables) table = std::make_unique<FilterTable>();
  for (int k = 0; k < AppState::kSlots; ++k) state_.SlotWindows[k] = WindowBinding{&state_.Links, k, k - 1};
  state_.RecordTextBuffer.reserve(2001);
  provider_ = std::make_unique<SlotDatabaseProvider>(state_);
}

HandheldApp::~HandheldApp() {
  if (&CurrentDatabaseProvider() == provider_.get()) SetDatabaseProvider(nullptr);
  provider_.reset();
  for (int k = AppState::kSlots - 1; k > 0; --k) {
    CorvalinPDB* db = state_.DatabaseSlots[k];
    bool below = false;
    for (int j = 0; j < k; ++j) below |= state_.DatabaseSlots[j] == db;
    if (db && !below) delete db;
    state_.DatabaseSlots[k] = nullptr;
  }
  for (CorvalinPDB* db : state_.DatabaseSlots)
    if (db) db->BindFilterTable(nullptr);
  SetPersonalFolder("");
  SetEngineHost(savedContext_.host == &host_ ? nullptr : savedContext_.host);
  SetEngineClock(savedContext_.clock == &clock_ ? nullptr : savedContext_.clock);
  SetEngineProfile(savedContext_.profile);
  Engine().settings = savedContext_.settings;
}

void HandheldApp::InitEngineSettings() {
  SetEngineProfile(HandheldProfile());
  host_.SetLocale(DeviceLocaleFormats(folders_.Root(), &localeProblem_));
  SetEngineHost(&host_);
  SetEngineClock(&clock_);
  SetDatabaseProvider(provider_.get());
  EngineSettings settings;
  // Both date orders of the parser are 0; the decimal mark is the locale's.
  settings.dateFormat = 0;
  settings.decimalComma = DecimalSeparatorFromLocale() != 0;
  Engine().settings = settings;
  SetPersonalFolder(folders_.MyDocuments());
  state_.CurrentDatabaseName = "Default";
  state_.CategoryFilter = "All";
  state_.CurrentSlot = 0;
  for (auto& entry : state_.SlotReturnStack) entry = SlotReturnEntry();
  state_.Links.Reset();
  std::memset(state_.SlotEncryptionPasswords, 0, sizeof state_.SlotEncryptionPasswords);
  BindFilterTable(0);
}

void HandheldApp::BindFilterTable(int slot) {
  CorvalinPDB* db = state_.DatabaseSlots[slot];
  if (!db) return;
  db->BindFilterTable(state_.SlotFilterTables[slot].get());
  db->BindWindow(&state_.SlotWindows[slot]);
}

int HandheldApp::RunModalDialog(TimerTarget* parent, HandheldDialog& dialog, bool direct) {
  const bool touchTimer = !direct && parent && state_.settings.autoCloseOn;
  if (touchTimer) services_.StopTimer(parent, 10);
  const int result = RunDialog(dialog);
  if (touchTimer) services_.StartTimer(parent, 10, state_.settings.autoClosePeriod);
  return result;
}

int HandheldApp::RunDialog(HandheldDialog& dialog) {
  ++dialogDepth_;
  const int result = services_.RunDialog(dialog);
  --dialogDepth_;
  services_.StopAllTimers(&dialog);
  return result;
}

void HandheldApp::RestartInactivityTimer(TimerTarget* dialog) {
  if (state_.settings.autoCloseOn) services_.StartTimer(dialog, 10, state_.settings.autoClosePeriod);
}

int HandheldApp::AskPassword(TimerTarget*, const std::string& expected, bool noCheck, int mode) {
  state_.PasswordNoCheck = noCheck ? 1 : 0;
  state_.PasswordPromptMode = static_cast<uint32_t>(mode);
  PasswordDialog dialog(*this);
  if (RunDialog(dialog) != 1) return -1;
  if (noCheck || expected == state_.EnteredPassword) return 1;
  Message("Error", "Invalid Password", MessageIcon::Warning);
  return 0;
}

void HandheldApp::LoadSettings() {
  // A registry store that cannot be used is told once; the program goes on with the defaults.
  if (const std::string problem = host_.Store().CheckFile(); !problem.empty())
    Message("Warning", QString::fromLocal8Bit(problem.c_str()), MessageIcon::Warning);
  // So is a locale file of the device root that was not read.
  if (!localeProblem_.empty())
    Message("Warning", QString::fromLocal8Bit(std::exchange(localeProblem_, std::string()).c_str()),
            MessageIcon::Warning);
  settingsStore_.Load(state_.settings);
  ApplyAutoSaveTimer();
}

void HandheldApp::ApplyAutoSaveTimer() {
  if (!mainWindow_) return;
  if (state_.settings.autoSavePeriod >= 1)
    services_.StartTimer(mainWindow_, 1, state_.settings.autoSavePeriod);
  else
    services_.StopTimer(mainWindow_, 1);
}

void HandheldApp::OnAutoSaveTimer() {
  if (state_.settings.autoSavePeriod < 1 || dialogDepth_ == 0) return;
  CorvalinPDB* db = CurrentDatabase();
  // Only a database that changed is written: rewriting an untouched one would make it look newer to the
  // sync and to other programs.
  if (!db || !db->IsLoaded() || !db->IsModified()) return;
  // Without a kept password a database kept enciphered waits for its close rather than be written in
  // clear. The timer asks nothing: a file another program holds or changed waits for the user's Save.
  SaveKeepingOpen(state_.CurrentSlot, false, true);
}

int HandheldApp::SaveKeepingOpen(int slot, bool ask, bool quiet) {
  CorvalinPDB* db = state_.DatabaseSlots[slot];
  if (!db || !db->IsLoaded()) return 0;
  auto write = [&] {
    const SaveResult result = WriteDatabase(db, quiet);
    return result == SaveResult::kSaved ? 1 : result == SaveResult::kFailed ? 0 : -1;
  };
  const bool encipher =
      db->GetInfo().encryptionMode == kEncryptOnDatabaseClose && db->GetRecordCount() > 0 && !HasEncryptionFlag(*db);
  if (!encipher) return write();
  std::string password = state_.settings.autoEncryptionOn ? state_.SlotEncryptionPasswords[slot] : "";
  if (password.empty()) {
    if (!ask || !AskEncipherPassword(slot, &password)) return -1;
  }
  // The file holds the enciphered state; memory stays deciphered.
  const int saved = WriteEnciphered(*db, password.c_str(), [&] {
    SealSlotPassword(slot, password.c_str());
    return write();
  });
  SecureZero(password.data(), password.size());
  return saved;
}

void HandheldApp::SealSlotPassword(int slot, const char* password) {
  PasswordSeal& seal = state_.SlotPasswordSeals[slot];
  CorvalinPDB* db = state_.DatabaseSlots[slot];
  seal = PasswordSeal();
  if (!db || EngineFiles().RandomBytes(seal.salt, sizeof seal.salt) != 0) return;
  std::memcpy(seal.sealed, seal.salt, sizeof seal.sealed);
  CipherKey key(password);
  CfbEncrypt(seal.sealed, sizeof seal.sealed, key.expanded);
  seal.path = db->GetFilePath();
}

bool HandheldApp::AskEncipherPassword(int slot, std::string* password) {
  CorvalinPDB* db = state_.DatabaseSlots[slot];
  const PasswordSeal& seal = state_.SlotPasswordSeals[slot];
  const bool sealed = db && !seal.path.empty() && seal.path == db->GetFilePath();
  auto typed = [this](int mode, std::string* out) {
    if (AskPassword(nullptr, "", true, mode) != 1) return false;
    out->assign(state_.EnteredPassword);
    SecureZero(state_.EnteredPassword, sizeof state_.EnteredPassword);
    return true;
  };
  for (;;) {
    SecureZero(password->data(), password->size());
    password->clear();
    if (!typed(0, password)) return false;
    if (password->empty()) {
      Message("Error", "Type the password to encrypt the database with.", MessageIcon::Warning);
      continue;
    }
    if (sealed) {
      // The same key as when it was opened: a typo never locks the owner out.
      uint8_t check[sizeof seal.sealed];
      std::memcpy(check, seal.salt, sizeof check);
      CipherKey key(password->c_str());
      CfbEncrypt(check, sizeof check, key.expanded);
      const bool same = std::memcmp(check, seal.sealed, sizeof check) == 0;
      if (same) return true;
      Message("Error", "Wrong password: type the one this database was opened with.", MessageIcon::Warning);
      continue;
    }
    std::string again;
    const bool confirmed = typed(static_cast<int>(kConfirmPasswordPrompt), &again);
    const bool alike = confirmed && again == *password;
    SecureZero(again.data(), again.size());
    if (!confirmed) return false;
    if (alike) return true;
    Message("Error", "The two passwords differ. Type them again.", MessageIcon::Warning);
  }
}

int HandheldApp::OpenDatabaseFile(const std::string& path) {
  CorvalinPDB* db = CurrentDatabase();
  if (!db) return 0;
  // A save of this file that was killed half way left its temporary file: it goes now.
  RemoveStaleTemporaries(EngineFiles(), ReplaceTarget(EngineFiles(), path));
  // The file is judged before anything of it is read; a file of another creator may still be one of the
  // previous format.
  const DatabaseFileJudgement judged = JudgeDatabaseFile(path);
  if (!judged.cause.empty() && !(judged.notOurs && CheckOldDatabaseFile(path.c_str()) == 1)) {
    // The sentence names the file as the file system spells it (UTF-8), not in the database's code page.
    Message("Open Database", QString::fromStdString(FileRefusalText("The database", path, judged.cause)),
            MessageIcon::Error);
    return 0;
  }
  if (!judged.cause.empty()) {
    if (CheckOldDatabaseFile(path.c_str()) == 1) {
      for (;;) {
        if (!Ask("QUESTION",
                 "This database file is not in the current Corvalin database format.  Would you like to "
                 "updated the database to the latest format? (Y/N)"))
          return 0;
        Message("OpenDatabaseFile", "This is a pending item.", MessageIcon::Information);
      }
    }
    Message("Update", "ERROR: File selected is not a Corvalin Database!", MessageIcon::Warning);
    return 0;
  }
  auto info = std::make_unique<DbInfoRecord>();
  if (!ReadDbInfoFromFile(info.get(), path.c_str())) {
    Message("Open Database", "This database appears to be corrupt.", MessageIcon::Error);
    return 0;
  }
  const int level = OpenAccessLevel(*info);
  if (level == -1) {
    Message("ACCESS DENIED", "Action Not Allowed for this Database!", MessageIcon::Warning);
    return 0;
  }
  if (level == 1) {
    const std::string expected(info->accessPassword, strnlen(info->accessPassword, sizeof info->accessPassword));
    for (;;) {
      const int answer = AskPassword(mainWindow_, expected, false, 3);
      if (answer == 1) break;
      if (answer == -1) return 0;
    }
  }
  db->SetFilePath(path.c_str());
  BindFilterTable(state_.CurrentSlot);
  DatabaseResult opened;
  {
    WaitCursor wait(services_);
    // The record list's first build checks what is pending (sorting, recalculation) and makes the
    // filter table, once.
    opened = db->Open(0);
  }
  if (!opened.ok) {
    Message("Open Database",
            !opened.message.empty() ? FromCp1252(opened.message) : QString("This database appears to be corrupt."),
            MessageIcon::Error);
    return 0;
  }
  if (db->GetInfo().encryptionMode == kEncryptOnDatabaseClose && HasEncryptionFlag(*db)) {
    const int decrypted = DecryptAllRecords(db, state_.settings.autoEncryptionOn != 0);
    if (decrypted == 1) {
      // Closing enciphers it again with the same password only (AskEncipherPassword).
      SealSlotPassword(state_.CurrentSlot, state_.EnteredPassword);
      SecureZero(state_.EnteredPassword, sizeof state_.EnteredPassword);
      if (state_.settings.autoEncryptionOn) {
        db->GetPassword(state_.SlotEncryptionPasswords[state_.CurrentSlot],
                        sizeof state_.SlotEncryptionPasswords[0]);
      }
      db->SetPassword("");
    }
  }
  return 1;
}

int HandheldApp::ConfirmSaveChanges() {
  return services_.AskYesNo("Save?", "The current database has been modified, save changes?", MessageIcon::Question)
             ? 1
             : 2;
}

HandheldApp::SaveResult HandheldApp::WriteDatabase(CorvalinPDB* db, bool quiet) {
  saveFailure_.clear();
  const std::string path = db->GetFilePath();
  const QString name = FromCp1252Field(db->Header().name);
  // Held from the check until the new file has the name; the question is asked without the hold, which
  // is taken again for the save.
  std::unique_ptr<FileLock> hold;
  auto holdFile = [&] {
    hold.reset();
    if (HoldFileForChange(EngineFiles(), path, kDefaultHoldWaitMs, &hold) != ETIMEDOUT) return true;
    if (!quiet)
      Message("Update", QString("%1 is being saved by another program. Nothing was written: try again.").arg(name),
              MessageIcon::Warning);
    return false;
  };
  if (!holdFile()) return SaveResult::kBusy;
  if (hold && db->FileChangedOnDisk()) {
    hold.reset();
    if (quiet) return SaveResult::kKept;
    if (!AskBeforeDestroying("File Changed",
                             QString("Another program changed %1 after it was opened here.\n\nSave over it? "
                                     "Its changes will be lost.")
                                 .arg(name),
                             MessageIcon::Warning))
      return SaveResult::kKept;
    if (!holdFile()) return SaveResult::kBusy;
  }
  WaitCursor wait(services_);
  const uint32_t before = db->GetInfo().lastPosition;
  db->Layout().RememberPosition(static_cast<uint32_t>(state_.CurrentRecord));
  if (const DatabaseResult saved = db->Save(); !saved.ok) {
    db->Layout().RememberPosition(before);  // a failed save keeps the database marked changed
    saveFailure_ = "Cannot Save File: " + folders_.DevicePath(path) + " (" + saved.cause + ")";
    return SaveResult::kFailed;
  }
  hold.reset();
  settingsStore_.RememberLastFile(db->GetFilePath());
  return SaveResult::kSaved;
}

bool HandheldApp::EncipherBeforeWrite(int slot, bool ask, std::string* used) {
  CorvalinPDB* db = state_.DatabaseSlots[slot];
  if (!db || !db->IsLoaded()) return true;
  if (db->GetInfo().encryptionMode != kEncryptOnDatabaseClose || db->GetRecordCount() == 0) return true;
  if (HasEncryptionFlag(*db)) return true;  // enciphered already
  char* kept = state_.SlotEncryptionPasswords[slot];
  int done = 0;
  std::string password;
  if (state_.settings.autoEncryptionOn && kept[0]) {
    password = kept;
    done = EncryptAllRecordsWithPassword(*db, kept);
  } else if (ask && AskEncipherPassword(slot, &password)) {
    done = EncryptAllRecordsWithPassword(*db, password.c_str());
  }
  if (done == 1 && used) used->swap(password);
  SecureZero(password.data(), password.size());
  return done == 1;
}

void HandheldApp::EndCloseOfSlot(int slot, std::string& used, bool closed) {
  CorvalinPDB* db = state_.DatabaseSlots[slot];
  if (closed) {
    std::memset(state_.SlotEncryptionPasswords[slot], 0, sizeof state_.SlotEncryptionPasswords[0]);
  } else if (db && !used.empty()) {
    // Kept open: deciphered again, as it was before the close began.
    DecryptAllRecordsWithPassword(db, used.c_str());
  }
  SecureZero(used.data(), used.size());
  used.clear();
}

int HandheldApp::CloseCurrentDatabase(bool exitMode) {
  CorvalinPDB* db = CurrentDatabase();
  if (!db || !db->IsLoaded() || !db->IsModified()) return 1;
  if (!state_.settings.autoSaveOn) {
    if (exitMode) {
      if (std::strchr(db->GetFilePath(), '*')) db->SetFilePath(folders_.UntitledDatabaseName().c_str());
    } else {
      const int answer = ConfirmSaveChanges();
      if (answer != 1) return answer;
    }
  }
  switch (WriteDatabase(db)) {
    case SaveResult::kSaved: return 1;
    case SaveResult::kBusy: return 0;
    case SaveResult::kKept:
      // The other program's version stays; the changes made here go only when the user says so.
      return AskBeforeDestroying("File Changed",
                                 QString("Close %1 without saving your changes?").arg(FromCp1252Field(db->Header().name)))
                 ? 2
                 : 0;
    case SaveResult::kFailed: break;
  }
  Message("Update", SaveFailureText(), MessageIcon::Error);
  return 0;
}

QString HandheldApp::SaveFailureText() const {
  if (saveFailure_.empty()) return QString("ERROR:File could not be saved");
  return QString::fromLocal8Bit(saveFailure_);
}

void HandheldApp::CloseDatabaseSlot() {
  const int slot = state_.CurrentSlot;
  CorvalinPDB* db = state_.DatabaseSlots[slot];
  if (!db || slot == 0) return;
  for (int k = slot - 1; k >= 0; --k) {
    if (state_.DatabaseSlots[k] == db) {
      BindFilterTable(k);
      state_.DatabaseSlots[slot] = nullptr;
      return;
    }
  }
  db->Clear();
  db->BindFilterTable(nullptr);
  delete db;
  state_.DatabaseSlots[slot] = nullptr;
}

int HandheldApp::CloseAllDatabases(bool exitMode) {
  int result = 1;
  while (true) {
    CorvalinPDB* db = CurrentDatabase();
    if (!db || !db->IsLoaded()) break;
    // Closing never writes a database kept enciphered in clear: it is enciphered first; when that is
    // refused, a changed database stays open (nothing is written, nothing is lost).
    std::string used;
    if (!EncipherBeforeWrite(state_.CurrentSlot, true, &used) && db->IsModified()) {
      result = 0;
      break;
    }
    result = CloseCurrentDatabase(exitMode);
    EndCloseOfSlot(state_.CurrentSlot, used, result != 0);
    if (result == 0) break;
    if (state_.CurrentSlot > 0) {
      CloseDatabaseSlot();
      --state_.CurrentSlot;
      continue;
    }
    db->Clear();
    break;
  }
  return result;
}

int HandheldApp::CloseCurrentSlot() {
  CorvalinPDB* db = CurrentDatabase();
  if (!db || !db->IsLoaded()) return 1;
  // Not enciphered again (cancelled): a changed database stays open rather than be written in clear.
  std::string used;
  if (!EncipherBeforeWrite(state_.CurrentSlot, true, &used) && db->IsModified()) return 0;
  const int closed = CloseCurrentDatabase(false);
  EndCloseOfSlot(state_.CurrentSlot, used, closed != 0);
  if (closed == 0) return 0;
  if (state_.CurrentSlot == 0) {
    db->Clear();
    state_.SlotFilterTables[0]->Count() = 0;
    return 1;
  }
  state_.RecordListDirty = 0;
  CloseDatabaseSlot();
  --state_.CurrentSlot;
  state_.CurrentRecord = state_.SlotReturnStack[state_.CurrentSlot].returnRecord;
  state_.RecordListDirty = 1;
  return 1;
}

}  // namespace corvalin::handheld
