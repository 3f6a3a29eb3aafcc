// Test doubles of beaming: an infrared peer that answers from a script and records what the sender did,
// and a view that records what the user would see.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "obex_beam.h"

namespace corvalin::handheld {

class ScriptedLink : public InfraredLink {
 public:
  int startup = 0;
  bool opens = true;
  bool queryFails = false;
  int devicesAfter = 0;  // the query that first finds a device (0 = the first)
  bool noDevice = false;
  bool selectorFails = false;
  int connectFailures = 0;  // connects that fail before one succeeds
  std::deque<int> answers;  // first bytes of the answers, in order; -1 = the peer closed
  int failSendAt = -1;      // the packet whose send fails
  // When set, the peer's answers are this byte stream instead (the peer closes after its end), handed
  // out at most `piece` bytes a receive (0: as many as asked for).
  bool streamAnswers = false;
  std::deque<uint8_t> answerBytes;
  size_t piece = 0;

  std::vector<std::vector<uint8_t>> sent;
  int queries = 0, connects = 0, pauses = 0, closes = 0, cleanups = 0;
  std::string service;

  int Startup() override { return startup; }
  void Cleanup() override { ++cleanups; }
  bool Open() override { return opens; }
  bool Discover(std::vector<std::string>* devices) override {
    ++queries;
    devices->clear();
    if (queryFails) return false;
    if (!noDevice && queries > devicesAfter) devices->push_back("peer");
    return true;
  }
  bool QueryObexSelector(const std::string&, int* selector) override {
    *selector = 5;
    return !selectorFails;
  }
  bool Connect(const std::string&, const std::string& name) override {
    ++connects;
    service = name;
    return connects > connectFailures;
  }
  bool Send(const uint8_t* data, size_t size) override {
    if (static_cast<int>(sent.size()) == failSendAt) return false;
    sent.emplace_back(data, data + size);
    return true;
  }
  int Receive(uint8_t* data, size_t capacity) override {
    if (streamAnswers) {
      size_t n = std::min(capacity, answerBytes.size());
      if (piece > 0) n = std::min(n, piece);
      std::copy_n(answerBytes.begin(), n, data);
      answerBytes.erase(answerBytes.begin(), answerBytes.begin() + static_cast<std::ptrdiff_t>(n));
      return static_cast<int>(n);
    }
    if (answers.empty()) return 0;
    const int answer = answers.front();
    answers.pop_front();
    if (answer < 0) return 0;
    data[0] = static_cast<uint8_t>(answer);
    data[1] = 0;
    data[2] = 3;
    return 3;
  }
  void Close() override { ++closes; }
  int LastError() const override { return 10060; }
  void Pause(int) override { ++pauses; }
};

class ScriptedView : public BeamView {
 public:
  bool answer = true;
  std::vector<std::string> events;
  int cursor = 0;
  void WaitCursor(bool on) override { cursor += on ? 1 : -1; }
  void ShowStatus(const std::string& text) override { events.push_back("show:" + text); }
  void HideStatus() override { events.push_back("hide"); }
  void DestroyStatus() override { events.push_back("destroy"); }
  bool Ask(const std::string& caption, const std::string& text) override {
    events.push_back("ask:" + caption + "|" + text);
    return answer;
  }
  void Message(const std::string& caption, const std::string& text, MessageIcon) override {
    events.push_back("message:" + caption + "|" + text);
  }
  std::string LastMessage() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->rfind("message:", 0) == 0) return it->substr(8);
    return "";
  }
};

// The answers of a peer that takes a file of `size` bytes.
inline std::deque<int> GoodAnswers(size_t size) {
  std::deque<int> answers{0xA0, 0x90};
  for (size_t n = 0; n < size / 1024; ++n) answers.push_back(0x90);
  answers.push_back(0xA0);
  return answers;
}

// An infrared link that does not start: a beam gets as far as the link and fails there.
struct RefusingLink : InfraredLink {
  int Startup() override { return 10050; }
  void Cleanup() override {}
  bool Open() override { return false; }
  bool Discover(std::vector<std::string>*) override { return false; }
  bool QueryObexSelector(const std::string&, int*) override { return false; }
  bool Connect(const std::string&, const std::string&) override { return false; }
  bool Send(const uint8_t*, size_t) override { return false; }
  int Receive(uint8_t*, size_t) override { return -1; }
  void Close() override {}
  int LastError() const override { return 10050; }
  void Pause(int) override {}
};

}  // namespace corvalin::handheld
