/*
 * Keeps the calendar's appointments in a text file and provides the session calls the alarm code
 * uses. Parse and Format convert between the file's lines and Appointment values. Each change runs
 * inside ChangeHeldFile, so it reads the file under the hold, edits the list and writes it back
 * whole. Logon only checks that the file reads and parses and records that in session_;
 * CreateAlarmItem and FindAlarmItem need the flag, and Logoff clears it.
 */
#include "calendar_store.h"

#include <cstdio>

#include "dates.h"
#include "engine_context.h"
#include "held_file.h"

namespace corvalin::handheld {

namespace {

constexpr const char* kMagic = "CORVALIN CALENDAR 1";
// 4 << 20 is 4194304 bytes, the cap passed to every read of the calendar; a larger file fails to
// read.
constexpr uint64_t kFileLimit = 4 << 20;

bool Parse(const std::string& text, std::vector<Appointment>* items) {
  items->clear();
  // An empty text, as a missing file gives, is an empty calendar.
  if (text.empty()) return true;
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // Every line, the last one included, must end with a newline, or the whole file fails to
    // parse.
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      if (line != kMagic) return false;
      first = false;
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    Appointment item;
    CalendarMoment& m = item.start;
    char rest = 0;
    // The trailing %c catches anything after the six numbers, even a single space, making the
    // count 7 so the line is rejected.
    if (std::sscanf(line.substr(0, tab).c_str(), "%d %d %d %d %d %d%c", &m.year, &m.month, &m.day, &m.hour, &m.minute,
                    &m.second, &rest) != 6)
      return false;
    // The subject is everything after the first tab, so it may itself contain tabs.
    item.subject = line.substr(tab + 1);
    items->push_back(std::move(item));
  }
  return !first;
}

std::string Format(const std::vector<Appointment>& items) {
  std::string text = std::string(kMagic) + "\n";
  for (const Appointment& item : items) {
    const CalendarMoment& m = item.start;
    char line[96];
    // 96 bytes is enough for six ints with their separators and the tab.
    std::snprintf(line, sizeof line, "%d %d %d %d %d %d\t", m.year, m.month, m.day, m.hour, m.minute, m.second);
    text += line + item.subject + "\n";
  }
  return text;
}

// Seconds are ignored, so 09:30:00 and 09:30:45 count as the same minute.
bool SameMinute(const CalendarMoment& a, const CalendarMoment& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute;
}

}  // namespace

CalendarMoment MomentOfSeconds(uint32_t seconds) {
  CalendarMoment m;
  // DateTimeFromSeconds takes month, day and year in that order.
  DateTimeFromSeconds(seconds, &m.month, &m.day, &m.year, &m.hour, &m.minute, &m.second);
  return m;
}

bool CalendarStore::Logon() {
  std::string text, error;
  std::vector<Appointment> items;
  // A missing file reads as empty, so Logon succeeds on it.
  session_ = ReadHeldFile(file_, kFileLimit, &text, &error) && Parse(text, &items);
  if (!session_) EngineMessage("Warning", "Logon failed.", MessageIcon::Warning);
  return session_;
}

int CalendarStore::CreateAlarmItem(const CalendarMoment& moment) {
  if (!session_) {
    EngineMessage("Error", "POOM session failure", MessageIcon::Error);
    // Returns 1 here as well, so the caller cannot tell a failure from the result.
    return 1;
  }
  std::string error;
  const bool made = ChangeHeldFile(
      file_, kFileLimit,
      [&](std::string& text, std::string*) {
        std::vector<Appointment> items;
        if (!Parse(text, &items)) return HeldChange::Fail;
        // The appointment is appended with no check for one already at that moment.
        items.push_back({moment, kAlarmAppointmentSubject});
        text = Format(items);
        return HeldChange::Write;
      },
      &error);
  if (!made) EngineMessage("Error", "Could not create new item", MessageIcon::Error);
  return 1;
}

int CalendarStore::FindAlarmItem(const CalendarMoment& moment) {
  if (!session_) return 0;
  bool found = false;
  std::string error;
  const bool done = ChangeHeldFile(
      file_, kFileLimit,
      [&](std::string& text, std::string*) {
        std::vector<Appointment> items;
        if (!Parse(text, &items)) return HeldChange::Fail;
        for (auto it = items.begin(); it != items.end(); ++it) {
          // Only the first match is removed; a second appointment in the same minute stays.
          if (it->subject == kAlarmAppointmentSubject && SameMinute(it->start, moment)) {
            items.erase(it);
            found = true;
            text = Format(items);
            return HeldChange::Write;
          }
        }
        // Keep leaves the file as it was, and with found still false the result is 0.
        return HeldChange::Keep;
      },
      &error);
  return done && found ? 1 : 0;
}

std::vector<Appointment> CalendarStore::Appointments() const {
  std::string text, error;
  std::vector<Appointment> items;
  // A read or parse failure gives an empty list, the same as an empty store.
  if (!ReadHeldFile(file_, kFileLimit, &text, &error) || !Parse(text, &items)) items.clear();
  return items;
}

}  // namespace corvalin::handheld
