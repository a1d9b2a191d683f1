#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tbr::sim {

// The report descriptor the TBR-5400KD declares: one vendor-defined collection with a
// 64-byte input report and a 64-byte output report, no report IDs.
std::span<const std::uint8_t> UhidReportDescriptor();

// What the kernel is told about a device at creation.
struct UhidIdentity {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string name;
  std::string phys;  // HID_PHYS and HID_UNIQ of the hid uevent: what tells units apart
  std::string uniq;
  std::vector<std::uint8_t> reportDescriptor;
};

// One event the kernel sent to the device.
struct UhidEvent {
  enum class Kind {
    kStart,
    kStop,
    kOpen,
    kClose,
    kOutput,     // `data` holds an output report as the host wrote it
    kGetReport,  // answered with an error by NextEvent itself
    kSetReport,  // answered with an error by NextEvent itself
    kOther,
  };
  Kind kind = Kind::kOther;
  std::vector<std::uint8_t> data;
};

enum class UhidWait { kEvent, kTimeout, kWoken, kError };

// A HID device created through the kernel's uhid interface (/dev/uhid): the whole HID
// stack, hidraw included, sees it like a device on a USB port. Not thread-safe except
// that SendInput and Destroy may run while another thread waits in NextEvent (the
// kernel orders the writes and reads of one handle).
class UhidDevice {
 public:
  UhidDevice() = default;
  ~UhidDevice();
  UhidDevice(const UhidDevice&) = delete;
  UhidDevice& operator=(const UhidDevice&) = delete;

  // Opens the uhid character device; false (with errno set) when it is missing or not
  // accessible. The kernel destroys every device of this handle when it closes.
  bool OpenControl(const std::string& path = "/dev/uhid");
  bool IsOpen() const { return fd_ >= 0; }
  // UHID_CREATE2 on the USB bus. One device per handle at a time.
  bool Create(const UhidIdentity& identity);
  // UHID_DESTROY: the device leaves the system as if unplugged.
  bool Destroy();
  // UHID_INPUT2 with one input report as the device sends it (no report ID here).
  bool SendInput(std::span<const std::uint8_t> report);
  // Waits up to `timeoutMs` (-1: without limit) for the kernel's next event; kWoken when
  // `wakeFd` (an eventfd, or -1 for none) became readable first. `wakeFd` is not read.
  UhidWait NextEvent(UhidEvent* event, int timeoutMs, int wakeFd = -1);
  void CloseControl();

 private:
  bool Write(const void* event, std::size_t size);
  void RefuseRequest(std::uint32_t type, std::uint32_t id);

  int fd_ = -1;
  bool created_ = false;
};

}  // namespace tbr::sim
