#include "sim/uhid_attachment.h"
#include "sim/unit_identity.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/device_ids.h"

namespace tbr::sim {
namespace {

constexpr std::size_t kPayload = 64;
// The host's write gets this long to be taken by the model (it paces at one report per
// millisecond at most).
constexpr int kModelWriteMs = 1000;
// How often a new device's hidraw node is looked for.
constexpr int kNodePollMs = 5;

std::chrono::microseconds Micros(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d);
}

template <typename T>
void RaiseTo(std::atomic<T>& value, T candidate) {
  T seen = value.load();
  while (candidate > seen && !value.compare_exchange_weak(seen, candidate)) {
  }
}

// Whether /dev holds a hidraw node of a device with these IDs on the USB bus and this
// unique id (as sysfs lists it).
bool HidrawNodeExists(std::uint16_t vendorId, std::uint16_t productId, const std::string& uniq) {
  namespace fs = std::filesystem;
  char wanted[48];
  std::snprintf(wanted, sizeof wanted, "HID_ID=0003:%08X:%08X", vendorId, productId);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/class/hidraw", error)) {
    std::ifstream uevent(entry.path() / "device" / "uevent");
    std::string line;
    bool ids = false;
    bool unit = false;
    while (std::getline(uevent, line)) {
      ids = ids || line == wanted;
      unit = unit || line == "HID_UNIQ=" + uniq;
    }
    if (ids && unit && fs::exists(fs::path("/dev") / entry.path().filename(), error))
      return true;
  }
  return false;
}

// Resets an eventfd; the count itself does not matter.
void Drain(int eventFd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto got = ::read(eventFd, &count, sizeof count);
}

}  // namespace

UhidAttachment::UhidAttachment(std::shared_ptr<SimulatedDevice> device, int unit)
    : device_(std::move(device)), unit_(unit) {}

UhidAttachment::~UhidAttachment() {
  Stop();
  for (int* fd : {&readerWakeFd_, &outputFd_}) {
    if (*fd >= 0)
      ::close(*fd);
    *fd = -1;
  }
}

void UhidAttachment::Signal(int eventFd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(eventFd, &one, sizeof one);
}

bool UhidAttachment::Start(const std::string& uhidPath, std::string* error) {
  if (control_.joinable())
    return true;
  for (int* fd : {&readerWakeFd_, &outputFd_}) {
    if (*fd < 0)
      *fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (*fd < 0) {
      if (error)
        *error = std::string("eventfd: ") + std::strerror(errno);
      return false;
    }
  }
  if (!uhid_.OpenControl(uhidPath)) {
    if (error)
      *error = uhidPath + ": " + std::strerror(errno);
    return false;
  }
  uhidPath_ = uhidPath;
  readerFailed_ = false;
  stop_ = false;
  control_ = std::thread([this] { ControlLoop(); });
  return true;
}

void UhidAttachment::Stop() {
  stop_ = true;
  if (control_.joinable()) {
    Signal(outputFd_);
    control_.join();
  }
  uhid_.CloseControl();
}

void UhidAttachment::ControlLoop() {
  while (!stop_) {
    const auto presence = device_->CurrentPresence();
    const bool present = presence && presence->mode != DeviceMode::kAbsent;
    if (port_ && (!present || presence->appearance != appearance_))
      Disappear();
    if (present && !port_)
      Appear(*presence);

    UhidOutputRing::Entry output;
    if (TakeOutput(&output, kPresencePollMs))
      DeliverOutput(output);
  }
  Disappear();
}

void UhidAttachment::Appear(const SimulatedDevice::Presence& presence) {
  auto port = device_->Attach(presence.appearance);
  if (!port)
    return;  // gone again already; the next look sees the new state
  if (!uhid_.IsOpen() && !uhid_.OpenControl(uhidPath_)) {
    std::fprintf(stderr, "uhid: %s: %s\n", uhidPath_.c_str(), std::strerror(errno));
    stop_ = true;
    return;
  }
  UhidIdentity identity;
  identity.vendorId = kUsbVendorId;
  identity.productId = presence.productId;
  identity.name = "TBR-5400KD";
  identity.phys = UnitPhys(unit_);
  identity.uniq = UnitSerial(unit_);
  const auto descriptor = UhidReportDescriptor();
  identity.reportDescriptor.assign(descriptor.begin(), descriptor.end());
  productId_ = presence.productId;
  // Counted before the kernel is asked: its hidraw node can be seen by another thread
  // before Create returns, and whoever sees the node must see the count too.
  ++appearances_;
  if (!uhid_.Create(identity)) {
    --appearances_;
    std::fprintf(stderr, "uhid: creating the device failed: %s\n", std::strerror(errno));
    stop_ = true;
    return;
  }
  appearance_ = presence.appearance;
  port_ = port;
  reader_ = std::thread([this] { EventReader(); });
  pump_ = std::thread([this, port] { InputPump(port); });
}

