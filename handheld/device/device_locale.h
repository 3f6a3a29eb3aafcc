// The device's locale conventions (date and time patterns, separators, designators, the decimal
// separator) and its clock.
//
// The conventions come from the system locale (the environment's LC_ALL, LC_TIME, LC_NUMERIC, LANG);
// a file "locale.ini" in the device root overrides single values, one "Name=Value" line each:
// DateSeparator, ShortDate, TimeSeparator, TimeFormat, AMDesignator, PMDesignator, DecimalSeparator.
// Unknown names, lines without "=" and values that do not fit are ignored; the file's text is
// Windows-1252.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "engine_context.h"

namespace corvalin::handheld {

// Applies the override lines of `text` to `formats`.
void ApplyLocaleOverrides(const std::string& text, LocaleFormats& formats);
// The largest override file: a few lines; a larger one is no such file.
inline constexpr uint64_t kLargestLocaleFile = 64u << 10;
// The system conventions with the device root's override file applied. A file that cannot be read (a
// pipe, a device, a folder) or is larger than kLargestLocaleFile is not read: `problem` then gets the
// sentence naming it and its cause, and the system's conventions hold alone.
LocaleFormats DeviceLocaleFormats(const std::string& deviceRoot, std::string* problem = nullptr);

// The device clock: the system clock, or a fixed "now" once one is set (tests, a device whose clock the
// user set apart).
class DeviceClock : public Clock {
 public:
  std::time_t Now() override { return fixed_ ? now_ : std::time(nullptr); }
  LocalTime Local(std::time_t t) override { return system_.Local(t); }
  void SetNow(std::time_t now) {
    now_ = now;
    fixed_ = true;
  }
  void Release() { fixed_ = false; }

 private:
  SystemClock system_;
  std::time_t now_ = 0;
  bool fixed_ = false;
};

}  // namespace corvalin::handheld
