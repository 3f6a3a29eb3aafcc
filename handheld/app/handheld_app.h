// The handheld program's one block of global state (AppState) and the program object that works on it:
// the settings, the database slots, opening, closing and saving the database of the current slot, the
// password prompt, the modal-dialog runner with the inactivity close, and timer 1 (auto save).
//
// Every screen reaches the outside through HandheldServices; the engine reaches the program through
// HandheldHost. Texts shown are Unicode; the engine's texts are Windows-1252 and converted at every
// boundary.
#pragma once

#include <QDate>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alarm_service.h"
#include "database_handle.h"
#include "cp1252_text.h"
#include "device_folders.h"
#include "device_locale.h"
#include "handheld_services.h"
#include "handheld_settings.h"
#include "registry_store.h"
#include "window_links.h"

namespace corvalin::handheld {

class HandheldApp;
class SlotDatabaseProvider;

// How a linked slot was entered (written by the screen that leaves slot k for slot k + 1).
struct SlotReturnEntry {
  int32_t linkKind = -1;  // a Link value; -2 Relationship; -3 DB Popup; -5 Linked; -1 none
  uint32_t returnField = 0;
  int32_t returnRecord = 0;
  RecordKey returnKey;
  char returnText[256] = {};
  int32_t returnFormId = -1;
  // Entered by Jump to Form in other DB: Done in that database's form view returns to this slot.
  bool returnOnDone = false;
  // The item of the form view that had the keys when the slot was left (the link's button): it has them
  // again when the form view shows this slot's record again; -1 none.
  int32_t returnItemId = -1;
};

// A check of the encryption password a slot's database was opened with, kept without the password
// itself: random bytes and the same bytes enciphered with the password's key. It belongs to the file it
// was made for.
struct PasswordSeal {
  std::string path;
  uint8_t salt[16] = {};
  uint8_t sealed[16] = {};
};

constexpr uint32_t kConfirmPasswordPrompt = 5;

struct AppState {
  static constexpr int kSlots = 4;
  std::array<CorvalinPDB*, kSlots> DatabaseSlots{};
  // The record list of each slot: the records of its filter, in order.
  std::array<std::unique_ptr<FilterTable>, kSlots> SlotFilterTables;
  int CurrentSlot = 0;
  int32_t CurrentRecord = -1;
  std::string RecordTextBuffer;  // also hands a file path to the Info dialog
  char SlotEncryptionPasswords[kSlots][40] = {};
  std::array<PasswordSeal, kSlots> SlotPasswordSeals;
  char EnteredPassword[28] = {};
  // 3 the access password; 0 or 1 an encryption password; kConfirmPasswordPrompt a new encryption
  // password typed the second time.
  uint32_t PasswordPromptMode = 3;
  uint32_t PasswordNoCheck = 0;
  std::string CategoryFilter = "All";
  std::string CurrentDatabaseName;
  HandheldSettings settings;
  int DatabaseListFilled = 0;
  int RecordListDirty = 1;
  SlotReturnEntry SlotReturnStack[kSlots];
  // The link state of the slots as the engine sees list windows: the link-filter entry of each slot
  // (the return entry of a slot that was left, published by the slot push) and the picks, and the
  // binding of each slot's database (slot k links to slot k - 1).
  WindowLinks Links;
  std::array<WindowBinding, kSlots> SlotWindows{};
  CorvalinPDB* LookupDatabase = nullptr;
  QDate CalendarDate;
  // The field handed to the text editor, View Image, Field Popup and Detail dialogs; the Field Popup
  // dialog returns its choice here (-1 cancelled) and its text in WideTextBuffer. The record editor
  // reopens the text editor on CurrentField when ReopenTextEditor is set (left for a DB Popup pick).
  int CurrentField = -1;
  QString WideTextBuffer;
  int ReopenTextEditor = 0;
  // The Sort and Filter dialogs edit the database's own settings (0) or those of view EditedViewIndex (1).
  int EditingViewSettings = 0;
  int EditedViewIndex = 0;
  // The field a report runs on.
  int ReportField = 0;
  // The record list's type-ahead text (at most 29 characters).
  std::string TypeAheadText;
  // The alarm entry of the notification the program was started (or reached) for.
  AlarmEntry PendingAlarm;
  // The database that received data by the last import (the Receive Data dialog).
  std::string ImportedDatabasePath;
  // The received file in conflict is a forms data file (1) or not (0); the last answer of the conflict
  // dialog: 1 Sync, 2 Overwrite, 3 Ignore, 0 none yet.
  int ConflictKind = 0;
  int ConflictChoice = 0;
  // The record in work of the Edit Record dialog and the form view: a full-size record buffer
  // (FullRecordSize bytes; empty: none), whether it is a new record, whether the screen already left it
  // for another database slot (closing then stores nothing), and per slot whether the filter table must
  // be rebuilt before the record list uses it.
  std::vector<uint8_t> RecordBuffer;
  // The record in work as the screen showed it first (PrepareRecordInWork) and whether that preparation
  // took a pick made in another database (a DB Popup or Linked value): a screen stores a record only
  // when one of the two says it changed (RecordInWorkChanged), so that a record only looked at keeps its
  // bytes and its modification stamp.
  std::vector<uint8_t> RecordAsShown;
  int RecordTookPick = 0;
  int EditingNewRecord = 0;
  int RecordAlreadySaved = 0;
  std::array<int, kSlots> SlotFilterDirty{};
  // The form id the next form view start must show (-1: its start form).
  int RequestedFormId = -1;
};

// Prepares the record in work (RecordBuffer: a record read from the database, or a new one) for a screen
// of the current slot: defaults, picks, links and calculated values (CopyRecordBetweenLayouts), then
// notes it as shown.
void PrepareRecordInWork(AppState& state, CorvalinPDB& db);
// Whether the record in work is to be stored: a new record, a pick taken in, or bytes that differ from
// what the screen showed. A record only looked at is not stored, so it keeps its modification stamp.
bool RecordInWorkChanged(const AppState& state);
// After the record in work was stored: what it holds now counts as shown.
void NoteRecordInWorkStored(AppState& state);

class BackgroundReceiver;
class InfraredLink;

// The device's infrared port, put in by the program's composition root (DeviceBeaming): the link a beam
// goes out on, starting (or starting again) the device's OBEX receiver for the device root (false when
// the device cannot receive), and that receiver (what Receive Data says of it). Empty: the device has
// none (nothing is beamed or received).
struct BeamPlatform {
  std::function<std::unique_ptr<InfraredLink>(HandheldApp&)> makeLink;
  std::function<bool(const std::string& deviceRoot)> startReceiver;
  BackgroundReceiver* receiver = nullptr;
};

// The screens the record list opens, put in by the program's composition root (HandheldComposition;
// they live in libraries above this one): whether a designed form shows the records of a database, and
// running the form view or the Edit Record dialog on CurrentRecord and EditingNewRecord; the filter
// dialog and Edit Views on the current database; beaming the current database and Receive Data. Each
// returns the dialog's result; one left empty does nothing.
struct RecordScreens {
  std::function<bool(CorvalinPDB*)> formApplies;
  std::function<int(TimerTarget*)> formView;
  std::function<int(TimerTarget*)> editRecord;
  std::function<int(TimerTarget*)> filter;
  std::function<int(TimerTarget*)> editViews;
  std::function<void()> beamDatabase;
  std::function<int()> receiveData;
};

// The engine's host in the handheld program: messages, questions and password prompts go to the
// program's screens, registry values to the shared store, the locale is the device's.
class HandheldHost : public RegistryHostAdapter<EngineHost> {
 public:
  explicit HandheldHost(HandheldApp& app) : app_(app) {}
  void ShowMessage(const char* caption, const char* text, MessageIcon icon) override;
  bool AskYesNo(const char* caption, const char* text) override;
  bool PromptPassword(int mode, char* out, size_t outSize) override;
  void GetLocaleFormats(LocaleFormats& formats) override;
  void SetLocale(const LocaleFormats& formats) { locale_ = formats; }
  // A record's alarm set by the engine gets its notification and alarm entry.
  void RecordAlarmScheduled(CorvalinPDB* db, uint32_t t, uint32_t record, uint8_t* buffer) override;

