#include "sim/uhid_attachment.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/device_ids.h"

namespace tbr::sim {
namespace {

constexpr std::size_t kPayload = 64;
// The host's write gets this long to be taken by the model (it paces at one report per
// millisecond at most).
constexpr int kModelWriteMs = 1000;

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
  stop_ = false;
  control_ = std::thread([this] { ControlLoop(); });
  return true;
}

void UhidAttachment::Stop() {
  stop_ = true;
  if (control_.joinable())
    control_.join();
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

    UhidEvent event;
    const UhidWait wait = uhid_.NextEvent(&event, kPresencePollMs);
    if (wait == UhidWait::kEvent && event.kind == UhidEvent::Kind::kOutput) {
      DeliverOutput(event.data);
    } else if (wait == UhidWait::kEvent && event.kind == UhidEvent::Kind::kStart) {
      SetStarted(port_ != nullptr);
    } else if (wait == UhidWait::kError) {
      std::fprintf(stderr, "uhid: reading events failed: %s\n", std::strerror(errno));
      break;
    }
  }
  Disappear();
}

void UhidAttachment::Appear(const SimulatedDevice::Presence& presence) {
  auto port = device_->Attach(presence.appearance);
  if (!port)
    return;  // gone again already; the next look sees the new state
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

void UhidAttachment::DeliverOutput(const std::vector<std::uint8_t>& data) {
  if (!port_)
    return;
  // hidraw passes the report-ID byte 0 of a device without report IDs along; the model
  // takes a whole report (ID 0, then 64 bytes) either way.
  std::vector<std::uint8_t> report(kPayload + 1, 0);
  const bool hasIdByte = data.size() == kPayload + 1;
  const std::size_t from = hasIdByte ? 1 : 0;
  const std::size_t count = std::min(kPayload, data.size() - std::min(data.size(), from));
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), count, report.begin() + 1);
  device_->Write(*port_, report, kModelWriteMs);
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
