#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/timing.h"

namespace tbr {
class HidBackend;
}
namespace tbr::sim {
struct DeviceConfig;
}

namespace tbr {

// The test rig's part that every program shares: what tests and measurements need and
// users do not. Builds with the test rig (CMake option TBR_TEST_RIG) compile
// test_rig.cpp; installed programs compile no_test_rig.cpp, where none of it exists and
// the programs' parsers never accept the options that would fill it. Each program keeps
// its own extra hooks (its unattended user, its option table) beside its main.

// The rig's options about the device, as a program's command line gave them.
struct RigDeviceChoice {
  std::string faultPlan;   // --sim-faults PLAN: for the simulated device
  std::string replayFile;  // --replay FILE: a recorded conversation plays the device
  std::string unitCount;   // --sim-units N: that many simulated units (empty: one)
};

// Whose environment variable divides the durations: the desktop application's
// (TBR5400KD_UPDATER_TEST_TIME_DIVISOR) or the command-line tool's
// (TBR5400KD_CLI_TEST_TIME_DIVISOR). Only the rig's builds hold the names.
enum class RigTimeVariable { kDesktop, kCommandLine };

// With the simulated device: what every duration (the program's and the device's) is
// divided by, read from the program's variable (decimal, 2 to 100000), so tests run whole
// updates without real seconds. 1: real time, and always without the rig.
int RigTimeDivisor(RigTimeVariable variable);
// Against the system's HID devices: the same for a device that a test emulates there (the
// Windows programs under Wine against an emulated hidraw node), read from a variable of
// its own (TBR5400KD_CLI_TEST_SYSTEM_TIME_DIVISOR, TBR5400KD_UPDATER_TEST_SYSTEM_TIME_DIVISOR),
// so that the one for the simulated device never hurries a real one. 1 without the rig.
int RigSystemTimeDivisor(RigTimeVariable variable);

// Applies the fault plan to the simulated device; why not, when it cannot be used.
std::optional<std::string> ApplyRigFaultPlan(const std::string& plan, sim::DeviceConfig& config);

// How many simulated units --sim-units asks for (1 when not given); why not, when it
// cannot be used.
std::optional<std::string> ApplyRigUnitCount(const std::string& count, int& units);

// A device the rig puts in place of USB.
class RigDevice {
 public:
  virtual ~RigDevice() = default;
  virtual HidBackend* Backend() = 0;
  // The durations the program runs on against it.
  virtual Timing HostTiming() const = 0;
  // After the run: why the run does not match the device (one line), if it does not.
  virtual std::optional<std::string> Mismatch() const = 0;
};

// The recorded conversation in `file`, played back; nullptr with `error` set when it
// cannot be read.
std::unique_ptr<RigDevice> OpenRigReplay(const std::string& file, std::string& error);

}  // namespace tbr
