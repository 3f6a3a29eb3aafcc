// The process-wide engine context: profiles of the programs, the default host, clock and random source.
#include "engine_context.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "file_system.h"

namespace corvalin {

namespace {

EngineProfile MakeToolProfile(EngineBuild build) {
  EngineProfile p;
  p.build = build;
  p.typeIsCreator = true;
  p.headerByte1FieldStart = 2;
  p.messagesToTrace = true;
  p.recordSlots = 65000;
  p.ownFilterTable = true;
  p.accessCheckOnOpen = false;
  p.recalculates = false;
  p.noteFileTimeOnSave = false;
  p.encryptOnSave = true;
  p.authorText = "Other Corvalin";
  p.recordIdTag = "pdblb";
  return p;
}

// The forks this process is the child of (counted in the child): a child seeds its own random state
// instead of repeating its parent's numbers.
std::atomic<unsigned> g_forks{0};
void CountFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }

// The generator of the C run-time's rand(): 15-bit values from a 32-bit linear congruence. One generator
// serves every thread, so a lock orders the steps.
//
// Record ids are drawn from it, so two processes must not walk the same sequence: the state is seeded
// from the system's random source (the clock's nanoseconds and the process id when that cannot be read)
// on first use, and again in a child after a fork, which would otherwise go on with its parent's
// sequence. A seed from the clock's second alone gave every process started within that second the
// same ids.
class SystemSeededRandom : public RandomSource {
 public:
  int Next15() override {
    std::lock_guard<std::mutex> lock(mutex_);
    SeedIfNeeded();
    return Step();
  }
  void Next15s(int* out, size_t n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    SeedIfNeeded();
    for (size_t k = 0; k < n; ++k) out[k] = Step();
  }

 private:
  void SeedIfNeeded() {
    // The forks are counted rather than the process id asked for at every call (a system call each).
    static const int watching = pthread_atfork(nullptr, nullptr, CountFork);
    (void)watching;
    const unsigned generation = g_forks.load(std::memory_order_relaxed) + 1;
    if (seededIn_ == generation) return;
    const long pid = static_cast<long>(::getpid());
    uint32_t seed = 0;
    if (FileSystem::Default()->RandomBytes(&seed, sizeof seed) != 0) {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      const uint64_t ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
      seed = static_cast<uint32_t>(ns ^ (ns >> 32)) ^ (static_cast<uint32_t>(pid) * 2654435761u);
    }
    state_ = seed;
    seededIn_ = generation;
  }
  int Step() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }
  std::mutex mutex_;
  uint32_t state_ = 1;
  unsigned seededIn_ = 0;  // the fork generation that seeded the state (0: none yet)
};

EngineHost g_defaultHost;
SystemClock g_systemClock;
SystemSeededRandom g_defaultRandom;

EngineContext g_context{DesktopProfile(), &g_defaultHost, &g_systemClock, &g_defaultRandom, {},
                        FileSystem::Default()};

}  // namespace

const EngineProfile& DesktopProfile() {
  static const EngineProfile p;
  return p;
}

const EngineProfile& FormsDesignerProfile() {
  static const EngineProfile p = [] {
    EngineProfile q;
    q.build = EngineBuild::FormsDesigner;
    q.typeIsCreator = true;
    q.messagesToTrace = true;
    return q;
  }();
  return p;
}

const EngineProfile& DataExchangeProfile() {
  static const EngineProfile p = MakeToolProfile(EngineBuild::DataExchange);
  return p;
}

const EngineProfile& OdbcDriverProfile() {
  static const EngineProfile p = MakeToolProfile(EngineBuild::OdbcDriver);
  return p;
}

const EngineProfile& DeviceSyncProfile() {
  static const EngineProfile p = MakeToolProfile(EngineBuild::DeviceSync);
  return p;
}

const EngineProfile& HandheldProfile() {
  static const EngineProfile p = [] {
    EngineProfile q;
    q.build = EngineBuild::Handheld;
    q.typeIsCreator = true;
    q.accessCheckOnOpen = true;
    q.localeDates = true;
    q.authorText = "Pocket PC Corvalin";
    q.recordIdTag = "pdblb";
    return q;
  }();
  return p;
}

