// The engine's view of the program that carries it.
//
// One engine serves every program; the few ways in which their builds differ are settings of an
// EngineProfile that the program chooses at start-up. Everything the engine asks of its host (a message
// box, a yes/no question, a password, progress, a trace line, the registry) goes through EngineHost, and
// the clock and random source are injectable so that tests are deterministic. The context is
// process-wide; programs set it up once before opening any database and tests swap it per test.
//
// Threads. An engine operation runs on the thread that calls it and is whole when it returns. The engine
// has threads of its own for one kind of work a caller hands it: forcing written files to the disk (the
// sync threads, file_replace.h). They touch only what the operation hands them.
// - Several threads may run engine operations at once as long as each works on objects of its own: a
//   database object (CorvalinPDB), its forms object, a previous-format object, a DBCache, a
//   FileDatabaseProvider, a record buffer. An object is used by one thread at a time; a caller that
//   hands one to another thread orders that hand-over itself (a lock, a join). The ODBC driver gives
//   each connection its own objects and uses them this way.
// - The context (profile, host, clock, random source, file system, settings, the database provider)
//   is set up before a second thread runs engine operations and is not changed while any runs. The
//   host, clock, random source and file system are then called from every such thread at once and
//   must be safe for that; the defaults are (the default random source takes a lock; the system clock
//   uses localtime_r; the POSIX file system keeps no state of its own).
// - Process-wide state that all threads share is guarded by the engine: the loaded plug-in libraries,
//   the category list, the default random generator. Per-thread state: the relationship lookups'
//   depth guard and the cache of record-slot layouts (a cache of values computed from record 0, checked
//   on every use), the header of the file tested last (SharedPdbHeader) and the file-database provider
//   that serves lookups in other files when the program installed none (each thread borrows and saves
//   its own copies, so no database object is shared between threads behind the callers' backs).
// - The engine keeps no state of a program's user interface: the link filters, the pending pick and
//   the window slots of list windows belong to the program (WindowLinks, WindowBinding:
//   window_links.h), which uses them on its user-interface thread. A database object bound to a
//   window reads that window's binding as it reads the bound filter table, so it is used on that
//   thread while bound.
//
// Running out of memory. One rule for the whole engine:
// - Memory comes from new, std::make_unique and the standard containers, which throw std::bad_alloc
//   when it runs out. The engine never allocates with new (std::nothrow) and never tests such a result.
// - std::bad_alloc is caught by GuardMemory (below) and nowhere else, in one of three places: around the
//   allocations an operation makes before it changes anything; around a whole operation that builds
//   its new state aside and takes it only once complete; around an allocation the operation can do
//   without (the sort's key cache), which then goes on without it. So a failure leaves the objects as
//   they were, and the operation gives its failure result as its declaration states (0, -1, false or
//   null); an operation that reports its failures reports this one too, the others stay silent.
// - Every public operation that takes memory in proportion to its data (the size of a file or of a
//   record, the number of records or files) is guarded so: opening and saving, record storage and
//   copies, record buffers, sorting, merging, recalculation, set-for-all, the database objects that the
//   cache and the provider make, record 0 read from a file, the plug-in calls' blocks.
// - Other allocations are small and bounded by the file format (one popup item, one field value, a
//   path, a message) and are not guarded one by one: when even they fail the process is out of memory
//   beyond help, and the exception goes to the entry point of the program or library that carries the
//   engine. Those entries let none pass either: the driver's exported calls answer HY001 and SQL_ERROR,
//   and the guard, like every such entry, is noexcept, so anything else ends the program rather than
//   crossing into a caller that cannot handle it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <new>
#include <string>

