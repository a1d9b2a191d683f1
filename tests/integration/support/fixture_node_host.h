#pragma once

#include <cstdint>

#include "sim/pty_attachment.h"
#include "umockdev_testbed.h"

namespace tbr::testing {

// Gives the simulated device's pty attachment its nodes in the shared umockdev fixture.
class FixtureNodeHost final : public sim::HidrawNodeHost {
 public:
  int AddNode(std::uint16_t vendorId, std::uint16_t productId) override {
    UmockdevTestbed::HidDeviceSpec device;
    device.vendorId = vendorId;
    device.productId = productId;
    node_ = &testbed_.AddHidDevice(device);
    return node_->fd();
  }
  void RemoveNode() override {
    if (node_ != nullptr) {
      node_->Unplug();
      testbed_.Remove(*node_);
      node_ = nullptr;
    }
  }

 private:
  UmockdevTestbed testbed_;
  UmockdevHidrawNode* node_ = nullptr;
};

}  // namespace tbr::testing
