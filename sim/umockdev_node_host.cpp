#include "sim/umockdev_node_host.h"

#include <fcntl.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

namespace tbr::sim {

namespace {

// A new node refuses opens until the testbed serves it; give up after this long.
constexpr auto kNodeReadyLimit = std::chrono::seconds(10);

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// One vendor-defined collection, 64-byte input and output reports, no report IDs.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,        // Usage Page (vendor defined)
    0x09, 0x01,              // Usage
    0xA1, 0x01,              // Collection (Application)
    0x15, 0x00, 0x26, 0xFF,  // Logical minimum 0, maximum 255
    0x00, 0x75, 0x08,        //   (8 bits)
    0x95, 0x40,              // Report count 64
    0x09, 0x01, 0x81, 0x02,  // Input (data, variable)
    0x09, 0x01, 0x91, 0x02,  // Output (data, variable)
    0xC0,                    // End Collection
};

struct Node {
  std::string hidPath;
  int fd = -1;
};

}  // namespace

struct UmockdevNodeHost::Impl {
  UMockdevTestbed* testbed = nullptr;
  std::vector<Node> nodes;
  int added = 0;
};

UmockdevNodeHost::UmockdevNodeHost() : impl_(std::make_unique<Impl>()) {
  if (InMockEnvironment()) {
    impl_->testbed = umockdev_testbed_new();
  }
}

UmockdevNodeHost::~UmockdevNodeHost() {
  while (!impl_->nodes.empty()) {
    RemoveNode();
  }
  if (impl_->testbed != nullptr) {
    g_object_unref(impl_->testbed);
  }
}

bool UmockdevNodeHost::InMockEnvironment() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "umockdev-preload") != nullptr;
}

bool UmockdevNodeHost::Ok() const {
  return impl_->testbed != nullptr;
}

int UmockdevNodeHost::AddNode(std::uint16_t vendorId, std::uint16_t productId) {
  if (impl_->testbed == nullptr) {
    lastError_ = "no umockdev testbed (run under umockdev-wrapper)";
    return -1;
  }
  const int number = impl_->added++;
  const std::string hidName = "0003:" + Hex(vendorId, 4) + ":" + Hex(productId, 4) + "." +
                              Hex(static_cast<unsigned>(number + 1), 4);
  const std::string hidId = "0003:" + Hex(vendorId, 8) + ":" + Hex(productId, 8);
  gchar* hidPath = umockdev_testbed_add_device(impl_->testbed, "hid", hidName.c_str(), nullptr,
                                               nullptr, "HID_ID", hidId.c_str(), nullptr);
  if (hidPath == nullptr) {
    lastError_ = "cannot add the HID device";
    return -1;
  }
  std::vector<std::uint8_t> descriptor(std::begin(kReportDescriptor), std::end(kReportDescriptor));
  umockdev_testbed_set_attribute_binary(impl_->testbed, hidPath, "report_descriptor",
                                        descriptor.data(), static_cast<gint>(descriptor.size()));
  // The hidraw child comes from a record: that form gives it a pty-backed node.
  const std::string rawName = "hidraw" + std::to_string(number);
  const std::string devNode = "/dev/" + rawName;
  const std::string sysPath = std::string(hidPath) + "/" + rawName;
  const std::string record = "P: " + sysPath.substr(std::strlen("/sys")) + "\nN: " + rawName +
                             "\nE: DEVNAME=" + devNode + "\nE: SUBSYSTEM=hidraw\nL: device=..\n";
  impl_->nodes.push_back({hidPath, -1});
  g_free(hidPath);
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(impl_->testbed, record.c_str(), &error)) {
    lastError_ = std::string("cannot add ") + devNode + ": " + (error ? error->message : "?");
    g_clear_error(&error);
    return -1;
  }
  const int fd = umockdev_testbed_get_dev_fd(impl_->testbed, devNode.c_str());
  if (fd < 0) {
    lastError_ = "no emulated node " + devNode;
    return -1;
  }
  impl_->nodes.back().fd = fd;
  // Reports are binary: no line discipline on the pty.
  termios raw{};
  if (::tcgetattr(fd, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
  }
  const auto deadline = std::chrono::steady_clock::now() + kNodeReadyLimit;
  for (;;) {
    const int probe = ::open(devNode.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (probe >= 0) {
      ::close(probe);
      return fd;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      lastError_ = "the emulated node never opened: " + devNode;
      return -1;
    }
    std::this_thread::yield();
  }
}

void UmockdevNodeHost::RemoveNode() {
  if (impl_->nodes.empty()) {
    return;
  }
  const Node node = impl_->nodes.back();
  impl_->nodes.pop_back();
  if (node.fd >= 0) {
    // The testbed owns the descriptor and closes it later: putting /dev/null under the
    // same number hangs the pty up now and keeps that later close harmless.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, node.fd);
    ::close(null);
  }
  umockdev_testbed_remove_device(impl_->testbed, node.hidPath.c_str());
}

}  // namespace tbr::sim
