// A scripted stand-in for the handheld program's services: messages and questions are recorded and
// answered from a queue, timers are kept in a table and fired by the test, and each dialog run calls
// the script queued for its dialog id (a dialog without a script ends with 2).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "handheld_services.h"
#include "phone_screen.h"

namespace corvalin::handheld {

class ScriptedServices : public HandheldServices {
 public:
  using Script = std::function<void(HandheldDialog&)>;

  void ShowMessage(const QString& caption, const QString& text, MessageIcon) override {
    messages.push_back(caption + "|" + text);
  }
  using HandheldServices::AskYesNo;
  bool AskYesNo(const QString& caption, const QString& text, MessageIcon, QuestionDefault keyAnswer) override {
    questions.push_back(caption + "|" + text);
    defaults.push_back(keyAnswer);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  int TrackPopupMenu(QWidget* owner, QMenu& menu, QPoint at) override {
    return menus ? menus(owner, menu, at) : HandheldServices::TrackPopupMenu(owner, menu, at);
  }
  void StartTimer(TimerTarget* target, int id, int periodMs) override { timers[{target, id}] = periodMs; }
  void StopTimer(TimerTarget* target, int id) override { timers.erase({target, id}); }
  void StopAllTimers(TimerTarget* target) override {
    for (auto it = timers.begin(); it != timers.end();) it = it->first.first == target ? timers.erase(it) : std::next(it);
  }
  int RunDialog(HandheldDialog& dialog) override {
    runs.push_back(dialog.DialogId());
    ++depth;
    dialog.InitDialog();
    if (!dialog.Ended()) {
      auto it = scripts.find(dialog.DialogId());
      if (it != scripts.end() && !it->second.empty()) {
        Script script = std::move(it->second.front());
        it->second.pop_front();
        script(dialog);
      }
    }
    if (!dialog.Ended()) dialog.EndDialog(2);
    --depth;
    return dialog.Result();
  }
  void PlaySound(const QString& name) override { sounds.push_back(name); }
  void SetWaitCursor(bool on) override { waitDepth += on ? 1 : -1; }

  bool Running(TimerTarget* target, int id) const { return timers.count({target, id}) != 0; }
  // Fires a running timer; false when it does not run.
  bool Fire(TimerTarget* target, int id) {
    if (!Running(target, id)) return false;
    target->OnTimer(id);
    return true;
  }
  void Queue(int dialogId, Script script) { scripts[dialogId].push_back(std::move(script)); }

  std::vector<QString> messages, questions, sounds;
  // The answer of the action key and Back to each question, in the order of `questions`.
  std::vector<QuestionDefault> defaults;
  std::deque<bool> answers;
  std::map<std::pair<TimerTarget*, int>, int> timers;
  std::map<int, std::deque<Script>> scripts;
  std::vector<int> runs;
  int depth = 0;
  int waitDepth = 0;
  // Picks from each popup menu shown (empty: the real menu runs).
  std::function<int(QWidget* owner, QMenu& menu, QPoint at)> menus;
};

}  // namespace corvalin::handheld