namespace corvalin {

class FileSystem;  // file_system.h

// Which program carries the engine.
enum class EngineBuild {
  Desktop,        // CorvalinDesktop
  FormsDesigner,  // CVForms
  DataExchange,   // cvxodbc
  OdbcDriver,     // odbccvl
  DeviceSync,     // CVLSync
  Handheld,       // CorvalinSP
  Conduit,        // cvlconduit and cvlcondcfg (header reader only)
};

// The build differences of the engine, one member each.
struct EngineProfile {
  EngineBuild build = EngineBuild::Desktop;
  // New files get the creator code as their `type` instead of "DATA".
  bool typeIsCreator = false;
  // Where the field list starts in a record whose header byte is 1 (21, or 2 in the tool builds).
  int headerByte1FieldStart = 21;
  // Engine messages go to the trace hook ("PDBLIB: ...") rather than to message boxes.
  bool messagesToTrace = false;
  // Record slots of the database object: 64,999, or 65,000 in the tool builds.
  uint32_t recordSlots = 64999;
  // The object owns a filter table of its own (tool builds) instead of borrowing a window's.
  bool ownFilterTable = false;
  // Open asks the access level of opening (desktop); the tools do not.
  bool accessCheckOnOpen = true;
  // Recalculate does its work; in the exchange, driver and sync builds it does nothing and returns 0.
  bool recalculates = true;
  // Save notes the file time of the written file (desktop); the tools do not.
  bool noteFileTimeOnSave = true;
  // Save first encrypts with the remembered password (exchange, driver, sync).
  bool encryptOnSave = false;
  // Dates are read and written in the device locale's order (handheld).
  bool localeDates = false;
  // The author text of a new database ("" = "Corvalin Desktop").
  const char* authorText = "";
  // The 5-character origin tag of new record ids: "cdwin" on the desktop, "pdblb" in the engine builds of
  // the exchange tool, the driver, the sync utility and the handheld.
  const char* recordIdTag = "cdwin";
  // The block Open reads a database's records into starts at most this large (or at the file's size when
  // that is less) and doubles as the records kept need more.
  size_t openBlockStart = size_t{64} << 20;
  // Large blocks given back (a closed database's file block and entry pool) are kept, within a bound,
  // for the next open (every program: see TakeLargeBlock in file_system.h).
  bool keepLargeBlocks = true;
};

// Profiles of the programs.
const EngineProfile& DesktopProfile();
const EngineProfile& FormsDesignerProfile();
const EngineProfile& DataExchangeProfile();
const EngineProfile& OdbcDriverProfile();
const EngineProfile& DeviceSyncProfile();
const EngineProfile& HandheldProfile();
const EngineProfile& ConduitProfile();

enum class MessageIcon { None, Information, Warning, Error, Question };

// The user's locale conventions for dates, times and the decimal mark, as the handheld and exchange builds
// show them. The defaults are those of the United States locale.
struct LocaleFormats {
  char dateSeparator = '/';
  char shortDate[20] = "M/d/yyyy";      // parts "d", "dd", "M", "MM", "MMM", "yy", "yyyy"
  char timeSeparator = ':';
  char timeFormat[20] = "h:mm:ss tt";   // "tt" marks a 12-hour clock
  char amDesignator[10] = "AM";
  char pmDesignator[20] = "PM";
  char decimalSeparator = '.';
};

// What the engine asks of its host program. Every call comes from the thread that runs the engine
// operation. The default implementations show nothing and answer "no" / "cancel".
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // A message box with a caption, a text and an icon.
  virtual void ShowMessage(const char* caption, const char* text, MessageIcon icon);
  // A yes/no question; true for yes.
  virtual bool AskYesNo(const char* caption, const char* text);
  // Asks for a password (mode: 0 access, 1 new access password, 3 decrypt, 4 encrypt). Writes at most
  // outSize - 1 characters and a terminator into out; false when the user cancelled.
  virtual bool PromptPassword(int mode, char* out, size_t outSize);
  // The shared progress window: shown with a text and a maximum, moved, hidden.
  virtual void ProgressBegin(const char* text, long maximum);
  virtual void ProgressStep(long position);
  virtual void ProgressEnd();
  // The status line of the progress window while it is shown (a record being written, an error).
  virtual void ProgressText(const char* text);
  // A trace line; the engine passes it with its "PDBLIB: " prefix already applied.
  virtual void Trace(const char* line);
  // String values of the per-user registry store: key below HKEY_CURRENT_USER, value name.
  // Read gives false when the value does not exist; Write gives false when it could not be stored.
  virtual bool ReadRegistryString(const char* key, const char* name, std::string& out);
  virtual bool WriteRegistryString(const char* key, const char* name, const std::string& value);
  // The locale conventions of the user; the default leaves the United States ones in place.
  virtual void GetLocaleFormats(LocaleFormats& formats);
  // Before a record is deleted by filter with the tell flag: delete the records that its Link fields
  // point to in their databases (the main window's cascade). When that deletes records of `db` itself,
  // the deletion by filter tests the record that then stands at the place again.
  virtual void DeleteLinkedRecords(class CorvalinPDB* db, uint32_t record) {
    (void)db;
    (void)record;
  }
  // The own folder of the handheld user whose directly synchronised folder holds the database file at
  // `databasePath` (where its forms data file may lie); false when the path is in no such folder.
  virtual bool UserFolderOfDatabase(const char* databasePath, std::string& userFolder) {
    (void)databasePath;
    (void)userFolder;
    return false;
  }
  // ScheduleAlarm gave record `record` of `db` the alarm moment `t` (seconds since 1904,
  // never 0) and updated record 0's next alarm; `buffer` is the record's full-size buffer when the caller
  // has one, else null (the stored record). The handheld program sets the record's system notification
  // and its alarm entry here; the other programs keep only the stamp.
  virtual void RecordAlarmScheduled(class CorvalinPDB* db, uint32_t t, uint32_t record, uint8_t* buffer) {
    (void)db;
    (void)t;
    (void)record;
    (void)buffer;
  }
};

