// The installed tool: no rig options; --simulate is a plain simulated device.
#include "cli/test_rig.h"

namespace tbr::cli {

std::span<const RigOption> RigSimulationOptions() {
  return {};
}

std::span<const RigOption> RigDeviceOptions() {
  return {};
}

}  // namespace tbr::cli
