#pragma once

#include <cstdint>
#include <string>
#include <vector>

// umockdev's C types, kept out of the users' includes.
typedef struct _UMockdevTestbed UMockdevTestbed;

namespace tbr::testing {

// What a hidraw node tells about its device by ioctl.
struct HidrawIdentity {
  std::uint16_t bus = 0x0003;  // USB
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::vector<std::uint8_t> reportDescriptor;
  std::string name;
  std::string phys;
};

// Makes an emulated /dev/hidrawN answer the hidraw ioctls (descriptor size and bytes,
// bus and IDs, name, physical path) as the kernel would; everything else is refused
// with ENOTTY, and reads and writes stay on the node's pty. Programs that describe a
// device by ioctl instead of sysfs need it (the node is a pty, which knows none of
// them). Answered from the testbed's worker thread.
bool AnswerHidrawIoctls(UMockdevTestbed* testbed, const std::string& devNode,
                        const HidrawIdentity& identity, std::string* error);

}  // namespace tbr::testing
