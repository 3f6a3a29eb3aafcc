// Test doubles for the engine's host, clock and random source, and a fixture that installs them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine_context.h"

using namespace corvalin;

// Records every request of the engine; answers questions and password prompts from scripts.
class RecordingHost : public EngineHost {
 public:
  struct Message {
    std::string caption, text;
    MessageIcon icon;
  };
  std::vector<Message> messages;
  std::vector<std::string> traces;
  std::vector<std::string> progress;  // "begin:<text>:<max>", "step:<n>", "text:<status>", "end"
  std::deque<bool> yesNoAnswers;      // empty = no
  std::deque<std::string> passwords;  // empty = cancel
  std::vector<int> passwordModes;
  std::vector<std::string> questions;
  std::map<std::string, std::string> registry;  // "key\\name" -> value

  void ShowMessage(const char* caption, const char* text, MessageIcon icon) override {
    messages.push_back({caption ? caption : "", text ? text : "", icon});
  }
  bool AskYesNo(const char* caption, const char* text) override {
    questions.push_back(std::string(caption ? caption : "") + "|" + (text ? text : ""));
    if (yesNoAnswers.empty()) return false;
    bool a = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return a;
  }
  bool PromptPassword(int mode, char* out, size_t outSize) override {
    passwordModes.push_back(mode);
    if (passwords.empty()) {
      if (outSize) out[0] = '\0';
      return false;
    }
    std::string p = passwords.front();
    passwords.pop_front();
    std::snprintf(out, outSize, "%s", p.c_str());
    return true;
  }
  void ProgressBegin(const char* text, long maximum) override {
    progress.push_back(std::string("begin:") + text + ":" + std::to_string(maximum));
  }
  void ProgressStep(long position) override { progress.push_back("step:" + std::to_string(position)); }
  void ProgressEnd() override { progress.push_back("end"); }
  void ProgressText(const char* text) override { progress.push_back(std::string("text:") + text); }
  void Trace(const char* line) override { traces.push_back(line); }
  bool ReadRegistryString(const char* key, const char* name, std::string& out) override {
    auto it = registry.find(std::string(key) + "\\" + name);
    if (it == registry.end()) return false;
    out = it->second;
    return true;
  }
  bool WriteRegistryString(const char* key, const char* name, const std::string& value) override {
    registry[std::string(key) + "\\" + name] = value;
    return true;
  }
};

// A clock standing at a fixed local time (UTC is used as local time; dst as given).
class FixedClock : public Clock {
 public:
  explicit FixedClock(std::time_t now = 1700000000, bool dst = false) : now_(now), dst_(dst) {}
  std::time_t Now() override { return now_; }
  LocalTime Local(std::time_t t) override {
    struct tm tmv{};
    gmtime_r(&t, &tmv);
    LocalTime lt = LocalTimeFrom(tmv);
    lt.dst = dst_;
    return lt;
  }
  void Set(std::time_t now) { now_ = now; }
  void Advance(std::time_t seconds) { now_ += seconds; }
  void SetDst(bool dst) { dst_ = dst; }

 private:
  std::time_t now_;
  bool dst_;
};

// Returns 0, 1, 2, ... (mod 32768), or a scripted sequence. Threads of one test (writers running beside
// a sync) draw from it as the engine's own source lets them: one step at a time, so that two threads never
// get the same value, which with a pinned clock would give two new records one identity.
class SequenceRandom : public RandomSource {
 public:
  int Next15() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!script.empty()) {
      int v = script.front();
      script.pop_front();
      return v & 0x7FFF;
    }
    return next_++ & 0x7FFF;
  }
  std::deque<int> script;  // set before the threads start

 private:
  std::mutex mutex_;
  int next_ = 0;
};

// Installs a recording host, a fixed clock and a sequence random source for one test, with the given
// profile, and restores the defaults afterwards.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEngineProfile(DesktopProfile());
    SetEngineHost(&host);
    SetEngineClock(&clock);
    SetEngineRandom(&random);
    Engine().settings = EngineSettings{};
  }
  void TearDown() override {
    SetEngineHost(nullptr);
    SetEngineClock(nullptr);
    SetEngineRandom(nullptr);
    SetEngineFileSystem(nullptr);
    SetEngineProfile(DesktopProfile());
    Engine().settings = EngineSettings{};
  }
  RecordingHost host;
  FixedClock clock;
  SequenceRandom random;
};
