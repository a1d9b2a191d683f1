#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/simulated_device.h"
#include "sim/uhid_device.h"

namespace tbr::sim {

// The simulated device as a real HID device of the running kernel, through /dev/uhid:
// while the model is present it exists under the vendor ID and the product ID of its
// mode, so hidraw, udev and every program on the machine see it. A mode switch or an
// unplug of the model is a UHID_DESTROY, its return (after the model's configured
// delay) a UHID_CREATE2 with the product ID of the new mode.
class UhidAttachment {
 public:
  // How often the model's presence is looked at; its mode-switch delay is far longer.
  static constexpr int kPresencePollMs = 10;

  explicit UhidAttachment(std::shared_ptr<SimulatedDevice> device);
  ~UhidAttachment();
  UhidAttachment(const UhidAttachment&) = delete;
  UhidAttachment& operator=(const UhidAttachment&) = delete;

  // Opens the uhid device and starts mirroring the model; false with the reason in
  // `error` when /dev/uhid cannot be opened (missing module, not root).
  bool Start(const std::string& uhidPath, std::string* error);
  // Unplugs the kernel's device and ends the threads. Safe to call twice.
  void Stop();

  // How many times the device was created in the kernel so far.
  int Appearances() const { return appearances_.load(); }
  // Waits (at most `timeoutMs`) until the kernel has started a device of ours, so that
  // its hidraw node is about to appear; false when it has not.
  bool WaitForKernelDevice(int timeoutMs);

 private:
  void ControlLoop();
  void Appear(const SimulatedDevice::Presence& presence);
  void Disappear();
  void SetStarted(bool started);
  void DeliverOutput(const std::vector<std::uint8_t>& data);
  void InputPump(std::shared_ptr<SimPort> port);

  std::shared_ptr<SimulatedDevice> device_;
  UhidDevice uhid_;
  std::atomic<bool> stop_{false};
  std::atomic<int> appearances_{0};
  std::mutex startedMutex_;
  std::condition_variable startedChanged_;
  bool started_ = false;  // UHID_START seen for the current appearance
  std::thread control_;

  // Owned by the control thread.
  std::uint64_t appearance_ = 0;
  std::shared_ptr<SimPort> port_;
  std::thread pump_;
};

}  // namespace tbr::sim