// The local clock. Now() is seconds since 1970 (UTC); Local() breaks a time down in local time.
struct LocalTime {
  int year = 1970;   // full year
  int month = 1;     // 1-12
  int day = 1;       // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 4;   // 0 = Sunday
  int yearday = 0;   // 0-365
  bool dst = false;  // daylight saving time in force
};

// The fields of a broken-down time (localtime_r, gmtime_r) as a LocalTime.
LocalTime LocalTimeFrom(const std::tm& fields);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::time_t Now() = 0;
  virtual LocalTime Local(std::time_t t) = 0;
  LocalTime LocalNow() { return Local(Now()); }
};

// The system clock (localtime_r, safe across threads).
class SystemClock : public Clock {
 public:
  std::time_t Now() override;
  LocalTime Local(std::time_t t) override;
};

// A source of 15-bit random values (0-32767), as the C library's rand() gave. Next15 is called from every
// thread that runs engine operations; a source set into the context must allow that.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual int Next15() = 0;
  // n values at once, the same as n calls of Next15 in a row would give (the default source takes its
  // lock once for all of them).
  virtual void Next15s(int* out, size_t n) {
    for (size_t k = 0; k < n; ++k) out[k] = Next15();
  }
};

// The display settings the engine reads (settings file keys "DATE FORMAT", "TIME FORMAT",
// "NUMERIC FORMAT").
struct EngineSettings {
  int dateFormat = 0;         // 0-6
  int timeFormat = 0;         // 0-4
  bool decimalComma = false;  // numbers are shown with a decimal comma
  bool silent = false;        // silent mode: no access prompts, password-protected operations refused
};

// The process-wide context. The pointers are never null; the defaults are a host that shows nothing, the
// system clock and a generator seeded from the system's random source (one generator for the process,
// behind a lock, seeded anew in a forked child). The
// context does not own what is set into it. Set up before threads run engine operations (see above).
struct EngineContext {
  EngineProfile profile;
  EngineHost* host;
  Clock* clock;
  RandomSource* random;
  EngineSettings settings;
  FileSystem* files;  // every file operation of the engine (file_system.h)
};

EngineContext& Engine();

// Chooses the program's profile; call once at start-up.
// Each setter gives true when it took the new value, false when the context is sealed (below); a sealed
// context keeps what it has.
bool SetEngineProfile(const EngineProfile& profile);
// Replace the host, clock or random source; null restores the default.
bool SetEngineHost(EngineHost* host);
bool SetEngineClock(Clock* clock);
bool SetEngineRandom(RandomSource* random);
// Replace the file system; null restores the POSIX one (FileSystem::Default()).
bool SetEngineFileSystem(FileSystem* files);
// Seals the context: from now on the setters above refuse, so that nothing changes under the threads
// that run engine operations. A program that lets other threads in (the driver, on its first handle)
// seals it once its set-up is done; it stays sealed until the process ends.
void SealEngineContext();
bool EngineContextSealed();

// A message box through the given host, or a trace line in the tool builds (messagesToTrace).
void TellHost(EngineHost& host, const char* caption, const char* text, MessageIcon icon = MessageIcon::Warning);
// Shortcuts used throughout the engine.
// TellHost through the context's host.
void EngineMessage(const char* caption, const char* text, MessageIcon icon = MessageIcon::Warning);
// The engine's error report: a warning box captioned "ERROR!", or a trace line in the tool builds.
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The engine's trace hook: passes "PDBLIB: " and the text, cut to its first 255 characters, to the host.
constexpr size_t kTraceTextLimit = 255;
void EngineTrace(const char* text);

// The entry of an operation that allocates (see "Running out of memory" above): the body's result, or
// `failure` when memory ran out inside it.
template <typename Result, typename Body>
Result GuardMemory(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return failure;
  }
}

}  // namespace corvalin
