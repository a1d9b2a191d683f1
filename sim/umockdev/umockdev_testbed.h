#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The umockdev fixture shared by the simulator program and the tests (it lives beside the
// simulator, which may not depend on the tests).
namespace tbr::testing {

// A vendor-defined report descriptor with input and output reports of `payloadLength`
// bytes, preceded by `reportId` when it is not 0 (a device without report IDs otherwise).
std::vector<std::uint8_t> VendorReportDescriptor(int payloadLength = 64, std::uint8_t reportId = 0);

// The device end of one emulated /dev/hidrawN. The node is a pty, a byte stream: the
// test reads and writes whole reports on its end, and closing it unplugs the device.
class UmockdevHidrawNode {
 public:
  UmockdevHidrawNode(std::string devNode, std::string sysPath, int fd);
  ~UmockdevHidrawNode();
  UmockdevHidrawNode(const UmockdevHidrawNode&) = delete;
  UmockdevHidrawNode& operator=(const UmockdevHidrawNode&) = delete;

  const std::string& devNode() const { return devNode_; }
  const std::string& sysPath() const { return sysPath_; }
  // The device end's descriptor (for poll); -1 once unplugged.
  int fd() const { return fd_; }

  // Sends one input report to the host exactly as hidraw delivers it (for a device
  // without report IDs: the payload only).
  bool SendInputReport(std::span<const std::uint8_t> report);
  // Receives `length` bytes the host wrote (one output report, report ID first); empty
  // when they do not arrive (a test fault, not a timing: the limit is generous).
  std::vector<std::uint8_t> ReceiveOutputReport(std::size_t length);
  // Reads whatever the host has written so far, without waiting.
  std::vector<std::uint8_t> DrainOutput();
  // Stops the device taking output reports: the host's next write waits in the kernel,
  // as for a USB transfer the device does not take, until ReleaseHostWrites().
  bool HoldHostWrites();
  void ReleaseHostWrites();
  // Hangs up the device end: a blocked reader wakes with POLLHUP, writes fail.
  void Unplug();

 private:
  std::string devNode_;
  std::string sysPath_;
  int fd_;
  int holdFd_ = -1;  // a node of the test's own, kept while writes are held
};

// A umockdev testbed with HID devices and their hidraw nodes. Only works in a process
// started under umockdev-wrapper (see InMockEnvironment()).
class UmockdevTestbed {
 public:
  struct HidDeviceSpec {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::vector<std::uint8_t> reportDescriptor = VendorReportDescriptor();
    std::uint16_t bus = 0x0003;  // USB
    // For programs that learn of devices from udev events and describe them by ioctl
    // (Wine's HID bus driver): the node answers the hidraw ioctls from its first moment,
    // and the device and then its node come complete, with one "add" event each, as the
    // kernel's do (see AnnounceRemoval for its leaving).
    bool forUdevListeners = false;
    std::string phys = {};  // HID_PHYS and HID_UNIQ of its uevent (empty: none)
    std::string uniq = {};
  };

  UmockdevTestbed();
  ~UmockdevTestbed();
  UmockdevTestbed(const UmockdevTestbed&) = delete;
  UmockdevTestbed& operator=(const UmockdevTestbed&) = delete;

  static bool InMockEnvironment();

  // Adds a HID device (uevent with HID_ID, report_descriptor) and its hidraw child with
  // the device link, and /dev/hidrawN (N counts the nodes added, from 0). Returns once
  // the node can be opened. The node stays valid until the testbed goes.
  UmockdevHidrawNode& AddHidDevice(const HidDeviceSpec& spec);
  // Makes the node also answer the hidraw ioctls (descriptor, IDs, name) for `spec`, for
  // programs that describe a device by ioctl rather than from sysfs.
  void AnswerHidrawIoctls(const UmockdevHidrawNode& node, const HidDeviceSpec& spec);
  // Removes the device from sysfs and /dev (an open node is not hung up: Unplug it).
  void Remove(UmockdevHidrawNode& node);
  // The node's "remove" event, on which udev listeners drop the device: for a device
  // added forUdevListeners, before the node is hung up and removed.
  void AnnounceRemoval(const UmockdevHidrawNode& node);

 private:
  void AnswerHidrawIoctls(const std::string& devNode, const HidDeviceSpec& spec);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tbr::testing
