// The forms designer's engine host. The designer's engine shows no messages of its own (its profile
// sends them to the trace hook); the host keeps them, so that the program can name the reason of a
// failed load and write them to its log, and it answers the engine's registry calls from the store.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine_context.h"
#include "registry_store.h"

namespace corvalin {
namespace designer {

class DesignerEngineHost : public RegistryHostAdapter<EngineHost> {
 public:
  // Every engine message since the last ClearMessages, without the trace prefix, oldest first.
  const std::vector<std::string>& Messages() const { return messages_; }
  // The latest of them; empty when there is none.
  std::string LastMessage() const { return messages_.empty() ? std::string() : messages_.back(); }
  void ClearMessages() { messages_.clear(); }
  // Where every trace line goes as well (the program's log); none by default.
  void SetLogSink(std::function<void(const std::string&)> sink) { log_ = std::move(sink); }

  void Trace(const char* line) override;

 private:
  std::vector<std::string> messages_;
  std::function<void(const std::string&)> log_;
};

}  // namespace designer
}  // namespace corvalin
