#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "commands/firmware_transfer.h"

namespace tbr {

class CDeviceCommApp;

// What our programs do with a device, as typed calls. Each call lays out one command's
// arguments, dispatches it through the channel's table under the channel's lock and reads
// its results back, so no caller touches the argument block or a command number.
class DeviceSession {
 public:
  enum class Mode : std::uint8_t { kUpdate = 0, kNormal = 1 };

  struct VersionReply {
    int result = 0;     // the command's ResultCode
    std::wstring text;  // the version text when result is 0
  };

  explicit DeviceSession(CDeviceCommApp& channel) : channel_(channel) {}

  // Number 0x01: asks the device to switch into `mode`.
  int SwitchMode(Mode mode);
  // Number 0x0B with the selector of component `kind` (0 to 5): the installed version as
  // the window shows it (at most four characters, leading "0"s dropped while a digit
  // follows, each byte one ISO-8859-1 character).
  VersionReply ReadVersion(int kind);
  // Number 0x88: validates and writes one image, reporting its progress to `callback`.
  int WriteImage(std::span<const std::uint8_t> image, ProgressCallback callback, void* userData);

 private:
  CDeviceCommApp& channel_;
};

}  // namespace tbr
