#include "cli/test_rig.h"

#include <array>
#include <cstdlib>

#include "cli/hex_bytes.h"
#include "sim/device_config.h"

namespace tbr::cli {
namespace {

constexpr char kFaultsOption[] = "--sim-faults";
// Read only with --simulate, so it can never hurry a real device.
constexpr char kTestTimingVariable[] = "TBR5400KD_CLI_TEST_TIME_DIVISOR";

constexpr auto kOptions = std::to_array<RigOption>({
    {kFaultsOption,
     "  --sim-faults PLAN    a fault plan for it, e.g. \"reject-start times=all\"\n"},
});

}  // namespace

std::span<const RigOption> RigSimulationOptions() {
  return kOptions;
}

std::optional<std::string> ApplyRigOptions(const std::map<std::string, std::string>& given,
                                           sim::DeviceConfig& config) {
  if (const auto faults = given.find(kFaultsOption); faults != given.end()) {
    if (auto why = config.faults.Parse(faults->second))
      return std::string(kFaultsOption) + ": " + *why;
  }
  return std::nullopt;
}

int RigTimeDivisor() {
  const char* value = std::getenv(kTestTimingVariable);
  if (value == nullptr)
    return 1;
  const auto divisor = ParseNumber(value, 100000);
  return divisor && *divisor > 0 ? static_cast<int>(*divisor) : 1;
}

}  // namespace tbr::cli
