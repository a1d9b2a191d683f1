/*
 * Plays the peer of a HID link in memory. Each report written to the fake interface reaches
 * OnReport, which joins fragments until a whole request is there, records it and asks the
 * responder for a reply, which Answer cuts into input reports. The mutex guards the joining
 * buffer, the recorded requests and the responder.
 */
#include "scripted_device.h"

#include <algorithm>

namespace tbr::test {

namespace {

constexpr std::size_t kFragment = 63;

std::size_t FrameLength(const Bytes& frame) {
  // Needs at least eight joined bytes. Length bytes 37 00 (hex) give 8 + 55 = 63, the largest
  // frame that fits one fragment.
  return 8 + (frame[6] | (frame[7] << 8));
}

}  // namespace

Bytes ResponseFrame(std::uint8_t kind, std::uint16_t code, std::uint8_t param, std::uint16_t length,
                    Bytes payload, std::uint8_t status) {
  Bytes f = {kind,
             static_cast<std::uint8_t>(code & 0xFF),
             static_cast<std::uint8_t>(code >> 8),
             param,
             status,
             0,
             static_cast<std::uint8_t>(length & 0xFF),
             static_cast<std::uint8_t>(length >> 8)};
  payload.resize(length);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

ScriptedDevice::ScriptedDevice(FakeHidInterface& device) : device_(device) {
  // The handler captures this, so the object must stay in place while the device can still call
  // it.
  device_.SetWriteHandler([this](std::span<const std::uint8_t> r) {
    OnReport(FakeHidInterface::Report(r.begin(), r.end()));
  });
}

void ScriptedDevice::SetResponder(Responder responder) {
  std::lock_guard hold(mutex_);
  responder_ = std::move(responder);
}

std::vector<Bytes> ScriptedDevice::Requests() const {
  std::lock_guard hold(mutex_);
  return requests_;
}

void ScriptedDevice::OnReport(const FakeHidInterface::Report& report) {
  // report[0] is the report ID, report[1] the marker, then one fragment.
  const std::uint8_t marker = report.at(1);
  Bytes frame;
  Responder responder;
  {
    std::lock_guard hold(mutex_);
    if (marker == 0x80) {
      joining_.clear();
    }
    joining_.insert(joining_.end(), report.begin() + 2, report.end());
    // A first report completes the request only if the announced frame fits in it; otherwise
    // joining goes on until marker 0x82.
    const bool complete = marker == 0x82 || (marker == 0x80 && FrameLength(joining_) <= kFragment);
    if (!complete) {
      return;
    }
    // Drops the padding after the frame; the minimum keeps a frame that came up short from being
    // grown with zeros.
    joining_.resize(std::min(joining_.size(), FrameLength(joining_)));
    requests_.push_back(joining_);
    frame = joining_;
    responder = responder_;
  }
  // Runs on copies after the lock is released, so a responder may call Requests or SetResponder
  // without deadlock.
  if (responder) {
    if (const std::optional<Bytes> answer = responder(frame)) {
      Answer(*answer);
    }
  }
}

void ScriptedDevice::Answer(const Bytes& frame) {
  // A 100-byte frame goes out as 0x83 with 63 bytes, then 0x85 with 37. The test for zero lets an
  // empty frame still send one report.
  for (std::size_t at = 0; at < frame.size() || at == 0; at += kFragment) {
    FakeHidInterface::Report report(65, 0);
    const bool last = at + kFragment >= frame.size();
    report[1] = at == 0 ? 0x83 : (last ? 0x85 : 0x84);
    const std::size_t n = std::min(kFragment, frame.size() - at);
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(at), n, report.begin() + 2);
    device_.PushInputReport(std::move(report));
    if (last) {
      break;
    }
  }
}

}  // namespace tbr::test
