#pragma once

#include "app/system_guard.h"

namespace tbr {

// Below this charge a machine running on its battery may die in the middle of a write.
inline constexpr double kMinBatteryPercentToStart = 10.0;

// True when an update must not start on this power: on a discharging battery below the
// limit. A machine on mains power, or without a battery, always may.
constexpr bool BatteryTooLowToStart(const PowerState& power) {
  return power.onBattery && power.batteryPercent < kMinBatteryPercentToStart;
}

}  // namespace tbr