void UhidAttachment::Disappear() {
  if (!port_)
    return;
  // The pump goes first, so no report of this appearance reaches a later one.
  device_->Wake(*port_);
  if (pump_.joinable())
    pump_.join();
  port_.reset();
  uhid_.Destroy();
  if (reader_.joinable()) {
    Signal(readerWakeFd_);
    reader_.join();
    Drain(readerWakeFd_);
  }
  // A new handle for the next appearance: what the kernel still holds for this one, and
  // what the reader queued, goes with this one.
  uhid_.CloseControl();
  outputs_.Clear();
  SetStarted(false);
}

void UhidAttachment::SetStarted(bool started) {
  {
    std::lock_guard lock(startedMutex_);
    started_ = started;
  }
  startedChanged_.notify_all();
}

bool UhidAttachment::WaitForKernelDevice(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  {
    std::unique_lock lock(startedMutex_);
    if (!startedChanged_.wait_until(lock, deadline, [this] { return started_; }))
      return false;
  }
  // The kernel sends UHID_START before it connects hidraw, and devtmpfs makes the node
  // after the sysfs entry: a program started now could still find no device.
  const std::uint16_t productId = productId_.load();
  for (;;) {
    if (HidrawNodeExists(kUsbVendorId, productId, UnitSerial(unit_)))
      return true;
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kNodePollMs));
  }
}

UhidOutputStats UhidAttachment::OutputStats() {
  UhidOutputStats stats;
  {
    std::lock_guard lock(statsMutex_);
    stats = stats_;
  }
  stats.dropped = dropped_.load();
  stats.deepestQueue = deepestQueue_.load();
  stats.deepestKernelBacklog = deepestKernelBacklog_.load();
  stats.realtimeReader = realtimeReader_.load();
  return stats;
}

void UhidAttachment::EventReader() {
  // The reader has to run the moment the kernel has an event for it, however busy the
  // model and the host keep the processor: realtime priority where that is allowed
  // (root). It does little per event and waits otherwise.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  realtimeReader_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;

  UhidEvent event;  // reused: no allocation per event once its buffer has grown
  int backlog = 0;  // events taken since the kernel's queue was last found empty
  for (;;) {
    UhidWait wait = uhid_.NextEvent(&event, 0, readerWakeFd_);
    if (wait == UhidWait::kTimeout) {
      RaiseTo(deepestKernelBacklog_, backlog);
      backlog = 0;
      wait = uhid_.NextEvent(&event, -1, readerWakeFd_);
    }
    if (wait == UhidWait::kWoken)
      return;
    if (wait == UhidWait::kError) {
      std::fprintf(stderr, "uhid: reading events failed: %s\n", std::strerror(errno));
      readerFailed_ = true;
      Signal(outputFd_);
      return;
    }
    if (wait != UhidWait::kEvent)
      continue;
    ++backlog;
    if (event.kind == UhidEvent::Kind::kStart) {
      SetStarted(true);
    } else if (event.kind == UhidEvent::Kind::kOutput) {
      if (!outputs_.Push(event.data, Clock::now())) {
        ++dropped_;
        continue;
      }
      RaiseTo(deepestQueue_, outputs_.Size());
      Signal(outputFd_);
    }
  }
}

bool UhidAttachment::TakeOutput(UhidOutputRing::Entry* output, int timeoutMs) {
  if (!outputs_.Pop(output)) {
    pollfd ready{outputFd_, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) > 0)
      Drain(outputFd_);
    if (readerFailed_)
      stop_ = true;
    if (stop_ || !outputs_.Pop(output))
      return false;
  }
  const auto waited = Micros(Clock::now() - output->arrived);
  std::lock_guard lock(statsMutex_);
  stats_.longestWait = std::max(stats_.longestWait, waited);
  stats_.totalWait += waited;
  ++stats_.reports;
  return true;
}

void UhidAttachment::DeliverOutput(const UhidOutputRing::Entry& output) {
  if (!port_)
    return;
  // hidraw passes the report-ID byte 0 of a device without report IDs along; the model
  // takes a whole report (ID 0, then 64 bytes) either way.
  const auto data = output.Kept();
  std::vector<std::uint8_t> report(kPayload + 1, 0);
  const bool hasIdByte = output.size == kPayload + 1;
  const std::size_t from = hasIdByte ? 1 : 0;
  const std::size_t count = std::min(kPayload, data.size() - std::min(data.size(), from));
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), count, report.begin() + 1);
  const auto began = Clock::now();
  device_->Write(*port_, report, kModelWriteMs);
  const auto worked = Micros(Clock::now() - began);
  std::lock_guard lock(statsMutex_);
  stats_.longestModelWork = std::max(stats_.longestModelWork, worked);
}

void UhidAttachment::InputPump(std::shared_ptr<SimPort> port) {
  std::vector<std::uint8_t> report(kPayload + 1);
  for (;;) {
    const HidIoResult result = device_->Read(*port, report, -1);
    if (result != HidIoResult::kOk)
      return;  // woken for a departure, or gone
    uhid_.SendInput(std::span(report).subspan(1));
  }
}

}  // namespace tbr::sim