 private:
  HandheldApp& app_;
  LocaleFormats locale_;
};

class HandheldApp {
 public:
  // The program on a device root, with the registry store, the services and the device clock.
  HandheldApp(HandheldServices& services, DeviceFolders folders, RegistryStore registry = RegistryStore());
  ~HandheldApp();
  HandheldApp(const HandheldApp&) = delete;
  HandheldApp& operator=(const HandheldApp&) = delete;

  // Sets the engine up for the device build (profile, host, clock, locale, documents folder); the
  // second half of the program's initialisation.
  void InitEngineSettings();

  AppState& State() { return state_; }
  HandheldServices& Services() { return services_; }
  DeviceFolders& Folders() { return folders_; }
  SettingsStore& Settings() { return settingsStore_; }
  HandheldHost& Host() { return host_; }
  SlotDatabaseProvider& Provider() { return *provider_; }
  DeviceClock& Clock() { return clock_; }
  // The record alarms of the device: entries, notifications ("Windows\Notifications.txt" of the device
  // root) and calendar ("Windows\Calendar.txt"); set and clear a record's alarm with SetRecordAlarm and
  // ClearRecordAlarm.
  RecordAlarms& Alarms() { return alarms_; }
  HandheldSettings& Prefs() { return state_.settings; }

  // The database of the current slot (never null for slot 0), and whether it holds a database.
  CorvalinPDB* CurrentDatabase() { return state_.DatabaseSlots[state_.CurrentSlot]; }
  FilterTable* CurrentFilterTable() { return state_.SlotFilterTables[state_.CurrentSlot].get(); }

