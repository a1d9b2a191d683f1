#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/timing.h"

namespace tbr {
class HidBackend;
}
namespace tbr::sim {
struct DeviceConfig;
}

namespace tbr::cli {

// The command-line tool's test rig: what tests and benchmarks need and users do not.
// Builds with the test rig (CMake option TBR_TEST_RIG) compile test_rig.cpp; installed
// programs compile no_test_rig.cpp, which offers none of it.

// An option of the simulated device beyond --sim-mode and --sim-versions: it takes a
// value and goes with --simulate.
struct RigOption {
  std::string_view name;  // "--sim-faults"
  std::string_view help;  // its line in --help, with the new line
};
std::span<const RigOption> RigSimulationOptions();

// Applies the values given to those options (by name) to the simulated device; why
// not, when one cannot be used.
std::optional<std::string> ApplyRigOptions(const std::map<std::string, std::string>& given,
                                           sim::DeviceConfig& config);

// Options that put another device in place of USB (--replay FILE): each takes a value
// and excludes --simulate.
std::span<const RigOption> RigDeviceOptions();

// The device those options give.
class RigDevice {
 public:
  virtual ~RigDevice() = default;
  virtual HidBackend* Backend() = 0;
  // The durations the program runs on against it.
  virtual Timing HostTiming() const = 0;
  // After the command: why the run does not match the device (one line), if it does not.
  virtual std::optional<std::string> Mismatch() const = 0;
};

// nullptr when none of those options was given, or (with `error` set) when one cannot be
// used.
std::unique_ptr<RigDevice> CreateRigDevice(const std::map<std::string, std::string>& given,
                                           std::string& error);

// With --simulate: the divisor of every duration of the timing table and of the
// simulated device's delays, so tests never wait real seconds (1: real time).
int RigTimeDivisor();

}  // namespace tbr::cli
