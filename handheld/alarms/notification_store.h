// The device's user notifications on Linux: a small file of the device (one line per notification:
// handle, moment, whether it has gone off) that the handheld program's timer reads. A notification that
// comes due starts the program, or reaches the running one, with "AppRunToHandleNotification <handle>";
// the program then marks it handled, which removes it.
//
// File: the first line "CORVALIN NOTIFICATIONS 1 <next handle>", then "<handle> <moment> <0|1>" lines
// (moments in seconds since 1904, local time; 1 = gone off). Each change holds the file, reads it,
// changes it and replaces it whole; a file that does not read is never overwritten. Handles are never
// given twice, so an alarm entry left behind by a cleared notification names no later one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record_alarms.h"

namespace corvalin::handheld {

class NotificationStore : public NotificationService {
 public:
  // The store in `file` (made at the first change; its folder must exist).
  explicit NotificationStore(std::string file) : file_(std::move(file)) {}

  uint32_t Set(uint32_t existing, uint32_t time) override;
  bool Clear(uint32_t handle) override;
  void HandleAppNotifications() override;

  // The scheduler's step: the notifications due at `now` that have not gone off, in the order of their
  // moments, marked as gone off. The program is started (or reached) once for each.
  std::vector<uint32_t> TakeDue(uint32_t now);
  // The earliest moment of a notification that has not gone off; 0 when there is none.
  uint32_t NextDue() const;
  // The moment of a notification; false when it is not set.
  bool Moment(uint32_t handle, uint32_t* time) const;

  const std::string& File() const { return file_; }
  // Why the last call failed (empty after a success).
  const std::string& LastError() const { return error_; }

  struct Notification {
    uint32_t handle = 0;
    uint32_t time = 0;
    bool fired = false;
  };

 private:
  struct Contents {
    uint32_t next = 1;
    std::vector<Notification> items;
  };
  bool Read(Contents* contents) const;
  bool Parse(const std::string& text, Contents* contents) const;
  // Runs a change under the file's hold; `change` says whether anything changed.
  template <class Change>
  bool Modify(Change change);

  std::string file_;
  mutable std::string error_;
};

}  // namespace corvalin::handheld
