// Guest program: the kernel's uhid and hidraw drivers behave as the device link expects.
// Creates the device through /dev/uhid, finds its hidraw node, moves one report each
// way, then unplugs it under a blocked reader.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/device_ids.h"
#include "guest_check.h"
#include "plugged_device.h"
#include "sim/uhid_device.h"
#include "sysfs_hidraw.h"

namespace {

using tbr::kernel_test::GuestChecks;
using tbr::kernel_test::kKernelWaitMs;
using tbr::kernel_test::Pattern;
using tbr::sim::UhidDevice;
using tbr::sim::UhidEvent;
using tbr::sim::UhidWait;

// The next output report the host wrote, skipping the start and open events.
bool NextOutput(UhidDevice& uhid, std::vector<std::uint8_t>* report) {
  UhidEvent event;
  while (uhid.NextEvent(&event, kKernelWaitMs) == UhidWait::kEvent) {
    if (event.kind == UhidEvent::Kind::kOutput) {
      *report = event.data;
      return true;
    }
  }
  return false;
}

}  // namespace

int main() {
  GuestChecks checks;
  UhidDevice uhid;
  if (!checks.Check(uhid.OpenControl(), "/dev/uhid opens", std::strerror(errno))) {
    return checks.ExitCode();
  }
  tbr::sim::UhidIdentity identity;
  identity.vendorId = tbr::kUsbVendorId;
  identity.productId = tbr::kProductIdNormal;
  identity.name = "TBR-5400KD";
  const auto descriptor = tbr::sim::UhidReportDescriptor();
  identity.reportDescriptor.assign(descriptor.begin(), descriptor.end());
  if (!checks.Check(uhid.Create(identity), "UHID_CREATE2 accepted", std::strerror(errno))) {
    return checks.ExitCode();
  }

  const std::string node =
      tbr::kernel_test::WaitForHidrawNode(tbr::kUsbVendorId, tbr::kProductIdNormal, kKernelWaitMs);
  if (!checks.Check(!node.empty(), "hidraw node found through sysfs by HID_ID")) {
    return checks.ExitCode();
  }
  std::printf("  node  %s\n", node.c_str());
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (!checks.Check(fd >= 0, "hidraw node opens", std::strerror(errno))) {
    return checks.ExitCode();
  }

  // Host to device: report ID 0 in front of the 64 payload bytes.
  std::vector<std::uint8_t> written{0};
  const auto payload = Pattern(64, 0x11);
  written.insert(written.end(), payload.begin(), payload.end());
  checks.Check(::write(fd, written.data(), written.size()) == 65, "65-byte write accepted",
               std::strerror(errno));
  std::vector<std::uint8_t> output;
  checks.Check(NextOutput(uhid, &output), "UHID_OUTPUT arrives");
  checks.Check(output == written, "UHID_OUTPUT carries the 65 bytes, report ID 0 first",
               "got " + std::to_string(output.size()) + " bytes");

  // Device to host: a 64-byte input report arrives as one 64-byte read.
  const auto input = Pattern(64, 0x80);
  checks.Check(uhid.SendInput(input), "UHID_INPUT2 accepted", std::strerror(errno));
  pollfd pfd{fd, POLLIN, 0};
  checks.Check(::poll(&pfd, 1, kKernelWaitMs) == 1, "hidraw node readable");
  std::vector<std::uint8_t> received(128);
  const ssize_t got = ::read(fd, received.data(), received.size());
  checks.Check(got == 64, "one read gives the 64-byte report", "read gave " + std::to_string(got));
  received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  checks.Check(received == input, "input bytes unchanged");

  // Unplug under a reader that waits without limit.
  ssize_t blockedResult = 0;
  int blockedErrno = 0;
  std::thread reader([&] {
    std::uint8_t buffer[65];
    blockedResult = ::read(fd, buffer, sizeof buffer);
    blockedErrno = errno;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it block
  checks.Check(uhid.Destroy(), "UHID_DESTROY accepted", std::strerror(errno));
  reader.join();
  checks.Check(blockedResult < 0 && blockedErrno == EIO, "blocked read fails with EIO",
               "result " + std::to_string(blockedResult) + ", " + std::strerror(blockedErrno));
  checks.Check(::write(fd, written.data(), written.size()) < 0, "write after unplug fails");
  checks.Check(
      tbr::kernel_test::WaitForHidrawGone(tbr::kUsbVendorId, tbr::kProductIdNormal, kKernelWaitMs),
      "hidraw node gone from sysfs");
  ::close(fd);
  return checks.ExitCode();
}
