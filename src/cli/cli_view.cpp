#include "cli/cli_view.h"

#include <ostream>
#include <string>

#include "app/ui_strings.h"
#include "cli/cli_context.h"
#include "cli/progress_display.h"
#include "cli/text_format.h"

namespace tbr::cli {

CliView::CliView(std::ostream& err, UiLanguage language) : err_(err), language_(language) {}

void CliView::OnProgress(int percent) {
  if (progress_ != nullptr && progressShown_)
    progress_->Update(percent);
}

bool CliView::AskNoUpdateNeeded() {
  return ask_ ? ask_() : false;
}

bool CliView::ShowProgress() {
  progressShown_ = true;
  if (progress_ != nullptr)
    progress_->Begin();
  return true;
}

// The display stays up: the command goes on to verify the update on it, and ends it.
void CliView::HideProgress() {
  progressShown_ = false;
}

void CliView::ShowErrorBox(int textId) {
  lastError_ = textId;
  err_ << "tbr5400kd-cli: " << ConsoleText(textId, language_) << "\n" << std::flush;
}

void CliView::ShowHistoryProblem(const std::string& problem) {
  Note("tbr5400kd-cli: " + FillText(ConsoleText(kTextCliHistoryProblem, language_), {problem}));
}

void CliView::ShowNoSleepBlock(const std::string& reason) {
  noSleepBlockReason_ = reason;
  Note("tbr5400kd-cli: " + FillText(ConsoleText(kTextCliNoSleepBlock, language_), {reason}));
}

// A line on standard error that the progress display (when there is one) keeps apart
// from its bar.
void CliView::Note(const std::string& line) {
  if (progress_ != nullptr) {
    progress_->Note(err_, line);
  } else {
    err_ << line << "\n" << std::flush;
  }
}

}  // namespace tbr::cli
