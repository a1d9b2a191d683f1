#include "ui_win/test_rig.h"

#include <cstdlib>

#include "sim/device_config.h"

namespace tbr::win {

std::size_t TakeRigOption(const std::vector<std::string>& args, std::size_t i,
                          RigSettings& settings, std::string& error) {
  if (args[i] != "--sim-faults") {
    return 0;
  }
  if (i + 1 >= args.size()) {
    error = "--sim-faults needs a fault plan";
    return 1;
  }
  settings.faults = args[i + 1];
  return 2;
}

const char* RigUsage() {
  return "  --sim-faults PLAN    a fault plan for the simulated device (with --simulate)\n";
}

std::optional<std::string> ApplyRig(const RigSettings& settings, sim::DeviceConfig& config) {
  if (!settings.faults.empty()) {
    if (auto why = config.faults.Parse(settings.faults)) {
      return "--sim-faults: " + *why;
    }
  }
  return std::nullopt;
}

int RigTimeDivisor() {
  const char* value = std::getenv("TBR5400KD_UPDATER_TEST_TIME_DIVISOR");
  if (value == nullptr) {
    return 1;
  }
  char* end = nullptr;
  const long divisor = std::strtol(value, &end, 10);
  return end != value && *end == '\0' && divisor > 1 && divisor <= 100000
             ? static_cast<int>(divisor)
             : 1;
}

}  // namespace tbr::win
