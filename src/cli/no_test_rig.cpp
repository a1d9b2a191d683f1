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

std::span<const RigOption> RigDeviceOptions() {
  return {};
}

std::unique_ptr<RigDevice> CreateRigDevice(const std::map<std::string, std::string>& given,
                                           std::string& error) {
  if (!given.empty())
    error = "unknown option " + given.begin()->first;
  return nullptr;
}

int RigTimeDivisor() {
  return 1;
}

}  // namespace tbr::cli
