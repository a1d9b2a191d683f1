#include "cli/controller_session.h"

#include "common/message_sink.h"
#include "firmware/package.h"
#include "workflow/device_state.h"

namespace tbr::cli {

ControllerSession::ControllerSession(CliView& view, const CliContext& context)
    : context_(context), view_(view), controller_(view, queue_, context.timing, context.backend) {}

bool ControllerSession::Start(std::shared_ptr<const Package> package, const std::string& fileName) {
  controller_.BeginStartUp();
  return controller_.CompleteStartUp(std::move(package), fileName);
}

void ControllerSession::Pump(std::chrono::milliseconds wait) {
  auto message = queue_.Take(wait);
  while (message) {
    if (message->message == kMsgUpdateProgress) {
      view_.OnProgress(static_cast<int>(message->wParam));
    } else {
      if (message->message == kMsgDeviceState) {
        lastState_ = static_cast<int>(message->wParam);
        stateSeen_ = true;
      }
      controller_.HandleMessage(message->message, message->wParam, message->lParam);
      // The caller sees the update's end before anything that came after it: what it
      // does next (end, or verify) must not depend on how fast the device came back.
      if (message->message == kMsgUpdateFinished)
        return;
    }
    message = queue_.Take(std::chrono::milliseconds(0));
  }
}

std::optional<int> ControllerSession::WaitForFirstState() {
  // The watcher reports its first probe one probe interval after it started; a watcher
  // that never reports counts as no device rather than a hang.
  const auto deadline = std::chrono::steady_clock::now() + 20 * context_.timing.probeInterval +
                        std::chrono::seconds(2);
  while (!stateSeen_) {
    if (context_.Interrupts() > 0)
      return std::nullopt;
    if (std::chrono::steady_clock::now() > deadline)
      return kDeviceStateAbsent;
    Pump(std::chrono::milliseconds(50));
  }
  return lastState_;
}

}  // namespace tbr::cli
