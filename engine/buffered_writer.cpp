// Few large writes: pieces gathered in one buffer, long runs of memory written in place.
#include "buffered_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine_context.h"

namespace corvalin {

namespace {

// Runs in place at least this long are written from where they are; shorter ones are copied into the
// buffer, as a write costs more than copying a few kilobytes.
constexpr size_t kDirectWrite = size_t{64} << 10;

}  // namespace

BufferedWriter::BufferedWriter(WritableFile* file, size_t bufferSize)
    : file_(file), capacity_(bufferSize ? bufferSize : 1) {}

bool BufferedWriter::Write(const void* bytes, size_t n) {
  if (error_) return false;
  if (n == 0) return true;
  if (!file_) {
    error_ = EBADF;
    return false;
  }
  error_ = file_->Append(bytes, n);
  return error_ == 0;
}

bool BufferedWriter::FlushBuffer() {
  const size_t n = used_;
  used_ = 0;
  return Write(buffer_.get(), n);
}

bool BufferedWriter::Gather(const uint8_t* bytes, size_t n) {
  if (error_) return false;
  if (!buffer_) {
    buffer_.reset(GuardMemory<uint8_t*>(nullptr, [this] { return new uint8_t[capacity_]; }));
    if (!buffer_) {
      error_ = ENOMEM;
      return false;
    }
  }
  while (n > 0) {
    if (used_ == capacity_ && !FlushBuffer()) return false;
    const size_t part = std::min(n, capacity_ - used_);
    std::memcpy(buffer_.get() + used_, bytes, part);
    used_ += part;
    bytes += part;
    n -= part;
  }
  return true;
}

bool BufferedWriter::EndRun() {
  const uint8_t* run = run_;
  const size_t n = runSize_;
  run_ = nullptr;
  runSize_ = 0;
  if (n == 0) return !error_;
  if (n >= kDirectWrite) return FlushBuffer() && Write(run, n);
  return Gather(run, n);
}

uint8_t* BufferedWriter::Reserve(size_t n) {
  if (error_ || n > capacity_ || !EndRun() || !Gather(nullptr, 0)) return nullptr;
  if (capacity_ - used_ < n && !FlushBuffer()) return nullptr;
  uint8_t* room = buffer_.get() + used_;
  used_ += n;
  size_ += n;
  return room;
}

bool BufferedWriter::Copy(const void* bytes, size_t n) {
  if (!EndRun()) return false;
  const bool written = n >= kDirectWrite ? FlushBuffer() && Write(bytes, n)
                                         : Gather(static_cast<const uint8_t*>(bytes), n);
  if (written) size_ += n;
  return written;
}

bool BufferedWriter::PutInPlace(const uint8_t* bytes, size_t n) {
  if (error_) return false;
  if (n == 0) return true;
  size_ += n;
  if (runSize_ && run_ + runSize_ == bytes) {
    runSize_ += n;
    return true;
  }
  if (!EndRun()) return false;
  run_ = bytes;
  runSize_ = n;
  return true;
}

bool BufferedWriter::Finish() { return EndRun() && FlushBuffer(); }

}  // namespace corvalin
