/*
 * Finds a hidraw node by scanning sysfs for a matching HID_ID line, and builds both waits on
 * repeating that scan, with a 10 ms pause between tries, until a steady-clock deadline.
 */
#include "sysfs_hidraw.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tbr::kernel_test {
namespace {

constexpr auto kPollStep = std::chrono::milliseconds(10);

std::string HidIdLine(std::uint16_t vendorId, std::uint16_t productId) {
  char line[64];
  // Vendor 0x1234 and product 0x00AB give HID_ID=0003:00001234:000000AB; the whole line is
  // compared, so zero padding and upper case must match the kernel's.
  std::snprintf(line, sizeof line, "HID_ID=0003:%08X:%08X", vendorId, productId);
  return line;
}

}  // namespace

std::string FindHidrawNode(std::uint16_t vendorId, std::uint16_t productId) {
  namespace fs = std::filesystem;
  const std::string wanted = HidIdLine(vendorId, productId);
  std::error_code error;
  // With the error code, a missing directory gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator("/sys/class/hidraw", error)) {
    std::ifstream uevent(entry.path() / "device" / "uevent");
    std::string line;
    while (std::getline(uevent, line)) {
      if (line == wanted)
        return "/dev/" + entry.path().filename().string();
    }
  }
  return {};
}

std::string WaitForHidrawNode(std::uint16_t vendorId, std::uint16_t productId, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::string node = FindHidrawNode(vendorId, productId);
    // devtmpfs creates the node itself; it can lag the sysfs entry by a moment.
    if (!node.empty() && std::filesystem::exists(node))
      return node;
    // Checked after the search, so even a zero timeout looks once.
    if (std::chrono::steady_clock::now() >= deadline)
      return {};
    std::this_thread::sleep_for(kPollStep);
  }
}

bool WaitForHidrawGone(std::uint16_t vendorId, std::uint16_t productId, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Looks at sysfs only; the file under /dev is not checked.
  while (!FindHidrawNode(vendorId, productId).empty()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(kPollStep);
  }
  return true;
}

}  // namespace tbr::kernel_test
