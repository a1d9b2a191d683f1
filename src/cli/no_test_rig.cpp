// The installed tool: no fault plans, no test timing; --simulate is a plain simulated
// device.
#include "cli/test_rig.h"

namespace tbr::cli {

std::span<const RigOption> RigSimulationOptions() {
  return {};
}

std::optional<std::string> ApplyRigOptions(const std::map<std::string, std::string>& given,
                                           sim::DeviceConfig&) {
  // The parser accepts no rig option here, so nothing can arrive.
  if (!given.empty())
    return "unknown option " + given.begin()->first;
  return std::nullopt;
}

int RigTimeDivisor() {
  return 1;
}

}  // namespace tbr::cli
