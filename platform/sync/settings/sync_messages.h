// The message sink of the sync settings code: the boxes the library would show (the exchange files'
// failures, the Palm installer's errors) go to a function the program supplies, which shows them or
// writes them to its run log. Without one they go to standard error. Safe across threads.
#pragma once

#include <functional>
#include <string>

namespace corvalin {

using SyncMessageSink = std::function<void(const std::string& caption, const std::string& text)>;

// Replaces the sink; an empty function restores standard error.
void SetSyncMessageSink(SyncMessageSink sink);
// Passes one message to the sink.
void ShowSyncMessage(const std::string& caption, const std::string& text);

}  // namespace corvalin
