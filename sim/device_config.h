#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "sim/fault_plan.h"
#include "sim/image_identity.h"
#include "sim/sim_clock.h"

namespace tbr::sim {

enum class DeviceMode { kAbsent, kNormal, kUpdate };

// Everything that makes one simulated device differ from another.
struct DeviceConfig {
  DeviceMode initialMode = DeviceMode::kNormal;
  // Version texts by selector; a selector not listed is refused.
  std::map<std::uint8_t, VersionText> versions = DefaultVersions();
  // How long the device stays away on a mode switch.
  SimMillis modeSwitchDelay{500};
  // How long the device works on a closing request before it answers.
  SimMillis closingDelay{0};
  // How long after a step's answer its Notice follows.
  SimMillis noticeDelay{0};
  // One report per millisecond each way, like a full-speed interrupt endpoint.
  bool pacing = false;
  FaultPlan faults;

  static std::map<std::uint8_t, VersionText> DefaultVersions();
};

// Parses "0x00=1.00,0x21=1.04" into `versions` (entries replace the ones with the same
// selector); returns why it cannot.
std::optional<std::string> ParseVersions(std::string_view text,
                                         std::map<std::uint8_t, VersionText>* versions);

}  // namespace tbr::sim
