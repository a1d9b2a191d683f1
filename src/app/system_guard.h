#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace tbr {

// Holds the machine's sleep and shutdown off until it is destroyed.
class SleepBlock {
 public:
  virtual ~SleepBlock() = default;
};

// A block, or why none is held (a short English text).
struct SleepBlockOutcome {
  std::unique_ptr<SleepBlock> block;
  std::string reason;
};

// Where the machine's power comes from now.
struct PowerState {
  bool onBattery = false;         // a battery feeds the machine and is discharging
  double batteryPercent = 100.0;  // its charge; meaningful only when onBattery
};

// What the update asks of the system around a write: sleep and shutdown held off, and
// the power it runs on. Linux: logind's Inhibit and UPower on the system bus (the one
// DBUS_SYSTEM_BUS_ADDRESS names, when set). Windows: the thread's execution state and
// GetSystemPowerStatus.
class SystemGuard {
 public:
  virtual ~SystemGuard() = default;
  virtual SleepBlockOutcome BlockSleep() = 0;
  // A machine without a battery, or whose power cannot be read, is not on battery.
  virtual PowerState ReadPowerState() = 0;
};

// The platform's guard; each call waits at most `callTimeout` for the system to answer.
std::unique_ptr<SystemGuard> MakePlatformSystemGuard(std::chrono::milliseconds callTimeout);

// The one "who" and "why" the block is taken under.
inline constexpr char kSleepBlockWho[] = "TBR-5400KD FW-Updater";
inline constexpr char kSleepBlockWhy[] = "Writing firmware to the TBR-5400KD";

}  // namespace tbr
