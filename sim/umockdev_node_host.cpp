/*
 * Attaches simulated HID devices to a umockdev testbed and takes them away again. AddNode
 * describes a device with its unit's path and serial number and returns the device end's
 * descriptor; RemoveNode undoes the latest addition still standing. Hosts of several units share
 * one testbed, but each keeps its own list of nodes.
 */
#include "sim/umockdev_node_host.h"

#include <exception>
#include <vector>

#include "sim/unit_identity.h"
#include "umockdev_testbed.h"

namespace tbr::sim {

struct UmockdevNodeHost::Impl {
  std::shared_ptr<testing::UmockdevTestbed> testbed;
  std::vector<testing::UmockdevHidrawNode*> nodes;
  bool forUdevListeners = false;
};

UmockdevNodeHost::UmockdevNodeHost(bool forUdevListeners) : impl_(std::make_unique<Impl>()) {
  impl_->forUdevListeners = forUdevListeners;
  if (InMockEnvironment()) {
    impl_->testbed = std::make_shared<testing::UmockdevTestbed>();
  }
}

UmockdevNodeHost::UmockdevNodeHost(UmockdevNodeHost& first, int unit)
    : impl_(std::make_unique<Impl>()), unit_(unit) {
  // Null when `first` has no testbed either; Ok() is then false and AddNode fails.
  impl_->testbed = first.impl_->testbed;
  impl_->forUdevListeners = first.impl_->forUdevListeners;
}

UmockdevNodeHost::~UmockdevNodeHost() {
  // The testbed may live on in another host, so this unit's nodes have to be taken out here.
  while (!impl_->nodes.empty()) {
    RemoveNode();
  }
}

bool UmockdevNodeHost::InMockEnvironment() {
  return testing::UmockdevTestbed::InMockEnvironment();
}

bool UmockdevNodeHost::Ok() const {
  return impl_->testbed != nullptr;
}

int UmockdevNodeHost::AddNode(std::uint16_t vendorId, std::uint16_t productId) {
  if (impl_->testbed == nullptr) {
    lastError_ = "no umockdev testbed (run under umockdev-wrapper)";
    return -1;
  }
  testing::UmockdevTestbed::HidDeviceSpec device;
  device.vendorId = vendorId;
  device.productId = productId;
  device.forUdevListeners = impl_->forUdevListeners;
  device.phys = UnitPhys(unit_);
  device.uniq = UnitSerial(unit_);
  try {
    // When AddHidDevice throws, nothing has been pushed, so the list holds only nodes that exist.
    impl_->nodes.push_back(&impl_->testbed->AddHidDevice(device));
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return -1;
  }
  return impl_->nodes.back()->fd();
}

void UmockdevNodeHost::RemoveNode() {
  if (impl_->nodes.empty()) {
    return;
  }
  testing::UmockdevHidrawNode* node = impl_->nodes.back();
  impl_->nodes.pop_back();
  // Listeners are told while the node still stands; only then is it hung up and removed.
  if (impl_->forUdevListeners) {
    impl_->testbed->AnnounceRemoval(*node);
  }
  node->Unplug();
  impl_->testbed->Remove(*node);
}

}  // namespace tbr::sim
