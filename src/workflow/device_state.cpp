/*
 * Keeps the state in a function-local static, whose first initialisation is thread-safe.
 */
#include "workflow/device_state.h"

namespace tbr {

std::atomic<std::int32_t>& DeviceState() {
  static std::atomic<std::int32_t> state{kDeviceStateUnknown};
  return state;
}

}  // namespace tbr
