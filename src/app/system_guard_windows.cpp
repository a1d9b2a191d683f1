#include <windows.h>

#include "app/system_guard.h"

namespace tbr {

namespace {

// GetSystemPowerStatus's values that mean "not known" or "no battery".
constexpr BYTE kAcOffline = 0;
constexpr BYTE kNoBattery = 128;
constexpr BYTE kUnknown = 255;

// The system stays awake while this thread's execution state asks for it; the state is
// the thread's own, so the block is taken and dropped on the same (UI) thread.
class ExecutionState final : public SleepBlock {
 public:
  ~ExecutionState() override { SetThreadExecutionState(ES_CONTINUOUS); }
};

class WindowsSystemGuard final : public SystemGuard {
 public:
  SleepBlockOutcome BlockSleep() override {
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0)
      return {nullptr, "Windows refused to keep the system awake"};
    return {std::make_unique<ExecutionState>(), {}};
  }

  PowerState ReadPowerState() override {
    SYSTEM_POWER_STATUS status{};
    if (!GetSystemPowerStatus(&status) || status.ACLineStatus != kAcOffline ||
        status.BatteryFlag == kNoBattery || status.BatteryFlag == kUnknown ||
        status.BatteryLifePercent == kUnknown) {
      return {};
    }
    return {true, static_cast<double>(status.BatteryLifePercent)};
  }
};

}  // namespace

std::unique_ptr<SystemGuard> MakePlatformSystemGuard(std::chrono::milliseconds /*callTimeout*/) {
  return std::make_unique<WindowsSystemGuard>();
}

}  // namespace tbr
