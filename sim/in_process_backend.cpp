/*
 * Presents simulated devices as HID interfaces and opens connections to them. Enumerate writes the
 * unit index and the appearance number into the path, and Open parses them back to find the unit
 * and attach to that appearance. A path therefore names one appearance of one unit, not the unit
 * for good. Reads, writes and wakes then go straight to the device with the port that Attach
 * returned.
 */
#include "sim/in_process_backend.h"

#include <charconv>
#include <string>
#include <string_view>

#include "common/device_ids.h"
#include "sim/unit_identity.h"

namespace tbr::sim {

namespace {

constexpr std::string_view kPathPrefix = "sim:";
// The extra byte is the report ID in front of the payload.
constexpr int kWholeReportLength = kReportPayloadLength + 1;

// Shares ownership of the device and the port, so an open connection keeps both alive even after
// the backend is destroyed.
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
    : units_{std::move(device)} {}

InProcessBackend::InProcessBackend(std::vector<std::shared_ptr<SimulatedDevice>> units)
    : units_(std::move(units)) {}

std::vector<HidInterfaceInfo> InProcessBackend::Enumerate() {
  std::vector<HidInterfaceInfo> interfaces;
  for (std::size_t unit = 0; unit < units_.size(); ++unit) {
    const auto presence = units_[unit]->CurrentPresence();
    if (!presence) {
      continue;
    }
    HidInterfaceInfo info;
    // With appearance 3, unit 0 gets "sim:3" and unit 1 gets "sim:1.3".
    info.path = std::string(kPathPrefix) + (unit == 0 ? "" : std::to_string(unit) + ".") +
                std::to_string(presence->appearance);
    info.vendorId = kUsbVendorId;
    info.productId = presence->productId;
    info.inputReportByteLength = kWholeReportLength;
    info.outputReportByteLength = kWholeReportLength;
    info.outputReportId = 0;
    info.unitId = UnitId(static_cast<int>(unit));
    info.serialNumber = UnitSerial(static_cast<int>(unit));
    interfaces.push_back(std::move(info));
  }
  return interfaces;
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
  std::string_view number = path.substr(kPathPrefix.size());
  std::size_t unit = 0;
  if (const std::size_t dot = number.find('.'); dot != std::string_view::npos) {
    const auto [end, ec] = std::from_chars(number.data(), number.data() + dot, unit);
    // The digits must reach exactly to the dot. An explicit 0 is refused because the first unit's
    // path has no unit part, which leaves one spelling for each interface.
    if (ec != std::errc{} || end != number.data() + dot || unit == 0) {
      return fail(HidOpenError::kAbsent);
    }
    number = number.substr(dot + 1);
  }
  std::uint64_t appearance = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), appearance);
  // Trailing characters are refused, and the unit is checked here because the lookup below does no
  // bounds check of its own.
  if (ec != std::errc{} || end != number.data() + number.size() || unit >= units_.size()) {
    return fail(HidOpenError::kAbsent);
  }
  SimulatedDevice& device = *units_[unit];
  // The same appearance under another product ID would be a stale description.
  const auto presence = device.CurrentPresence();
  if (presence && presence->appearance == appearance && presence->productId != info.productId) {
    return fail(HidOpenError::kDescriptorMismatch);
  }
  // An appearance that differs from the current one, or a device that is absent, passes the check
  // above; Attach decides, and no port means absent.
  auto port = device.Attach(appearance);
  if (!port) {
    return fail(HidOpenError::kAbsent);
  }
  if (error != nullptr) {
    *error = HidOpenError::kNone;
  }
  return std::make_unique<InProcessConnection>(units_[unit], std::move(port));
}

}  // namespace tbr::sim
