#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "app/ui_language.h"
#include "workflow/updater_view.h"

namespace tbr::cli {

class ProgressDisplay;

// The controller's view on the command line. It shows nothing by itself but the error
// boxes (on standard error); the commands read what it was told and print their own
// output, and the update's progress goes to the ProgressDisplay it is given.
class CliView final : public UpdaterView {
 public:
  CliView(std::ostream& err, UiLanguage language);

  // The "No update needed" question; without one the answer is Cancel.
  void SetQuestion(std::function<bool()> ask) { ask_ = std::move(ask); }
  void SetProgressDisplay(ProgressDisplay* progress) { progress_ = progress; }
  // A kMsgUpdateProgress from the update thread.
  void OnProgress(int percent);

  void SetStatusText(int textId) override { statusId_ = textId; }
  void SetStartEnabled(bool) override {}
  void SetInstalledVersionLabel(const std::string&) override {}
  void SetPackageVersionLabel(const std::string&) override {}
  bool AskNoUpdateNeeded() override;
  bool ShowProgress() override;
  void HideProgress() override;
  void ShowResult(int resultCode, bool verified) override {
    result_ = resultCode;
    verified_ = verified;
  }
  void ShowErrorBox(int textId) override;
  void ShowHistoryProblem(const std::string& problem) override;
  void ShowBatteryLow(double batteryPercent) override { batteryLow_ = batteryPercent; }
  void ShowNoSleepBlock(const std::string& reason) override;
  void PostQuit(int exitCode) override { quitCode_ = exitCode; }

  int StatusId() const { return statusId_; }
  std::optional<int> Result() const { return result_; }
  // The result was 0 and the device reads back the package's versions.
  bool Verified() const { return verified_; }
  std::optional<int> QuitCode() const { return quitCode_; }
  std::optional<int> LastError() const { return lastError_; }
  // The battery's charge when Start was refused for it.
  std::optional<double> BatteryLow() const { return batteryLow_; }
  // Why the update runs without sleep and shutdown held off (English; empty: held).
  const std::string& NoSleepBlockReason() const { return noSleepBlockReason_; }

 private:
  void Note(const std::string& line);

  std::ostream& err_;
  UiLanguage language_;
  std::function<bool()> ask_;
  ProgressDisplay* progress_ = nullptr;
  int statusId_ = 0;
  bool progressShown_ = false;
  std::optional<int> result_;
  bool verified_ = false;
  std::optional<int> quitCode_;
  std::optional<int> lastError_;
  std::optional<double> batteryLow_;
  std::string noSleepBlockReason_;
};

}  // namespace tbr::cli
