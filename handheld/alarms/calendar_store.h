// The device's calendar on Linux: the appointments that mirror alarms set by hand, kept in a small file of
// the device ("<device root>/Windows/Calendar.txt"). A session is opened (Logon), items are made and
// found, and the session is closed (Logoff).
//
// File: the first line "CORVALIN CALENDAR 1", then one line per appointment:
// "<year> <month> <day> <hour> <minute> <second>\t<subject>" (the subject in Windows-1252). Each change
// holds the file and replaces it whole; a file that does not read is never overwritten.
//
// A failing store never ends the program: the session reports it ("Logon failed.", "POOM session
// failure", "Could not create new item") through the engine host's message box and the caller goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvalin::handheld {

inline constexpr const char* kAlarmAppointmentSubject = "Corvalin Alarm Entry";

// A local date and time to the second.
struct CalendarMoment {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// The moment of seconds since 1904.
CalendarMoment MomentOfSeconds(uint32_t seconds);

struct Appointment {
  CalendarMoment start;
  std::string subject;
};

class CalendarStore {
 public:
  explicit CalendarStore(std::string file) : file_(std::move(file)) {}

  // PoomLogon: opens a session when the store reads; else "Logon failed." (caption "Warning") and false.
  bool Logon();
  // PoomLogoff: ends the session.
  void Logoff() { session_ = false; }

  // CreatePoomAlarmItem: an appointment "Corvalin Alarm Entry" starting at the moment. Without a session
  // "POOM session failure", when it cannot be stored "Could not create new item" (caption "Error"); the
  // result is 1 in every case, as callers ignore it.
  int CreateAlarmItem(const CalendarMoment& moment);
  // FindPoomAlarmItem: deletes the first appointment "Corvalin Alarm Entry" starting in the moment's
  // minute (year, month, day, hour, minute): 1 deleted, 0 none (or no session).
  int FindAlarmItem(const CalendarMoment& moment);

  // Every appointment of the store (empty when it does not read).
  std::vector<Appointment> Appointments() const;
  const std::string& File() const { return file_; }

 private:
  std::string file_;
  bool session_ = false;
};

}  // namespace corvalin::handheld
