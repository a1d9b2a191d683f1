#pragma once

#include <atomic>
#include <cstdint>

namespace tbr {

// What the watcher last found, shared by every thread of the process.
enum DeviceStateValue : std::int32_t {
  kDeviceStateUnknown = -1,
  kDeviceStateAbsent = 0,  // also for one probe between the two modes
  kDeviceStateNormal = 1,
  kDeviceStateUpdate = 2,
};

// The process-wide DeviceState: written by the watcher thread and the UI thread, read by
// the update thread and the UI thread. Starts at -1.
std::atomic<std::int32_t>& DeviceState();

}  // namespace tbr
