// DesktopHost: what the engine asks of CorvalinDesktop. Engine messages and questions go to the message
// service, password prompts to TPasswordForm, progress to TProgressForm, the registry to the per-user
// store. The hooks for the handheld-user folders and the linked-record cascade are filled by the parts
// that own them (the std::function members).
#pragma once

#include <functional>
#include <string>

#include "engine_context.h"
#include "registry_store.h"

namespace corvalin {

class MessageService;
class TDatabaseListView;

// An engine message, or a yes/no question (true for yes), through the message service; the engine's
// texts are Windows-1252.
void ShowEngineMessage(MessageService& messages, const char* caption, const char* text, MessageIcon icon);
bool AskEngineQuestion(MessageService& messages, const char* caption, const char* text);

class DesktopHost : public RegistryHostAdapter<EngineHost> {
 public:
  explicit DesktopHost(TDatabaseListView& main) : main_(main) {}

  void ShowMessage(const char* caption, const char* text, MessageIcon icon) override;
  bool AskYesNo(const char* caption, const char* text) override;
  bool PromptPassword(int mode, char* out, size_t outSize) override;
  void ProgressBegin(const char* text, long maximum) override;
  void ProgressStep(long position) override;
  void ProgressEnd() override;
  void ProgressText(const char* text) override;
  void DeleteLinkedRecords(CorvalinPDB* db, uint32_t record) override;
  bool UserFolderOfDatabase(const char* databasePath, std::string& userFolder) override;

  std::function<void(CorvalinPDB*, uint32_t)> deleteLinkedRecords;
  std::function<bool(const char*, std::string&)> userFolderOfDatabase;

 private:
  TDatabaseListView& main_;
};

}  // namespace corvalin
