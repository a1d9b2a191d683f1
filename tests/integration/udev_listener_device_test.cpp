// A device added for udev listeners, as a program that follows udev events and describes
// devices by ioctl (Wine's HID bus driver) sees it: one "add" event for the device and one
// for its node, which answers the ioctls at once, and a "remove" event that is there before
// the node hangs up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/device_ids.h"
#include "hid/hidraw_backend.h"
#include "sim/umockdev_node_host.h"
#include "umockdev_testbed.h"

namespace tbr {
namespace {

using testing::UmockdevTestbed;

// The udev monitor's group, the one libudev's listeners bind to.
constexpr unsigned kUdevGroup = 2;

using Event = std::map<std::string, std::string>;

// A udev listener: the testbed emulates the netlink socket for it.
class UdevMonitor {
 public:
  UdevMonitor() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kUdevGroup;
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~UdevMonitor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;

  bool Bound() const { return bound_; }

  // The events received so far, without waiting, each as its KEY=VALUE properties.
  std::vector<Event> Received() {
    std::vector<Event> events;
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) {
        return events;
      }
      Event event;
      for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
        const std::string field(buffer + at, ::strnlen(buffer + at, n - at));
        if (const auto equals = field.find('='); equals != std::string::npos) {
          event[field.substr(0, equals)] = field.substr(equals + 1);
        }
        at += field.size() + 1;
      }
      events.push_back(std::move(event));
    }
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(UdevListenerDevice, ComesWithOneAddEventAndAnswersItsIoctlsFromThen) {
  UmockdevTestbed testbed;
  UdevMonitor monitor;
  ASSERT_TRUE(monitor.Bound()) << std::strerror(errno);
  UmockdevTestbed::HidDeviceSpec spec{kUsbVendorId, kProductIdUpdate};
  spec.forUdevListeners = true;
  const auto& node = testbed.AddHidDevice(spec);

  // The device whole (its descriptor in place), then its node: one "add" event each.
  const auto events = monitor.Received();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("ACTION"), "add");
  EXPECT_EQ(events[0].at("SUBSYSTEM"), "hid");
  EXPECT_EQ(events[0].at("HID_ID"), "0003:00001209:00000002");
  EXPECT_EQ(events[1].at("ACTION"), "add");
  EXPECT_EQ(events[1].at("SUBSYSTEM"), "hidraw");
  EXPECT_EQ("/dev/" + events[1].at("DEVNAME"), node.devNode());

  const int fd = ::open(node.devNode().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  hidraw_devinfo info{};
  EXPECT_EQ(::ioctl(fd, HIDIOCGRAWINFO, &info), 0) << std::strerror(errno);
  EXPECT_EQ(static_cast<std::uint16_t>(info.product), kProductIdUpdate);
  ::close(fd);

  // Its sysfs side is the one the other way of adding gives (HID_ID, report descriptor).
  HidrawBackend backend;
  const auto found = backend.Enumerate();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].productId, kProductIdUpdate);
  EXPECT_EQ(found[0].inputReportByteLength, kReportPayloadLength + 1);
  EXPECT_EQ(found[0].outputReportByteLength, kReportPayloadLength + 1);
}

// A listener that still holds the node when it hangs up has been told already that the
// device goes (Wine's device process otherwise dies of the hang-up's SIGHUP, or misses
// the device's return).
TEST(UdevListenerDevice, TheRemoveEventIsThereWhenTheNodeHangsUp) {
  sim::UmockdevNodeHost host(/*forUdevListeners=*/true);
  ASSERT_GE(host.AddNode(kUsbVendorId, kProductIdNormal), 0) << host.LastError();
  UdevMonitor monitor;
  ASSERT_TRUE(monitor.Bound()) << std::strerror(errno);
  const int fd = ::open("/dev/hidraw0", O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);

  host.RemoveNode();
  pollfd pfd{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 0), 1);
  EXPECT_TRUE(pfd.revents & POLLHUP);
  const auto events = monitor.Received();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("ACTION"), "remove");
  EXPECT_EQ(events[0].at("DEVNAME"), "hidraw0");
  ::close(fd);
}

}  // namespace
}  // namespace tbr
