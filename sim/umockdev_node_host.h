#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/pty_attachment.h"

namespace tbr::sim {

// The simulated device's nodes in a umockdev testbed: each node is a HID device in the
// emulated sysfs tree (uevent with HID_ID, a report descriptor with 64-byte input and
// output reports) and its pty-backed /dev/hidrawN. Works only in a process started under
// umockdev-wrapper; commands started from it with the same environment see the testbed.
// The simulator program and the integration tests both attach the device through it.
class UmockdevNodeHost final : public HidrawNodeHost {
 public:
  // `forUdevListeners`: the nodes come and go as programs that follow udev events expect
  // (UmockdevTestbed::HidDeviceSpec::forUdevListeners): each answers the hidraw ioctls,
  // and its "remove" event comes before it is hung up.
  explicit UmockdevNodeHost(bool forUdevListeners = false);
  // Another unit in the testbed of `first`, its nodes made alike: they carry the unit's
  // physical path and serial number (sim/unit_identity.h). `first` must outlive it.
  UmockdevNodeHost(UmockdevNodeHost& first, int unit);
  ~UmockdevNodeHost() override;
  UmockdevNodeHost(const UmockdevNodeHost&) = delete;
  UmockdevNodeHost& operator=(const UmockdevNodeHost&) = delete;

  // Whether this process runs under umockdev-wrapper.
  static bool InMockEnvironment();
  // False when the testbed could not be created.
  bool Ok() const;

  int AddNode(std::uint16_t vendorId, std::uint16_t productId) override;
  void RemoveNode() override;
  // Why the last AddNode failed.
  const std::string& LastError() const { return lastError_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int unit_ = 0;
  std::string lastError_;
};

}  // namespace tbr::sim
