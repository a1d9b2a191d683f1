#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "link/hid_backend.h"

namespace tbr::test {

// One report as the link sees it: marker byte, then the 63-byte fragment.
using Report = std::array<std::uint8_t, 64>;

Report MakeReport(std::uint8_t marker, std::span<const std::uint8_t> fragment = {});
// A response or Notice frame: 8-byte header and payload.
std::vector<std::uint8_t> MakeFrame(std::uint8_t kind, std::uint16_t code, std::uint8_t status,
                                    std::span<const std::uint8_t> payload = {},
                                    std::uint8_t statusDetail = 0);
// Cuts a frame into reports led by `first`, `first` + 1 (middle) and `first` + 2 (last),
// the way the device sends responses (0x83) and stream messages (0xA0). A frame whose
// announced length fits one report takes one report.
std::vector<Report> CutFrame(std::uint8_t first, std::span<const std::uint8_t> frame,
                             std::size_t oneReportLimit);
std::vector<Report> ResponseReports(std::span<const std::uint8_t> frame);

// A device on the other end of a HidBackend, played by the test: it queues input
// reports, records the reports the host writes, joins them into request frames and
// hands each complete request to a responder on the writing thread. Nothing allocates
// once it is set up, so it can serve allocation-counting tests.
class ScriptedDevice final : public HidBackend {
 public:
  using Responder = std::function<void(std::span<const std::uint8_t> request)>;

  explicit ScriptedDevice(std::uint16_t productId);

  // Device side (any thread).
  void Send(const Report& report);
  void Send(std::span<const Report> reports);
  // Blocks until every queued report was read and the reader waits for the next one,
  // that is until the host has handled them all. False after a few seconds (a bug).
  bool WaitDrained();
  // Queued reports are still read; then reads and writes fail.
  void Unplug();
  void SetPresent(bool present);
  void SetWritesFail(bool fail);
  void SetResponder(Responder responder);
  // Writes are recorded unless switched off (allocation tests).
  void SetRecordWrites(bool record);
  std::vector<Report> Written() const;
  int ReportsWritten() const;

  std::vector<HidInterfaceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tbr::test
