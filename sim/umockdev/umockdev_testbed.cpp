#include "umockdev_testbed.h"

#include "hidraw_ioctl_answers.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tbr::testing {

namespace {

// How long the device end waits for bytes the host is expected to send, and how long a
// new node may refuse opens. Both end at once in a passing test; the limits only turn a
// broken test into a failure instead of a hang.
constexpr auto kSafetyLimit = std::chrono::seconds(10);

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

std::vector<std::uint8_t> VendorReportDescriptor(int payloadLength, std::uint8_t reportId) {
  const auto count = static_cast<std::uint8_t>(payloadLength);
  std::vector<std::uint8_t> d = {
      0x06, 0x00, 0xFF,  // Usage Page (vendor defined)
      0x09, 0x01,        // Usage
      0xA1, 0x01,        // Collection (Application)
  };
  if (reportId != 0) {
    d.insert(d.end(), {0x85, reportId});  // Report ID
  }
  d.insert(d.end(), {
                        0x15, 0x00, 0x26, 0xFF, 0x00,  // Logical 0..255
                        0x75, 0x08, 0x95, count,       // 8 bits x payloadLength
                        0x09, 0x01, 0x81, 0x02,        // Input (data, variable)
                        0x09, 0x01, 0x91, 0x02,        // Output (data, variable)
                        0xC0,                          // End Collection
                    });
  return d;
}

UmockdevHidrawNode::UmockdevHidrawNode(std::string devNode, std::string sysPath, int fd)
    : devNode_(std::move(devNode)), sysPath_(std::move(sysPath)), fd_(fd) {}

bool UmockdevHidrawNode::SendInputReport(std::span<const std::uint8_t> report) {
  if (fd_ < 0) {
    return false;
  }
  return ::write(fd_, report.data(), report.size()) == static_cast<ssize_t>(report.size());
}

std::vector<std::uint8_t> UmockdevHidrawNode::ReceiveOutputReport(std::size_t length) {
  std::vector<std::uint8_t> report(length);
  std::size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + kSafetyLimit;
  while (fd_ >= 0 && got < length && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 100) <= 0 || !(pfd.revents & POLLIN)) {
      continue;
    }
    const ssize_t n = ::read(fd_, report.data() + got, length - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    }
  }
  if (got < length) {
    report.clear();
  }
  return report;
}

std::vector<std::uint8_t> UmockdevHidrawNode::DrainOutput() {
  std::vector<std::uint8_t> all;
  std::uint8_t buffer[4096];
  for (;;) {
    pollfd pfd{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN)) {
      return all;
    }
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      return all;
    }
    all.insert(all.end(), buffer, buffer + n);
  }
}

UmockdevHidrawNode::~UmockdevHidrawNode() {
  ReleaseHostWrites();
}

