#pragma once

#include "link/command_table.h"

namespace tbr {

// The 165 commands 0x00 to 0xA4, each bound to the handler that runs its row. Hand it
// to CDeviceCommApp. Static data: valid for the whole run.
CommandTable DeviceCommandTable();

}  // namespace tbr
