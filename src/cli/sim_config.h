#pragma once

#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "sim/device_config.h"

namespace tbr::cli {

// The simulated device that the --sim-mode and --sim-versions options describe; why
// not, when they do not describe one. The test rig's options are the bootstrap's.
std::optional<std::string> SimulatedDeviceConfig(const SimulationOptions& options,
                                                 sim::DeviceConfig& config);

}  // namespace tbr::cli