const EngineProfile& ConduitProfile() {
  static const EngineProfile p = [] {
    EngineProfile q;
    q.build = EngineBuild::Conduit;
    q.messagesToTrace = true;
    q.accessCheckOnOpen = false;
    return q;
  }();
  return p;
}

void EngineHost::ShowMessage(const char*, const char*, MessageIcon) {}
bool EngineHost::AskYesNo(const char*, const char*) { return false; }
bool EngineHost::PromptPassword(int, char* out, size_t outSize) {
  if (out && outSize) out[0] = '\0';
  return false;
}
void EngineHost::ProgressBegin(const char*, long) {}
void EngineHost::ProgressStep(long) {}
void EngineHost::ProgressEnd() {}
void EngineHost::ProgressText(const char*) {}
void EngineHost::Trace(const char*) {}
bool EngineHost::ReadRegistryString(const char*, const char*, std::string&) { return false; }
bool EngineHost::WriteRegistryString(const char*, const char*, const std::string&) { return false; }
void EngineHost::GetLocaleFormats(LocaleFormats&) {}

std::time_t SystemClock::Now() { return std::time(nullptr); }

LocalTime LocalTimeFrom(const std::tm& fields) {
  LocalTime lt;
  lt.year = fields.tm_year + 1900;
  lt.month = fields.tm_mon + 1;
  lt.day = fields.tm_mday;
  lt.hour = fields.tm_hour;
  lt.minute = fields.tm_min;
  lt.second = fields.tm_sec;
  lt.weekday = fields.tm_wday;
  lt.yearday = fields.tm_yday;
  lt.dst = fields.tm_isdst > 0;
  return lt;
}

LocalTime SystemClock::Local(std::time_t t) {
  struct tm tmv{};
  localtime_r(&t, &tmv);
  return LocalTimeFrom(tmv);
}

EngineContext& Engine() { return g_context; }

namespace {
std::atomic<bool> g_sealed{false};

// Sets a member of the context unless it is sealed.
template <typename Value>
bool SetUnlessSealed(Value& member, const Value& value) {
  if (g_sealed.load(std::memory_order_acquire)) return false;
  member = value;
  return true;
}
}  // namespace

bool SetEngineProfile(const EngineProfile& profile) { return SetUnlessSealed(g_context.profile, profile); }
bool SetEngineHost(EngineHost* host) {
  return SetUnlessSealed<EngineHost*>(g_context.host, host ? host : &g_defaultHost);
}
bool SetEngineClock(Clock* clock) { return SetUnlessSealed<Clock*>(g_context.clock, clock ? clock : &g_systemClock); }
bool SetEngineRandom(RandomSource* random) {
  return SetUnlessSealed<RandomSource*>(g_context.random, random ? random : &g_defaultRandom);
}
bool SetEngineFileSystem(FileSystem* files) {
  return SetUnlessSealed<FileSystem*>(g_context.files, files ? files : FileSystem::Default());
}
void SealEngineContext() { g_sealed.store(true, std::memory_order_release); }
bool EngineContextSealed() { return g_sealed.load(std::memory_order_acquire); }

void TellHost(EngineHost& host, const char* caption, const char* text, MessageIcon icon) {
  if (g_context.profile.messagesToTrace) {
    EngineTrace(text);
    return;
  }
  host.ShowMessage(caption, text, icon);
}

void EngineMessage(const char* caption, const char* text, MessageIcon icon) {
  TellHost(*g_context.host, caption, text, icon);
}

void ReportError(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  EngineMessage("ERROR!", text, MessageIcon::Warning);
}

void EngineTrace(const char* text) {
  // A trace line carries at most 255 characters of the text.
  std::string line = "PDBLIB: ";
  line.append(text ? text : "", text ? strnlen(text, kTraceTextLimit) : 0);
  g_context.host->Trace(line.c_str());
}

}  // namespace corvalin
