#pragma once

#include <span>
#include <string>
#include <string_view>

#include "workflow/test_rig.h"

namespace tbr::cli {

// The command-line tool's own part of the test rig (workflow/test_rig.h has the shared
// part): its option table. Builds with the test rig (CMake option TBR_TEST_RIG) compile
// test_rig.cpp; installed programs compile no_test_rig.cpp, which offers no option.

// A rig option of the tool: it takes a value, which goes into the rig's device choice.
struct RigOption {
  std::string_view name;                 // "--sim-faults"
  std::string_view help;                 // its line in --help, with the new line
  std::string RigDeviceChoice::*choice;  // where its value goes
};

// Options of the simulated device beyond --sim-mode and --sim-versions: they go with
// --simulate.
std::span<const RigOption> RigSimulationOptions();

// Options that put another device in place of USB (--replay FILE): they exclude
// --simulate.
std::span<const RigOption> RigDeviceOptions();

}  // namespace tbr::cli
