#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/simulated_device.h"

namespace tbr::sim {

// Where the attachment puts the device's hidraw node: a umockdev testbed, the program's
// own or a test's.
class HidrawNodeHost {
 public:
  virtual ~HidrawNodeHost() = default;
  // Adds a HID device with 64-byte input and output reports and its hidraw node; returns
  // the device end of the node's pty (owned by the host), or -1.
  virtual int AddNode(std::uint16_t vendorId, std::uint16_t productId) = 0;
  // Hangs up the device end of the node added last (the host's reader sees the device
  // go) and removes the node.
  virtual void RemoveNode() = 0;
};

// Connects the simulated device to the pty of a hidraw node, so that the real hidraw
// backend talks to it: the host's output reports (report ID 0 and 64 bytes) go to the
// device, the device's input reports (64 bytes, no report ID, as hidraw gives them) go to
// the host. When the device leaves (mode switch, unplug) the node is hung up and
// removed; each appearance gets a new node under the product ID of its mode.
class PtyAttachment {
 public:
  PtyAttachment(std::shared_ptr<SimulatedDevice> device, HidrawNodeHost& host);
  ~PtyAttachment();
  PtyAttachment(const PtyAttachment&) = delete;
  PtyAttachment& operator=(const PtyAttachment&) = delete;

  // Starts the pump thread; a present device gets its node before Start returns.
  void Start();
  void Stop();
  // How many nodes have been added so far.
  int NodesAdded() const { return nodesAdded_.load(); }

 private:
  void Run();
  void Pump(int fd, SimPort& port);

  std::shared_ptr<SimulatedDevice> device_;
  HidrawNodeHost& host_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> nodesAdded_{0};
  std::mutex portMutex_;
  std::shared_ptr<SimPort> port_;  // the port being pumped, for Stop to wake
};

}  // namespace tbr::sim
