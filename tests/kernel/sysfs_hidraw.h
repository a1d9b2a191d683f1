#pragma once

#include <cstdint>
#include <string>

namespace tbr::kernel_test {

// The /dev/hidrawN node of the USB HID device with these IDs, found the way the kernel
// publishes it (/sys/class/hidraw/*/device/uevent, HID_ID=0003:VVVVVVVV:PPPPPPPP);
// empty when there is none.
std::string FindHidrawNode(std::uint16_t vendorId, std::uint16_t productId);

// Waits (bounded) for such a node to appear, or to be gone. The kernel adds and removes
// uhid devices from a work queue, so both happen shortly after the request.
std::string WaitForHidrawNode(std::uint16_t vendorId, std::uint16_t productId, int timeoutMs);
bool WaitForHidrawGone(std::uint16_t vendorId, std::uint16_t productId, int timeoutMs);

}  // namespace tbr::kernel_test
