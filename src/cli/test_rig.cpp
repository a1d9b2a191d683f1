/*
 * Holds two constant option tables, each entry pairing a flag and its help text with the
 * RigDeviceChoice member that receives the value, and hands them out as spans.
 */
#include "cli/test_rig.h"

#include <array>

namespace tbr::cli {
namespace {

constexpr auto kSimulationOptions = std::to_array<RigOption>({
    {"--sim-faults",
     "  --sim-faults PLAN    a fault plan for it, e.g. \"reject-start times=all\"\n",
     &RigDeviceChoice::faultPlan},
    {"--sim-units",
     "  --sim-units N        N simulated units (1 to 16), each with its own id and memory\n",
     &RigDeviceChoice::unitCount},
});

constexpr auto kDeviceOptions = std::to_array<RigOption>({
    {"--replay",
     "  --replay FILE        the device is the conversation recorded in FILE (--record),\n"
     "                       played back: the program must send what was recorded\n",
     &RigDeviceChoice::replayFile},
});

}  // namespace

// The span views an array of static storage, so callers may keep it.
std::span<const RigOption> RigSimulationOptions() {
  return kSimulationOptions;
}

std::span<const RigOption> RigDeviceOptions() {
  return kDeviceOptions;
}

}  // namespace tbr::cli
