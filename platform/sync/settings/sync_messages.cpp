/*
 * Keeps one process-wide message sink behind a mutex and passes each message to it, or to standard
 * error when none is set.
 */
#include "sync_messages.h"

#include <cstdio>
#include <mutex>

namespace corvalin {

namespace {

std::mutex g_sinkMutex;

SyncMessageSink& Sink() {
  static SyncMessageSink sink;
  return sink;
}

}  // namespace

void SetSyncMessageSink(SyncMessageSink sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  Sink() = std::move(sink);
}

void ShowSyncMessage(const std::string& caption, const std::string& text) {
  SyncMessageSink sink;
  {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    // The sink is copied under the lock and called after it is released, so a sink that calls
    // SetSyncMessageSink does not deadlock.
    sink = Sink();
  }
  if (sink) {
    sink(caption, text);
    return;
  }
  if (caption.empty())
    std::fprintf(stderr, "%s\n", text.c_str());
  else
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace corvalin
