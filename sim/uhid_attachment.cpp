#include "sim/uhid_attachment.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/device_ids.h"

namespace tbr::sim {
namespace {

constexpr std::size_t kPayload = 64;
// The host's write gets this long to be taken by the model (it paces at one report per
// millisecond at most).
constexpr int kModelWriteMs = 1000;

std::chrono::microseconds Micros(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d);
}

}  // namespace

UhidAttachment::UhidAttachment(std::shared_ptr<SimulatedDevice> device)
    : device_(std::move(device)) {}

UhidAttachment::~UhidAttachment() {
  Stop();
}

bool UhidAttachment::Start(const std::string& uhidPath, std::string* error) {
  if (control_.joinable())
    return true;
  if (!uhid_.OpenControl(uhidPath)) {
    if (error)
      *error = uhidPath + ": " + std::strerror(errno);
    return false;
  }
  if (wakeFd_ < 0)
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    if (error)
      *error = std::string("eventfd: ") + std::strerror(errno);
    uhid_.CloseControl();
    return false;
  }
  uhidPath_ = uhidPath;
  readerFailed_ = false;
  stop_ = false;
  control_ = std::thread([this] { ControlLoop(); });
  return true;
}

void UhidAttachment::Stop() {
  {
    std::lock_guard lock(queueMutex_);
    stop_ = true;
  }
  queueChanged_.notify_all();
  if (control_.joinable())
    control_.join();
  uhid_.CloseControl();
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
}

void UhidAttachment::ControlLoop() {
  while (!stop_) {
    const auto presence = device_->CurrentPresence();
    const bool present = presence && presence->mode != DeviceMode::kAbsent;
    if (port_ && (!present || presence->appearance != appearance_))
      Disappear();
    if (present && !port_)
      Appear(*presence);

    QueuedOutput output;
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
  const auto descriptor = UhidReportDescriptor();
  identity.reportDescriptor.assign(descriptor.begin(), descriptor.end());
  if (!uhid_.Create(identity)) {
    std::fprintf(stderr, "uhid: creating the device failed: %s\n", std::strerror(errno));
    stop_ = true;
    return;
  }
  appearance_ = presence.appearance;
  port_ = port;
  ++appearances_;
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
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    reader_.join();
    std::uint64_t count = 0;
    [[maybe_unused]] const auto taken = ::read(wakeFd_, &count, sizeof count);
  }
  // A new handle for the next appearance: what the kernel still holds for this one, and
  // what the reader queued, goes with this one.
  uhid_.CloseControl();
  {
    std::lock_guard lock(queueMutex_);
    outputs_.clear();
  }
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
  std::unique_lock lock(startedMutex_);
  return startedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return started_; });
}

UhidOutputStats UhidAttachment::OutputStats() {
  std::lock_guard lock(queueMutex_);
  return stats_;
}

void UhidAttachment::EventReader() {
  for (;;) {
    UhidEvent event;
    const UhidWait wait = uhid_.NextEvent(&event, -1, wakeFd_);
    if (wait == UhidWait::kWoken)
      return;
    if (wait == UhidWait::kError) {
      std::fprintf(stderr, "uhid: reading events failed: %s\n", std::strerror(errno));
      {
        std::lock_guard lock(queueMutex_);
        readerFailed_ = true;
      }
      queueChanged_.notify_all();
      return;
    }
    if (wait != UhidWait::kEvent)
      continue;
    if (event.kind == UhidEvent::Kind::kStart) {
      SetStarted(true);
    } else if (event.kind == UhidEvent::Kind::kOutput) {
      std::lock_guard lock(queueMutex_);
      if (outputs_.size() >= kQueueLimit) {
        ++stats_.dropped;
        continue;
      }
      outputs_.push_back({std::move(event.data), Clock::now()});
      stats_.deepestQueue = std::max(stats_.deepestQueue, outputs_.size());
      queueChanged_.notify_one();
    }
  }
}

bool UhidAttachment::TakeOutput(QueuedOutput* output, int timeoutMs) {
  std::unique_lock lock(queueMutex_);
  queueChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !outputs_.empty() || stop_ || readerFailed_; });
  if (readerFailed_)
    stop_ = true;
  if (stop_ || outputs_.empty())
    return false;
  *output = std::move(outputs_.front());
  outputs_.pop_front();
  const auto waited = Micros(Clock::now() - output->arrived);
  stats_.longestWait = std::max(stats_.longestWait, waited);
  stats_.totalWait += waited;
  ++stats_.reports;
  return true;
}

void UhidAttachment::DeliverOutput(const QueuedOutput& output) {
  if (!port_)
    return;
  // hidraw passes the report-ID byte 0 of a device without report IDs along; the model
  // takes a whole report (ID 0, then 64 bytes) either way.
  const auto& data = output.data;
  std::vector<std::uint8_t> report(kPayload + 1, 0);
  const bool hasIdByte = data.size() == kPayload + 1;
  const std::size_t from = hasIdByte ? 1 : 0;
  const std::size_t count = std::min(kPayload, data.size() - std::min(data.size(), from));
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), count, report.begin() + 1);
  const auto began = Clock::now();
  device_->Write(*port_, report, kModelWriteMs);
  const auto worked = Micros(Clock::now() - began);
  std::lock_guard lock(queueMutex_);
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
