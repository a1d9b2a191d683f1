#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/message_sink.h"
#include "common/timing.h"
#include "workflow/updater_view.h"

namespace tbr {

// Every wait of the sequence shrunk to milliseconds; the command time-outs stay as they
// are, since a device that answers never makes the host wait them.
inline Timing FastTiming() {
  Timing t;
  t.probeInterval = Millis{1};
  t.countdownStep = Millis{1};
  t.updateModePoll = Millis{1};
  t.waitUpdateMode = Millis{10000};  // reached only by a failing test
  t.waitUpdateModeAgain = Millis{1000};
  t.threadStop = Millis{10000};
  return t;
}

// Records what the controller asks of its window.
struct FakeView : UpdaterView {
  std::vector<int> statuses;
  std::vector<int> errorBoxes;
  std::vector<int> results;
  std::vector<int> quits;
  bool startEnabled = false;
  std::string installedLabel;
  std::string packageLabel;
  int questions = 0;
  bool answer = true;
  std::function<void()> onQuestion;
  bool progressShown = false;
  bool progressAvailable = true;

  void SetStatusText(int id) override { statuses.push_back(id); }
  void SetStartEnabled(bool enabled) override { startEnabled = enabled; }
  void SetInstalledVersionLabel(const std::string& text) override { installedLabel = text; }
  void SetPackageVersionLabel(const std::string& text) override { packageLabel = text; }
  bool AskNoUpdateNeeded() override {
    ++questions;
    if (onQuestion)
      onQuestion();
    return answer;
  }
  bool ShowProgress() override { return progressShown = progressAvailable; }
  void HideProgress() override { progressShown = false; }
  void ShowResult(int resultCode) override { results.push_back(resultCode); }
  void ShowErrorBox(int textId) override { errorBoxes.push_back(textId); }
  void PostQuit(int exitCode) override { quits.push_back(exitCode); }
};

// The UI thread's queue: workers post, the test thread takes the messages and hands
// them to the controller, as a window's event loop would.
class QueueSink : public MessageSink {
 public:
  struct Message {
    std::uint32_t message;
    std::intptr_t wParam;
  };
  void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t) override {
    {
      std::lock_guard lock(mutex_);
      if (message == kMsgUpdateProgress) {
        progress_.push_back(wParam);
        return;
      }
      queue_.push_back({message, wParam});
    }
    changed_.notify_all();
  }
  // The overall percentages posted so far.
  std::vector<std::intptr_t> Progress() {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  bool Take(Message* out) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !queue_.empty(); })) {
      return false;
    }
    *out = queue_.front();
    queue_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Message> queue_;
  std::vector<std::intptr_t> progress_;
};

}  // namespace tbr