bool UmockdevHidrawNode::HoldHostWrites() {
  // Output flow control on the host's side of the pty: its writes block in the kernel,
  // whatever room the buffers have.
  if (holdFd_ < 0) {
    holdFd_ = ::open(devNode_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  return holdFd_ >= 0 && ::tcflow(holdFd_, TCOOFF) == 0;
}

void UmockdevHidrawNode::ReleaseHostWrites() {
  if (holdFd_ >= 0) {
    ::tcflow(holdFd_, TCOON);
    ::close(holdFd_);
    holdFd_ = -1;
  }
}

void UmockdevHidrawNode::Unplug() {
  if (fd_ < 0) {
    return;
  }
  // The testbed owns the descriptor and closes it itself later: replace the pty end by
  // /dev/null under the same number, which hangs the pty up and keeps that later close
  // harmless.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ::dup2(null, fd_);
  ::close(null);
  fd_ = -1;
}

struct UmockdevTestbed::Impl {
  UMockdevTestbed* testbed = nullptr;
  std::vector<std::unique_ptr<UmockdevHidrawNode>> nodes;
};

UmockdevTestbed::UmockdevTestbed() : impl_(std::make_unique<Impl>()) {
  if (!InMockEnvironment()) {
    throw std::runtime_error("run under umockdev-wrapper");
  }
  impl_->testbed = umockdev_testbed_new();
}

UmockdevTestbed::~UmockdevTestbed() {
  impl_->nodes.clear();
  g_object_unref(impl_->testbed);
}

bool UmockdevTestbed::InMockEnvironment() {
  // umockdev_in_mock_environment() only answers true once a testbed exists.
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "umockdev-preload");
}

UmockdevHidrawNode& UmockdevTestbed::AddHidDevice(const HidDeviceSpec& spec) {
  const std::size_t number = impl_->nodes.size();
  const std::string hidName = Hex(spec.bus, 4) + ":" + Hex(spec.vendorId, 4) + ":" +
                              Hex(spec.productId, 4) + "." + Hex(number + 1, 4);
  const std::string hidId =
      Hex(spec.bus, 4) + ":" + Hex(spec.vendorId, 8) + ":" + Hex(spec.productId, 8);
  const std::string rawName = "hidraw" + std::to_string(number);
  const std::string devNode = "/dev/" + rawName;
  // The hidraw child comes from a record, the form that gives it a pty-backed node.
  const auto rawRecord = [&](const std::string& hidPath) {
    return "P: " + hidPath.substr(std::strlen("/sys")) + "/" + rawName + "\nN: " + rawName +
           "\nE: DEVNAME=" + devNode + "\nE: SUBSYSTEM=hidraw\nL: device=..\n";
  };
  std::string hidPath;
  std::string record;
  if (spec.forUdevListeners) {
    // A handler attached before the node exists answers the ioctls of a listener that
    // opens the node on its "add" event. Parent and node in one record: each comes
    // complete, with one event.
    AnswerHidrawIoctls(devNode, spec);
    hidPath = "/sys/devices/" + hidName;
    std::string descriptor;
    for (const std::uint8_t byte : spec.reportDescriptor) {
      descriptor += Hex(byte, 2);
    }
    std::string unit;
    if (!spec.phys.empty())
      unit += "\nE: HID_PHYS=" + spec.phys;
    if (!spec.uniq.empty())
      unit += "\nE: HID_UNIQ=" + spec.uniq;
    record = "P: " + hidPath.substr(std::strlen("/sys")) + "\nE: HID_ID=" + hidId + unit +
             "\nE: SUBSYSTEM=hid\nH: report_descriptor=" + descriptor + "\n\n" + rawRecord(hidPath);
  } else {
    gchar* path = umockdev_testbed_add_device(
        impl_->testbed, "hid", hidName.c_str(), nullptr,
        // attributes
        nullptr,
        // properties: an empty HID_PHYS or
        // HID_UNIQ ends the list there
        "HID_ID", hidId.c_str(), spec.phys.empty() ? nullptr : "HID_PHYS", spec.phys.c_str(),
        spec.uniq.empty() ? nullptr : "HID_UNIQ", spec.uniq.c_str(), nullptr);
    hidPath = path;
    g_free(path);
    std::vector<std::uint8_t> descriptor = spec.reportDescriptor;
    umockdev_testbed_set_attribute_binary(impl_->testbed, hidPath.c_str(), "report_descriptor",
                                          descriptor.data(), static_cast<gint>(descriptor.size()));
    record = rawRecord(hidPath);
  }
  std::string sysPath = hidPath + "/" + rawName;
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(impl_->testbed, record.c_str(), &error)) {
    const std::string message = error ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("cannot add " + devNode + ": " + message);
  }
  const int fd = umockdev_testbed_get_dev_fd(impl_->testbed, devNode.c_str());
  if (fd < 0) {
    throw std::runtime_error("no emulated node " + devNode);
  }
  // The host and the test exchange binary reports: no line discipline on the pty.
  termios raw{};
  if (::tcgetattr(fd, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
  }
  // A new node refuses opens until the testbed serves it.
  const auto deadline = std::chrono::steady_clock::now() + kSafetyLimit;
  for (;;) {
    const int probe = ::open(devNode.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (probe >= 0) {
      ::close(probe);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("emulated node never opened: " + devNode);
    }
    std::this_thread::yield();
  }
  impl_->nodes.push_back(std::make_unique<UmockdevHidrawNode>(devNode, std::move(sysPath), fd));
  return *impl_->nodes.back();
}

void UmockdevTestbed::AnswerHidrawIoctls(const UmockdevHidrawNode& node,
                                         const HidDeviceSpec& spec) {
  AnswerHidrawIoctls(node.devNode(), spec);
}

void UmockdevTestbed::AnswerHidrawIoctls(const std::string& devNode, const HidDeviceSpec& spec) {
  HidrawIdentity identity;
  identity.bus = spec.bus;
  identity.vendorId = spec.vendorId;
  identity.productId = spec.productId;
  identity.reportDescriptor = spec.reportDescriptor;
  identity.name = "Emulated HID " + Hex(spec.vendorId, 4) + ":" + Hex(spec.productId, 4);
  identity.phys = "usb-emulated-1/input0";
  std::string error;
  if (!tbr::testing::AnswerHidrawIoctls(impl_->testbed, devNode, identity, &error)) {
    throw std::runtime_error("cannot answer ioctls of " + devNode + ": " + error);
  }
}

void UmockdevTestbed::AnnounceRemoval(const UmockdevHidrawNode& node) {
  umockdev_testbed_uevent(impl_->testbed, node.sysPath().c_str(), "remove");
}

void UmockdevTestbed::Remove(UmockdevHidrawNode& node) {
  const std::string sysPath = node.sysPath();
  // The HID device is the hidraw node's parent; removing it removes the node too.
  const std::string hidPath = sysPath.substr(0, sysPath.rfind('/'));
  umockdev_testbed_remove_device(impl_->testbed, hidPath.c_str());
}

}  // namespace tbr::testing
