/*
 * Builds a simulated device from the command-line options and offers it as a HidBackend, so that
 * callers can use it like any other backend.
 */
#include "cli/sim_attachment.h"

#include "cli/test_rig.h"
#include "sim/device_config.h"
#include "sim/in_process_backend.h"
#include "sim/sim_clock.h"
#include "sim/simulated_device.h"

namespace tbr::cli {

// Members are destroyed in reverse order, so the backend goes before the device it was built on.
struct SimAttachment::Parts {
  std::shared_ptr<sim::SimulatedDevice> device;
  std::unique_ptr<sim::InProcessBackend> backend;
};

// Returns null with error set when the versions or rig options are rejected.
std::unique_ptr<SimAttachment> SimAttachment::Create(const SimulationOptions& options,
                                                     int timeDivisor, std::string& error) {
  sim::DeviceConfig config;
  // Any other mode text keeps the DeviceConfig default and raises no error here.
  if (options.mode == "update")
    config.initialMode = sim::DeviceMode::kUpdate;
  else if (options.mode == "absent")
    config.initialMode = sim::DeviceMode::kAbsent;
  if (!options.versions.empty()) {
    if (auto why = sim::ParseVersions(options.versions, &config.versions)) {
      error = "--sim-versions: " + *why;
      return nullptr;
    }
  }
  if (auto why = ApplyRigOptions(options.rig, config)) {
    error = *why;
    return nullptr;
  }
  // Runs after the rig options, so it scales whatever delay they leave. A delay of 300 with a
  // divisor of 1000 is held at 1 instead of vanishing; divisors of 1 or less change nothing.
  if (timeDivisor > 1) {
    config.modeSwitchDelay = std::max(sim::SimMillis(1), config.modeSwitchDelay / timeDivisor);
  }
  auto parts = std::make_unique<Parts>();
  parts->device = std::make_shared<sim::SimulatedDevice>(std::move(config),
                                                         std::make_shared<sim::SteadySimClock>());
  parts->backend = std::make_unique<sim::InProcessBackend>(parts->device);
  return std::unique_ptr<SimAttachment>(new SimAttachment(std::move(parts)));
}

SimAttachment::SimAttachment(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// Defaulted here because destroying parts_ needs the complete Parts type.
SimAttachment::~SimAttachment() = default;

// The attachment keeps ownership, so the pointer is valid only while it lives.
HidBackend* SimAttachment::Backend() {
  return parts_->backend.get();
}

}  // namespace tbr::cli
