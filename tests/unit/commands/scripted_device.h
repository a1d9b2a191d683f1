#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "link/fake_hid_backend.h"

namespace tbr::test {

using Bytes = std::vector<std::uint8_t>;

// A response frame: the 8-byte header, then `length` payload bytes (`payload` padded
// with zeros or cut to `length`).
Bytes ResponseFrame(std::uint8_t kind, std::uint16_t code, std::uint8_t param, std::uint16_t length,
                    Bytes payload = {}, std::uint8_t status = 0);

// Plays the device on a fake HID interface at frame level: joins the host's request
// reports into frames and answers each with the frame its responder returns (none: no
// answer), cut into response reports.
class ScriptedDevice {
 public:
  using Responder = std::function<std::optional<Bytes>(const Bytes& request)>;

  explicit ScriptedDevice(FakeHidInterface& device);
  void SetResponder(Responder responder);
  // Every request frame joined so far, oldest first.
  std::vector<Bytes> Requests() const;

 private:
  void OnReport(const FakeHidInterface::Report& report);
  void Answer(const Bytes& frame);

  FakeHidInterface& device_;
  mutable std::mutex mutex_;
  Responder responder_;
  Bytes joining_;
  std::vector<Bytes> requests_;
};

}  // namespace tbr::test
