#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/timing.h"
#include "fake_view.h"
#include "hid/hid_backend.h"
#include "process_figures.h"
#include "sim/in_process_backend.h"
#include "sim/sim_clock.h"
#include "sim/simulated_device.h"
#include "workflow/updater_controller.h"

namespace tbr::reliability {

using Bytes = std::vector<std::uint8_t>;

// The host's durations for these runs: commands, countdown and polls shrunk so that a
// whole update takes milliseconds, while every wait a healthy run passes through keeps a
// wide margin over what a loaded machine needs (the device itself answers at once).
Timing BenchTiming();

// The small package every run writes: three components of two or three blocks each.
Bytes SmallPackage(const std::string& version = "1.07");

// Counts the connections that are open on the wrapped backend, so that a test sees a
// channel left behind.
class CountingBackend final : public HidBackend {
 public:
  explicit CountingBackend(HidBackend& inner) : inner_(inner) {}
  std::vector<HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override;
  int OpenConnections() const { return open_->load(); }

 private:
  HidBackend& inner_;
  std::shared_ptr<std::atomic<int>> open_ = std::make_shared<std::atomic<int>>(0);
};

// What one run through one controller showed and did.
struct RunOutcome {
  bool startEnabled = false;  // the device was ready when the run began
  bool updated = false;       // Start ran an update to its end
  int result = 0;             // the posted ResultCode
  bool verified = false;      // the device read back the package's versions after it
  int statusText = 0;         // the status line at the end (4005, 4006, ...)
  std::vector<int> shown;     // every result the view was asked to show
  bool hung = false;          // nothing arrived within the bound
  std::string hungWhile;
  std::string failure;  // the first broken promise, empty when none
};

// When the bench's device changes between runs.
struct BenchHooks {
  // Called on every report "absent" of the watcher; the default lets a pending mode
  // switch complete (it advances the device's clock past its switch delay).
  std::function<void()> onAbsent;
  // Called on every progress message of the update, with its value.
  std::function<void(int)> onProgress;
  // Called once the device is ready, before Start is pressed (a view's drops go here).
  std::function<void(UpdaterController&, test::FakeView&)> beforeStart;
};

// One simulated device on a manual clock, kept across controllers as a real device is
// kept across program starts. Every run goes through a fresh UpdaterController over the
// in-process backend.
class UpdateBench {
 public:
  explicit UpdateBench(const std::string& faultPlan = "");
  ~UpdateBench();

  // Starts a controller, waits for the device, presses Start when it is enabled, waits
  // for the outcome and for the device to settle, then destroys the controller and
  // checks what the issue asks of every run: 4005 only with result 0 verified against
  // the device, and then with the device at the package's versions, nothing sent but the validated
  // images, no thread or connection left behind.
  RunOutcome Run(const Bytes& package, const BenchHooks& hooks = {});

  // Lets a pending mode switch of the device complete.
  void AdvanceSwitch();
  sim::SimulatedDevice& Device() { return *device_; }
  std::shared_ptr<sim::ManualSimClock> Clock() { return clock_; }
  // The device's version text for a selector, as the host would show it.
  std::string DeviceVersion(std::uint8_t selector);
  // True when the device's versions are the package's for every component it holds.
  bool DeviceHasPackageVersions(const Bytes& package);

  static constexpr sim::SimMillis kSwitchDelay{500};

 private:
  std::string CheckSentImages(const Bytes& package, std::size_t transcriptFrom);

  std::shared_ptr<sim::ManualSimClock> clock_ = std::make_shared<sim::ManualSimClock>();
  std::shared_ptr<sim::SimulatedDevice> device_;
  sim::InProcessBackend inner_;
  CountingBackend backend_{inner_};
};

}  // namespace tbr::reliability
