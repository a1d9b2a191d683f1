/*
 * Stands in for the updater window in tests. Each override stores what it was given: events are
 * appended to vectors or counted, while labels and switches keep just their latest value.
 * AskNoUpdateNeeded and ShowErrorBox also run a hook inside the call, so a test can act while the
 * controller is still waiting for the window. Nothing is locked, so calls and the test's reads
 * must not overlap between threads.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "workflow/updater_view.h"

namespace tbr::test {

// Records what the controller asks of its window.
struct FakeView : UpdaterView {
  std::vector<int> statuses;
  std::vector<int> errorBoxes;
  std::vector<std::string> errorDetails;  // of the boxes that had details
  std::vector<int> errorReasons;          // of the boxes that had a reason
  std::function<void()> onErrorBox;       // while the box is "open"
  std::vector<bool> busy;                 // SetBusy calls
  int broughtToFront = 0;
  std::vector<int> results;
  std::vector<bool> verified;               // beside each result
  std::vector<UpdateDetail> resultDetails;  // ShowResultDetail calls
  std::vector<std::string> recordings;      // and the recording each named
  std::vector<int> quits;
  bool startEnabled = false;
  std::string installedLabel;
  std::string packageLabel;
  int questions = 0;
  bool answer = true;
  // Runs before `answer` is read, so it can still change the reply to the question being asked.
  std::function<void()> onQuestion;
  bool progressShown = false;
  // Set to false to make ShowProgress report failure.
  bool progressAvailable = true;
  std::vector<std::string> historyProblems;
  std::vector<double> batteryLow;                // ShowBatteryLow calls
  std::vector<std::string> noSleepBlockReasons;  // ShowNoSleepBlock calls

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
  // The assignment is also the return value: with progressAvailable false, the caller gets false
  // and progressShown is cleared.
  bool ShowProgress() override { return progressShown = progressAvailable; }
  void HideProgress() override { progressShown = false; }
  // Both vectors grow together, so recordings[i] belongs to resultDetails[i].
  void ShowResultDetail(const UpdateDetail& detail, const std::string& recording) override {
    resultDetails.push_back(detail);
    recordings.push_back(recording);
  }
  void ShowResult(int resultCode, bool isVerified) override {
    results.push_back(resultCode);
    verified.push_back(isVerified);
  }
  void ShowErrorBox(int textId) override {
    // Recorded before the hook runs, so the hook finds its own box last in the list.
    errorBoxes.push_back(textId);
    if (onErrorBox)
      onErrorBox();
  }
  // Goes through ShowErrorBox, so the box is also in errorBoxes and runs the hook. Boxes without
  // details add nothing here, so indexes of the two vectors need not match.
  void ShowErrorDetails(int textId, const std::string& details) override {
    errorDetails.push_back(details);
    ShowErrorBox(textId);
  }
  void ShowErrorReason(int textId, int reasonTextId) override {
    errorReasons.push_back(reasonTextId);
    ShowErrorBox(textId);
  }
  void SetBusy(bool on) override { busy.push_back(on); }
  void BringToFront() override { ++broughtToFront; }
  void ShowHistoryProblem(const std::string& problem) override {
    historyProblems.push_back(problem);
  }
  void ShowBatteryLow(double percent) override { batteryLow.push_back(percent); }
  void ShowNoSleepBlock(const std::string& reason) override {
    noSleepBlockReasons.push_back(reason);
  }
  void PostQuit(int exitCode) override { quits.push_back(exitCode); }
};

}  // namespace tbr::test
