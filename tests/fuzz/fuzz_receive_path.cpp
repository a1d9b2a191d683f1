// libFuzzer target: the receive thread of DeviceLink on arbitrary input reports. The
// input is cut into 64-byte reports; a fake device answers the link's first request with
// all of them and then goes away, so the receive loop joins responses (up to the joined
// frame limit), takes Notices, notifications and stream messages (up to the stream
// terminator) and finally loses the device, while the sender takes what it is given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/device_ids.h"
#include "fake_hid_backend.h"
#include "link/device_link.h"
#include "link/result_code.h"

namespace {

volatile std::uint8_t sink;

void OnNotify(int code, int value) {
  sink = static_cast<std::uint8_t>(code + value);
}

void OnStream(int type, const std::uint8_t* data, int length) {
  if (length < 0) {
    std::abort();
  }
  // `length` counts the type byte: the N - 1 data bytes and the 0 byte behind them
  // must be readable.
  std::uint8_t sum = static_cast<std::uint8_t>(type);
  for (int i = 0; i + 1 < length; ++i) {
    sum = static_cast<std::uint8_t>(sum + data[i]);
  }
  if (length > 0 && data[length - 1] != 0) {
    std::abort();
  }
  sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kReport = tbr::kReportLength;
  tbr::FakeHidBackend backend;
  tbr::FakeHidInterface& device = backend.Add(tbr::kUsbVendorId, tbr::kProductIdNormal);
  std::vector<tbr::FakeHidInterface::Report> reports;
  for (std::size_t at = 0; at < size; at += kReport) {
    tbr::FakeHidInterface::Report report(kReport + 1, 0);
    std::copy(data + at, data + std::min(size, at + kReport), report.begin() + 1);
    reports.push_back(std::move(report));
  }
  bool answered = false;
  device.SetWriteHandler([&](std::span<const std::uint8_t>) {
    if (answered) {
      return;
    }
    answered = true;
    for (auto& report : reports) {
      device.PushInputReport(report);
    }
    device.Unplug();
  });

  tbr::DeviceLink link(tbr::Timing::Shrunk(1000), &backend);
  if (!link.Open(tbr::kProductIdNormal)) {
    std::abort();
  }
  link.SetNotifyCallback(OnNotify);
  link.SetStreamCallback(OnStream);
  std::uint8_t* request = link.RequestBuffer().data();
  const std::uint8_t header[8] = {2, 0x06, 0x00, 0x21, 0, 0, 0, 0};
  std::copy(std::begin(header), std::end(header), request);
  const int result = link.SendRequest(request, sizeof header, 5000);
  if (result == tbr::kResultOk || result == tbr::kResultDeviceStatus) {
    sink = link.ResponseBuffer()[0];
  }
  // Whatever else was queued: Notices and answers behind the first.
  while (!link.IsStopped() && link.WaitNextResponse(1)) {
    sink = link.ResponseBuffer()[7];
  }
  link.Close();
  return 0;
}
