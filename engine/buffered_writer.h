// A file written in few, large writes: small pieces are gathered in a buffer, and bytes that stay in
// memory until the end (record images) are written from where they lie, runs that follow one another in
// memory joined into one write. Save writes a whole database through one of these.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "file_system.h"

namespace corvalin {

// As a WritableFile it appends by copying; Sync and Close write what it holds first. The first error
// sticks: later calls do nothing and report it.
class BufferedWriter : public WritableFile {
 public:
  // Writes to `file`, which stays the caller's and must outlive the writer.
  explicit BufferedWriter(WritableFile* file, size_t bufferSize = size_t{1} << 20);

  int Append(const void* data, size_t n) override { return Copy(data, n) ? 0 : error_; }
  int Sync() override {
    if (!Finish()) return error_;
    return Fail(file_ ? file_->Sync() : EBADF);
  }
  int Close() override {
    Finish();
    const int closed = file_ ? file_->Close() : EBADF;
    return error_ ? error_ : closed;
  }

  // Room for n bytes at the end of the buffer, for the caller to fill at once: null when n is larger
  // than the buffer, after an error, or when the buffer cannot be had.
  uint8_t* Reserve(size_t n);
  // Copies the bytes (written straight from where they are when they are many).
  bool Copy(const void* bytes, size_t n);
  // Bytes that stay where they are, unchanged, until Finish: joined to the bytes put before when they
  // follow them in memory, and written from there.
  bool PutInPlace(const uint8_t* bytes, size_t n);
  // Writes everything still held: true when every byte was written.
  bool Finish();

  // The first error of the file (an errno value), 0 when none.
  int error() const { return error_; }
  // Bytes put so far (written or still held).
  uint64_t size() const { return size_; }

 private:
  int Fail(int error) {
    if (error && !error_) error_ = error;
    return error_;
  }
  bool EndRun();
  bool FlushBuffer();
  // Copies into the buffer, writing it out each time it fills (makes the buffer on first use).
  bool Gather(const uint8_t* bytes, size_t n);
  bool Write(const void* bytes, size_t n);

  WritableFile* file_;
  size_t capacity_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t used_ = 0;
  const uint8_t* run_ = nullptr;  // the bytes put in place and not yet written
  size_t runSize_ = 0;
  uint64_t size_ = 0;
  int error_ = 0;
};

}  // namespace corvalin
