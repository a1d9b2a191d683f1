// libFuzzer target: ParseHidIdFromUevent on arbitrary text (the uevent file of any HID
// device on the machine is read while looking for ours).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hid/hidraw_sysfs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view uevent(reinterpret_cast<const char*>(data), size);
  const auto id = tbr::ParseHidIdFromUevent(uevent);
  // An identity comes only from a line that starts with the key.
  if (id && !uevent.starts_with("HID_ID=") && uevent.find("\nHID_ID=") == std::string_view::npos) {
    std::abort();
  }
  return 0;
}
