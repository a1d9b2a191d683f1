#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// With --simulate: the divisor of every duration of the timing table and of the
// simulated device's delays, so tests never wait real seconds (1: real time).
int RigTimeDivisor();

}  // namespace tbr::cli