  // The main window (the database list), owner of timer 1.
  void SetMainWindow(TimerTarget* main) { mainWindow_ = main; }
  TimerTarget* MainWindow() { return mainWindow_; }

  // Runs a dialog: unless `direct`, timer 10 of the parent stops while it runs and starts again after
  // (when the inactivity close is on).
  int RunModalDialog(TimerTarget* parent, HandheldDialog& dialog, bool direct = false);
  // Starts timer 10 of a dialog when the inactivity close is on (each dialog at its start and after
  // each command).
  void RestartInactivityTimer(TimerTarget* dialog);

  // The password prompt: 1 accepted, 0 wrong ("Invalid Password" shown), -1 cancelled.
  int AskPassword(TimerTarget* parent, const std::string& expected, bool noCheck, int mode);

  // The settings read at start-up (each present value sets its member) and timer 1 started.
  void LoadSettings();
  // "AutoSave", "AutoEncryption", "AutoCloseOption", "AutoCloseMinutes".
  void SaveSettings() { settingsStore_.SaveSettings(state_.settings); }
  // Starts or stops timer 1 of the main window for the auto-save period.
  void ApplyAutoSaveTimer();
  // Timer 1: saves the database of the current slot while a dialog is open.
  void OnAutoSaveTimer();
  // The number of dialogs shown on top of the database list.
  int DialogDepth() const { return dialogDepth_; }

