/*
 * Translates the simulation options into a device configuration: any mode other than "update" or
 * "absent" leaves config.initialMode as the caller set it, and a parse failure comes back as text.
 */
#include "cli/sim_config.h"

namespace tbr::cli {

std::optional<std::string> SimulatedDeviceConfig(const SimulationOptions& options,
                                                 sim::DeviceConfig& config) {
  if (options.mode == "update")
    config.initialMode = sim::DeviceMode::kUpdate;
  else if (options.mode == "absent")
    config.initialMode = sim::DeviceMode::kAbsent;
  if (!options.versions.empty()) {
    if (auto why = sim::ParseVersions(options.versions, &config.versions))
      return "--sim-versions: " + *why;
  }
  return std::nullopt;
}

}  // namespace tbr::cli
