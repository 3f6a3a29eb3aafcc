/*
 * Keeps the device's pending notifications in a text file: a header line with the magic and the
 * next free handle, then one line per notification with its handle, due time and fired flag. Read
 * parses a snapshot. Modify wraps a change in ChangeHeldFile, parsing under the hold and rewriting
 * the whole file only when the change returns true. Set, Clear, TakeDue and HandleAppNotifications
 * are built on Modify, while NextDue and Moment only read; error_ is shared by all and holds the
 * reason for the last failure.
 */
#include "notification_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "held_file.h"

namespace corvalin::handheld {

namespace {

constexpr const char* kMagic = "CORVALIN NOTIFICATIONS 1";
// A store larger than this is no store of this program.
constexpr uint64_t kFileLimit = 1 << 20;

// Splits on single spaces: two spaces in a row give an empty word, which then fails ParseDecimal,
// while a trailing space adds no empty last word and an empty line gives no words.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(' ', at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words;
}

}  // namespace

bool NotificationStore::Read(Contents* contents) const {
  error_.clear();
  std::string text;
  return ReadHeldFile(file_, kFileLimit, &text, &error_) && Parse(text, contents);
}

bool NotificationStore::Parse(const std::string& text, Contents* contents) const {
  *contents = Contents();
  if (text.empty()) return true;
  size_t at = 0;
  int lineNumber = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      error_ = file_ + ": the last line has no end";
      return false;
    }
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    const std::vector<std::string> words = Words(line);
    Notification item;
    uint32_t fired = 0;
    bool ok;
    if (lineNumber == 1) {
      // The magic is three words, so the header must be exactly four words, and its next handle
      // must be nonzero.
      ok = line.rfind(std::string(kMagic) + " ", 0) == 0 && words.size() == 4 && ParseDecimal(words[3], &contents->next) &&
           contents->next != 0;
    } else {
      // With a header next of 5, "3 1000 0" reads, while a handle of 5 or more, 0, a repeated
      // handle, or a fired flag other than 0 or 1 makes the line fail.
      ok = words.size() == 3 && ParseDecimal(words[0], &item.handle) && item.handle != 0 && item.handle < contents->next &&
           ParseDecimal(words[1], &item.time) && ParseDecimal(words[2], &fired) && fired <= 1;
      for (const Notification& other : contents->items) ok = ok && other.handle != item.handle;
    }
    if (!ok) {
      error_ = file_ + ": line " + std::to_string(lineNumber) + " does not read";
      return false;
    }
    if (lineNumber > 1) {
      item.fired = fired == 1;
      contents->items.push_back(item);
    }
  }
  return true;
}

template <class Change>
bool NotificationStore::Modify(Change change) {
  error_.clear();
  std::string held;
  const bool done = ChangeHeldFile(
      file_, kFileLimit,
      [&](std::string& text, std::string*) {
        Contents contents;
        if (!Parse(text, &contents)) return HeldChange::Fail;
        // A change that returns false without setting error_ means there is nothing to write
        // (Keep); one that sets error_ fails.
        if (!change(contents)) return error_.empty() ? HeldChange::Keep : HeldChange::Fail;
        // The whole file is rewritten from contents, and items keep their order.
        text = std::string(kMagic) + " " + std::to_string(contents.next) + "\n";
        for (const Notification& item : contents.items)
          text += std::to_string(item.handle) + " " + std::to_string(item.time) + (item.fired ? " 1\n" : " 0\n");
        return HeldChange::Write;
      },
      &held);
  // An error set by the change takes precedence over one from the file layer.
  if (!done && error_.empty()) error_ = held;
  return done;
}

// An existing handle of 0, or one not in the store, gets a new handle; setting an existing one
// again clears its fired flag so it can go off again. The result is 0 on failure.
uint32_t NotificationStore::Set(uint32_t existing, uint32_t time) {
  uint32_t handle = 0;
  const bool done = Modify([&](Contents& contents) {
    for (Notification& item : contents.items) {
      if (existing != 0 && item.handle == existing) {
        item.time = time;
        item.fired = false;
        handle = existing;
        return true;
      }
    }
    // A header next of UINT32_MAX leaves no free handle, so this fails with error_ set.
    if (contents.next == UINT32_MAX) {
      error_ = file_ + ": no handle is left";
      return false;
    }
    // With next 7, the new handle is 7 and the header becomes 8.
    handle = contents.next++;
    contents.items.push_back({handle, time, false});
    return true;
  });
  return done ? handle : 0;
}

bool NotificationStore::Clear(uint32_t handle) {
  bool found = false;
  const bool done = Modify([&](Contents& contents) {
    const auto it = std::find_if(contents.items.begin(), contents.items.end(),
                                 [handle](const Notification& item) { return item.handle == handle; });
    // No match returns false with error_ empty, so the file is kept and Clear gives false because
    // found stays false.
    if (it == contents.items.end()) return false;
    contents.items.erase(it);
    found = true;
    return true;
  });
  return done && found;
}

void NotificationStore::HandleAppNotifications() {
  // Drops fired notifications; when none are fired the count is unchanged and nothing is written.
  Modify([](Contents& contents) {
    const size_t before = contents.items.size();
    contents.items.erase(std::remove_if(contents.items.begin(), contents.items.end(),
                                        [](const Notification& item) { return item.fired; }),
                         contents.items.end());
    return contents.items.size() != before;
  });
}

std::vector<uint32_t> NotificationStore::TakeDue(uint32_t now) {
  std::vector<Notification> due;
  const bool done = Modify([&](Contents& contents) {
    for (Notification& item : contents.items) {
      // A time equal to now counts as due: with now 1000, items at 990 and 1000 fire and one at
      // 1001 does not.
      if (item.fired || item.time > now) continue;
      item.fired = true;
      due.push_back(item);
    }
    // With nothing due the change gives Keep and the file is not written.
    return !due.empty();
  });
  if (!done) return {};
  // Sorted by due time; the stable sort keeps file order among equal times.
  std::stable_sort(due.begin(), due.end(), [](const Notification& a, const Notification& b) { return a.time < b.time; });
  std::vector<uint32_t> handles;
  for (const Notification& item : due) handles.push_back(item.handle);
  return handles;
}

// Returns the earliest time among unfired notifications; 0 means none is pending or the store did
// not read.
uint32_t NotificationStore::NextDue() const {
  Contents contents;
  if (!Read(&contents)) return 0;
  uint32_t next = 0;
  for (const Notification& item : contents.items)
    if (!item.fired && (next == 0 || item.time < next)) next = item.time;
  return next;
}

// Fired notifications are found too, as long as they remain in the store.
bool NotificationStore::Moment(uint32_t handle, uint32_t* time) const {
  Contents contents;
  if (!Read(&contents)) return false;
  for (const Notification& item : contents.items) {
    if (item.handle == handle) {
      *time = item.time;
      return true;
    }
  }
  return false;
}

}  // namespace corvalin::handheld
