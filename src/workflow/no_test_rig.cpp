// Installed programs: no fault plans, no replay, no test timing. Their parsers accept
// none of the rig's options, so nothing here is ever asked for more than nothing.
#include "workflow/test_rig.h"

namespace tbr {

int RigTimeDivisor(RigTimeVariable) {
  return 1;
}

int RigSystemTimeDivisor(RigTimeVariable) {
  return 1;
}

std::optional<std::string> ApplyRigFaultPlan(const std::string& plan, sim::DeviceConfig&) {
  if (!plan.empty())
    return "this build has no test rig";
  return std::nullopt;
}

std::optional<std::string> ApplyRigUnitCount(const std::string& count, int& units) {
  units = 1;
  if (!count.empty())
    return "this build has no test rig";
  return std::nullopt;
}

std::unique_ptr<RigDevice> OpenRigReplay(const std::string&, std::string& error) {
  error = "this build has no test rig";
  return nullptr;
}

}  // namespace tbr
