#include "sim/in_process_backend.h"

#include <charconv>
#include <string>
#include <string_view>

#include "common/device_ids.h"

namespace tbr::sim {

namespace {

constexpr std::string_view kPathPrefix = "sim:";
constexpr int kWholeReportLength = kReportPayloadLength + 1;

class InProcessConnection final : public HidConnection {
 public:
  InProcessConnection(std::shared_ptr<SimulatedDevice> device, std::shared_ptr<SimPort> port)
      : device_(std::move(device)), port_(std::move(port)) {}

  HidIoResult Read(std::span<std::uint8_t> report, int timeoutMs) override {
    return device_->Read(*port_, report, timeoutMs);
  }
  HidIoResult Write(std::span<const std::uint8_t> report, int timeoutMs) override {
    return device_->Write(*port_, report, timeoutMs);
  }
  void WakeReader() override { device_->Wake(*port_); }

 private:
  std::shared_ptr<SimulatedDevice> device_;
  std::shared_ptr<SimPort> port_;
};

}  // namespace

InProcessBackend::InProcessBackend(std::shared_ptr<SimulatedDevice> device)
    : device_(std::move(device)) {}

std::vector<HidInterfaceInfo> InProcessBackend::Enumerate() {
  const auto presence = device_->CurrentPresence();
  if (!presence) {
    return {};
  }
  HidInterfaceInfo info;
  info.path = std::string(kPathPrefix) + std::to_string(presence->appearance);
  info.vendorId = kUsbVendorId;
  info.productId = presence->productId;
  info.inputReportByteLength = kWholeReportLength;
  info.outputReportByteLength = kWholeReportLength;
  info.outputReportId = 0;
  return {info};
}

std::unique_ptr<HidConnection> InProcessBackend::Open(const HidInterfaceInfo& info,
                                                      HidOpenError* error) {
  const auto fail = [error](HidOpenError why) {
    if (error != nullptr) {
      *error = why;
    }
    return nullptr;
  };
  const std::string_view path = info.path;
  if (path.substr(0, kPathPrefix.size()) != kPathPrefix) {
    return fail(HidOpenError::kAbsent);
  }
  std::uint64_t appearance = 0;
  const std::string_view number = path.substr(kPathPrefix.size());
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), appearance);
  if (ec != std::errc{} || end != number.data() + number.size()) {
    return fail(HidOpenError::kAbsent);
  }
  // The same appearance under another product ID would be a stale description.
  const auto presence = device_->CurrentPresence();
  if (presence && presence->appearance == appearance && presence->productId != info.productId) {
    return fail(HidOpenError::kDescriptorMismatch);
  }
  auto port = device_->Attach(appearance);
  if (!port) {
    return fail(HidOpenError::kAbsent);
  }
  if (error != nullptr) {
    *error = HidOpenError::kNone;
  }
  return std::make_unique<InProcessConnection>(device_, std::move(port));
}

}  // namespace tbr::sim
