// Placeholder until the firmware transfer lands: both commands refuse and send nothing.
// The real implementation replaces this file (and its line in CMakeLists.txt).
#include "commands/firmware_transfer.h"
#include "link/result_code.h"

namespace tbr {

int WriteFirmwareImage(DeviceLink& /*link*/, CommandArgs* args) {
  return args == nullptr ? kResultBadArguments : kResultNoCommand;
}

int WriteSiamImage(DeviceLink& /*link*/, CommandArgs* args) {
  return args == nullptr ? kResultBadArguments : kResultNoCommand;
}

}  // namespace tbr
