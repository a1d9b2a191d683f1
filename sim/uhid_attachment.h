#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulated_device.h"
#include "sim/uhid_device.h"
#include "sim/uhid_output_ring.h"

namespace tbr::sim {

// How the host's output reports fared on their way to the model.
struct UhidOutputStats {
  std::uint64_t reports = 0;  // handed to the model
  std::uint64_t dropped = 0;  // lost because the attachment's own queue was full
  std::size_t deepestQueue = 0;
  // The most events the reader found waiting in the kernel at once (it keeps 32).
  int deepestKernelBacklog = 0;
  bool realtimeReader = false;  // whether the reader ran at realtime priority
  // From the read off /dev/uhid to the model taking the report.
  std::chrono::microseconds longestWait{0};
  std::chrono::microseconds totalWait{0};
  // The model's own work on one report.
  std::chrono::microseconds longestModelWork{0};
};

// The simulated device as a real HID device of the running kernel, through /dev/uhid:
// while the model is present it exists under the vendor ID and the product ID of its
// mode, so hidraw, udev and every program on the machine see it. A mode switch or an
// unplug of the model is a UHID_DESTROY, its return (after the model's configured
// delay) a UHID_CREATE2 with the product ID of the new mode.
//
// The kernel keeps at most 32 events for a uhid device and drops output reports beyond
// that, while the host's writes to hidraw return at once. So a reader thread does
// nothing but take events off /dev/uhid into a queue of its own (without a lock and,
// where allowed, at realtime priority), and the control thread feeds the model from
// that queue.
class UhidAttachment {
 public:
  // How often the model's presence is looked at; its mode-switch delay is far longer.
  static constexpr int kPresencePollMs = 10;
  // Far more than the host ever has in flight (one request frame of 65 reports).
  static constexpr std::size_t kQueueLimit = 4096;

  // `unit` gives the device its physical path and serial number (sim/unit_identity.h).
  explicit UhidAttachment(std::shared_ptr<SimulatedDevice> device, int unit = 0);
  ~UhidAttachment();
  UhidAttachment(const UhidAttachment&) = delete;
  UhidAttachment& operator=(const UhidAttachment&) = delete;

  // Checks that the uhid device opens and starts mirroring the model; false with the
  // reason in `error` when /dev/uhid cannot be opened (missing module, not root).
  bool Start(const std::string& uhidPath, std::string* error);
  // Unplugs the kernel's device and ends the threads. Safe to call twice.
  void Stop();

  // How many times the device was created in the kernel so far (raised before each
  // creation, so a thread that has seen the new node sees it counted).
  int Appearances() const { return appearances_.load(); }
  // Waits (at most `timeoutMs`) until the kernel has started a device of ours and its
  // hidraw node is in /dev, so that any program started now finds it; false when not.
  bool WaitForKernelDevice(int timeoutMs);
  UhidOutputStats OutputStats();

 private:
  using Clock = std::chrono::steady_clock;

  void ControlLoop();
  void Appear(const SimulatedDevice::Presence& presence);
  void Disappear();
  void SetStarted(bool started);
  // Waits up to `timeoutMs` for an output report; false on time-out, stop or failure.
  bool TakeOutput(UhidOutputRing::Entry* output, int timeoutMs);
  void DeliverOutput(const UhidOutputRing::Entry& output);
  void EventReader();
  void InputPump(std::shared_ptr<SimPort> port);
  static void Signal(int eventFd);

  std::shared_ptr<SimulatedDevice> device_;
  const int unit_;
  std::string uhidPath_;
  UhidDevice uhid_;        // one handle per appearance: closing it discards what is left
  int readerWakeFd_ = -1;  // eventfd that ends the reader's wait
  int outputFd_ = -1;      // eventfd: the reader queued a report, or the control must look
  std::atomic<bool> stop_{false};
  std::atomic<int> appearances_{0};
  std::atomic<std::uint16_t> productId_{0};  // of the latest appearance
  std::mutex startedMutex_;
  std::condition_variable startedChanged_;
  bool started_ = false;  // UHID_START seen for the current appearance
  std::thread control_;

  // Filled by the reader thread, emptied by the control thread.
  UhidOutputRing outputs_{kQueueLimit};
  std::atomic<bool> readerFailed_{false};
  // Kept by the reader.
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::size_t> deepestQueue_{0};
  std::atomic<int> deepestKernelBacklog_{0};
  std::atomic<bool> realtimeReader_{false};
  // Kept by the control thread.
  std::mutex statsMutex_;
  UhidOutputStats stats_;

  // Owned by the control thread.
  std::uint64_t appearance_ = 0;
  std::shared_ptr<SimPort> port_;
  std::thread pump_;
  std::thread reader_;
};

}  // namespace tbr::sim