  // Opens the file into the database of the current slot: 1 opened, 0 not.
  int OpenDatabaseFile(const std::string& path);
  // 1 saved or nothing to save, 2 the user declined saving (or, the file changed by another program,
  // chose to close without saving over it), 0 otherwise (a failed save is reported and the database
  // stays open and modified).
  int CloseCurrentDatabase(bool exitMode);
  int CloseAllDatabases(bool exitMode);
  // "The current database has been modified, save changes?": 1 Yes, 2 No.
  int ConfirmSaveChanges();
  // What writing a database's file came to.
  enum class SaveResult {
    kSaved,
    kFailed,  // the file could not be written (the caller says so)
    kBusy,    // another program held the file all the wait long (said, unless quiet)
    kKept,    // another program changed the file since it was read and the user kept its version (or a
              // quiet save left it)
  };
  // Saves a database as closing does (the current record remembered, the path added to the recent
  // files), holding the file with the engine's file lock from the check that no other program changed
  // it until the new file has its name. A file changed elsewhere since it was read is written over only
  // when the user says so; a quiet save (auto save) asks nothing and writes nothing then. Any result but
  // kSaved leaves the database modified.
  SaveResult WriteDatabase(CorvalinPDB* db, bool quiet = false);
  // What the last failed write came to, naming the file and the cause ("Cannot Save File: <file>
  // (<cause>)"): the text the caller of a kFailed write shows.
  QString SaveFailureText() const;
  // WriteDatabase asking; true when saved.
  bool SaveDatabase(CorvalinPDB* db) { return WriteDatabase(db) == SaveResult::kSaved; }
  // Closes the database of the current slot as the record list does: a database kept enciphered is
  // enciphered again first. 1 closed, 0 kept.
  int CloseCurrentSlot();
  // For a database that is enciphered as a whole on close (encryption mode 0) and has records: enciphers
  // it with the slot's kept password, or, when `ask`, with a password asked for. True when the database
  // may be written now (enciphered, or not such a database).
  // `used`, when given, receives the password it enciphered with.
  bool EncipherBeforeWrite(int slot, bool ask, std::string* used = nullptr);
  // Asks for the password that enciphers the database of a slot (kept enciphered on close) until it is
  // right or the user cancels: the password the database was opened with when it was opened enciphered,
  // else a new one, typed twice alike. Never an empty one. False when cancelled.
  bool AskEncipherPassword(int slot, std::string* password);
  // Notes the password of a slot's database for AskEncipherPassword (the password itself is not kept).
  void SealSlotPassword(int slot, const char* password);
  // Saves the database of a slot and keeps it open as it is: a database kept enciphered on close is
  // written enciphered (with the slot's kept password, or, when `ask`, one asked for) and stays
  // deciphered in memory. 1 saved, 0 the file could not be written, -1 not saved (no password, the file
  // held by another program, or its other version kept: said already). `quiet` as WriteDatabase has it.
  int SaveKeepingOpen(int slot, bool ask, bool quiet = false);
  // Empties slot k (> 0) as closing a linked slot does.
  void CloseDatabaseSlot();

  // What the record list shows: the filter table of the current slot bound to its database.
  void BindFilterTable(int slot);


  // The screens the record list opens (empty until the program puts them in).
  RecordScreens& Screens() { return screens_; }
  // The device's infrared port (empty until the program puts it in).
  BeamPlatform& Beaming() { return beaming_; }

  // Messages in the program's words.
  void Message(const QString& caption, const QString& text, MessageIcon icon) {
    services_.ShowMessage(caption, text, icon);
  }
  bool Ask(const QString& caption, const QString& text) {
    return services_.AskYesNo(caption, text, MessageIcon::Question);
  }
  // The one way to ask a question whose Yes destroys or replaces (questions.h): No is the answer of the
  // action key and of Back.
  bool AskBeforeDestroying(const QString& caption, const QString& text, MessageIcon icon = MessageIcon::Question) {
    return services_.AskYesNo(caption, text, icon, QuestionDefault::No);
  }

 private:
  HandheldServices& services_;
  DeviceFolders folders_;
  SettingsStore settingsStore_;
  AppState state_;
  HandheldHost host_;
  DeviceClock clock_;
  // Why the device root's locale file was not read (InitEngineSettings), until LoadSettings tells it.
  std::string localeProblem_;
  // The engine's sentence of the last failed WriteDatabase.
  std::string saveFailure_;
  RecordAlarms alarms_;
  std::unique_ptr<CorvalinPDB> slot0_;
  int RunDialog(HandheldDialog& dialog);
  // After a close of a slot that EncipherBeforeWrite enciphered with `used` (cleared here): a closed
  // slot forgets its kept password; one kept open is deciphered again, as it was before.
  void EndCloseOfSlot(int slot, std::string& used, bool closed);
  TimerTarget* mainWindow_ = nullptr;
  int dialogDepth_ = 0;
  EngineContext savedContext_;
  RecordScreens screens_;
  BeamPlatform beaming_;
  // Other databases lent to the engine through the slots (installed by InitEngineSettings).
  std::unique_ptr<SlotDatabaseProvider> provider_;
};

}  // namespace corvalin::handheld
