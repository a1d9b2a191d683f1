#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tbr {

// What kind of failure a HID read or write met, as a user can act on it.
enum class HidErrorKind : std::uint8_t {
  kNone,
  kGone,        // the device went away: reconnect
  kTimeout,     // nothing happened within the time-out
  kPermission,  // this user may not use the node (udev rule missing)
  kBusy,        // another program holds the device
  kOther,
};

// The reason a read or a write failed, kept on the handle as a device tool keeps it.
// Fixed buffers, so that recording an error never allocates on the I/O path.
struct HidIoError {
  HidErrorKind kind = HidErrorKind::kNone;
  // The system's error number (errno on Linux, GetLastError() on Windows); 0 when the
  // failure had none (a time-out, an end of file).
  int code = 0;
  std::array<char, 32> codeName{};  // "EIO", "ERROR_ACCESS_DENIED"; empty when unknown
  std::array<char, 96> text{};      // the system's short text

  static HidIoError Make(HidErrorKind kind, int code, std::string_view codeName,
                         std::string_view text);
  std::string_view CodeName() const { return codeName.data(); }
  std::string_view Text() const { return text.data(); }
  bool IsSet() const { return kind != HidErrorKind::kNone; }
};

// "gone", "time-out", "permission", "busy", "other" ("none" for kNone): for JSON.
std::string_view HidErrorKindName(HidErrorKind kind);

}  // namespace tbr
