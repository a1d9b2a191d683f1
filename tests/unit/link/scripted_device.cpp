/*
 * Plays a HID device in memory. Send puts input reports into a ring that a connection's Read
 * empties, while Write joins the host's reports into a request and passes it to the responder,
 * which can answer through Send. The device and its connections share one State, guarded by its
 * mutex, and one condition variable that both Read and WaitDrained wait on. The free functions
 * build the frames and cut them into marked reports.
 */
#include "scripted_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/device_ids.h"

namespace tbr::test {

namespace {
constexpr std::size_t kQueueCapacity = 4096;
constexpr std::size_t kFragment = 63;
}  // namespace

Report MakeReport(std::uint8_t marker, std::span<const std::uint8_t> fragment) {
  // The array starts zeroed, so a short fragment is padded with zeros; one longer than 63 bytes is
  // cut.
  Report report{};
  report[0] = marker;
  std::copy_n(fragment.begin(), std::min(fragment.size(), kFragment), report.begin() + 1);
  return report;
}

std::vector<std::uint8_t> MakeFrame(std::uint8_t kind, std::uint16_t code, std::uint8_t status,
                                    std::span<const std::uint8_t> payload,
                                    std::uint8_t statusDetail) {
  // Code and payload length go low byte first: a payload of 300 bytes gives 0x2C, 0x01. The length
  // field holds 16 bits, so payloads must stay below 65536 bytes.
  std::vector<std::uint8_t> frame = {kind,
                                     static_cast<std::uint8_t>(code & 0xFF),
                                     static_cast<std::uint8_t>(code >> 8),
                                     0,
                                     status,
                                     statusDetail,
                                     static_cast<std::uint8_t>(payload.size() & 0xFF),
                                     static_cast<std::uint8_t>(payload.size() >> 8)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::vector<Report> CutFrame(std::uint8_t first, std::span<const std::uint8_t> frame,
                             std::size_t oneReportLimit) {
  std::vector<Report> reports;
  // Frames led by 0x83 carry their length at bytes 6 and 7, others at bytes 0 and 1. A frame too
  // short to hold the field counts as announcing 0 and takes one report.
  const std::size_t lengthAt = first == 0x83 ? 6 : 0;
  const std::size_t announced =
      frame.size() > lengthAt + 1 ? (frame[lengthAt] | (frame[lengthAt + 1] << 8)) : 0;
  if (announced <= oneReportLimit || frame.size() <= kFragment) {
    reports.push_back(MakeReport(first, frame.first(std::min(frame.size(), kFragment))));
    return reports;
  }
  for (std::size_t at = 0; at < frame.size(); at += kFragment) {
    const std::size_t n = std::min(kFragment, frame.size() - at);
    // The frame is longer than one fragment here, so first and last never coincide. A 208-byte
    // frame led by 0x83 becomes 0x83, 0x84, 0x84, 0x85 with 63, 63, 63 and 19 bytes.
    const std::uint8_t marker = at == 0                  ? first
                                : at + n == frame.size() ? static_cast<std::uint8_t>(first + 2)
                                                         : static_cast<std::uint8_t>(first + 1);
    reports.push_back(MakeReport(marker, frame.subspan(at, n)));
  }
  return reports;
}

std::vector<Report> ResponseReports(std::span<const std::uint8_t> frame) {
  // 55 is the 63-byte fragment less the 8-byte header.
  return CutFrame(0x83, frame, 55);
}

struct ScriptedDevice::State {
  explicit State(std::uint16_t pid) : productId(pid) {
    // The ring is indexed, so it needs its full size now; the write log is appended to, so
    // reserved space is enough.
    queue.resize(kQueueCapacity);
    written.reserve(kQueueCapacity);
    request.resize(131072);
  }

  std::uint16_t productId;
  mutable std::mutex mutex;
  std::condition_variable changed;
  // Input reports: a ring, so that steady traffic never allocates.
  std::vector<Report> queue;
  // Index of the oldest report. The next free slot is (head + count) % size: head 4095 and count 2
  // in 4096 slots give slot 1.
  std::size_t head = 0;
  std::size_t count = 0;
  bool readerWaiting = false;
  bool gone = false;
  bool present = true;
  bool writesFail = false;
  bool recordWrites = true;
  std::vector<Report> written;
  int reportsWritten = 0;
  Responder responder;
  // The request being joined from 0x80/0x81/0x82 reports.
  std::vector<std::uint8_t> request;
  std::size_t requestLength = 0;
};

namespace {

class ScriptedConnection final : public HidConnection {
 public:
  explicit ScriptedConnection(std::shared_ptr<ScriptedDevice::State> state)
      : state_(std::move(state)) {}

  HidIoResult Read(std::span<std::uint8_t> report, int timeoutMs) override {
    ScriptedDevice::State& s = *state_;
    std::unique_lock lock(s.mutex);
    const auto ready = [&] { return woken_ || s.count > 0 || s.gone; };
    // Tells WaitDrained that the host is back for more. It is cleared before the lock is released
    // with a report taken, so an empty ring alone does not count as drained while the host still
    // handles the last report.
    s.readerWaiting = true;
    s.changed.notify_all();
    if (timeoutMs < 0) {
      s.changed.wait(lock, ready);
    } else {
      s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    s.readerWaiting = false;
    // A wake wins over queued reports, and the flag is never cleared: from then on each Read on
    // this connection returns kWoken.
    if (woken_) {
      return HidIoResult::kWoken;
    }
    if (s.count > 0) {
      report[0] = 0;  // report ID
      const Report& next = s.queue[s.head];
      std::copy_n(next.begin(), std::min(next.size(), report.size() - 1), report.begin() + 1);
      s.head = (s.head + 1) % s.queue.size();
      --s.count;
      return HidIoResult::kOk;
    }
    // Tested after the ring, so reports queued before Unplug are delivered first.
    return s.gone ? HidIoResult::kGone : HidIoResult::kTimeout;
  }

  HidIoResult Write(std::span<const std::uint8_t> report, int /*timeoutMs*/) override {
    ScriptedDevice::State& s = *state_;
    bool complete = false;
    {
      std::lock_guard lock(s.mutex);
      if (s.gone) {
        return HidIoResult::kGone;
      }
      // A failing write leaves no trace: it is neither counted, recorded nor joined.
      if (s.writesFail) {
        return HidIoResult::kTimeout;
      }
      Report payload{};
      std::copy_n(report.begin() + 1, std::min(payload.size(), report.size() - 1), payload.begin());
      ++s.reportsWritten;
      if (s.recordWrites) {
        s.written.push_back(payload);
      }
      complete = JoinRequest(s, payload);
    }
    // Called after the lock is released, because a responder that calls Send takes the same mutex.
    // The span points into the join buffer, which the next request overwrites, so a responder must
    // copy what it keeps.
    if (complete && s.responder) {
      s.responder(std::span<const std::uint8_t>(s.request.data(), s.requestLength));
    }
    return HidIoResult::kOk;
  }

  void WakeReader() override {
    std::lock_guard lock(state_->mutex);
    woken_ = true;
    state_->changed.notify_all();
  }

 private:
  // True when `payload` completes a request; a 0x80 report is complete by itself when
  // the header's length says the frame fits.
  static bool JoinRequest(ScriptedDevice::State& s, const Report& payload) {
    const std::uint8_t marker = payload[0];
    if (marker == 0x80) {
      s.requestLength = 0;
    } else if (marker != 0x81 && marker != 0x82) {
      return false;
    }
    // A fragment that would overrun the buffer discards what was joined so far. The largest frame
    // the length field allows, 8 + 65535 bytes, still fits.
    if (s.requestLength + kFragment > s.request.size()) {
      s.requestLength = 0;
      return false;
    }
    std::memcpy(s.request.data() + s.requestLength, payload.data() + 1, kFragment);
    s.requestLength += kFragment;
    if (marker == 0x80) {
      // With a payload of 55 the total is 63 and the request is complete; with 56 it waits for
      // more reports.
      const std::size_t total = 8 + (s.request[6] | (s.request[7] << 8));
      if (total <= kFragment) {
        s.requestLength = total;
        return true;
      }
      return false;
    }
    if (marker == 0x82) {
      const std::size_t total = 8 + (s.request[6] | (s.request[7] << 8));
      // Drops the padding of the last report: a payload of 100 makes 108 bytes, though two
      // fragments brought 126.
      s.requestLength = std::min(s.requestLength, total);
      return true;
    }
    return false;
  }

  std::shared_ptr<ScriptedDevice::State> state_;
  bool woken_ = false;  // guarded by the state's mutex
};

}  // namespace

ScriptedDevice::ScriptedDevice(std::uint16_t productId)
    : state_(std::make_shared<State>(productId)) {}

void ScriptedDevice::Send(const Report& report) {
  Send(std::span<const Report>(&report, 1));
}

void ScriptedDevice::Send(std::span<const Report> reports) {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  for (const Report& report : reports) {
    if (s.count == s.queue.size()) {
      // In a full ring the slot after the newest report is head itself. Inserting there and moving
      // head one on keeps the oldest report first and makes the new one last.
      s.queue.insert(s.queue.begin() + static_cast<std::ptrdiff_t>(s.head), report);
      s.head = (s.head + 1) % s.queue.size();  // grown; only in tests that flood it
      ++s.count;
      continue;
    }
    s.queue[(s.head + s.count) % s.queue.size()] = report;
    ++s.count;
  }
  s.changed.notify_all();
}

bool ScriptedDevice::WaitDrained() {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return state_->count == 0 && state_->readerWaiting; });
}

void ScriptedDevice::Unplug() {
  std::lock_guard lock(state_->mutex);
  state_->gone = true;
  state_->present = false;
  state_->changed.notify_all();
}

// Changes only what Enumerate and Open see; a connection already open carries on.
void ScriptedDevice::SetPresent(bool present) {
  std::lock_guard lock(state_->mutex);
  state_->present = present;
}

void ScriptedDevice::SetWritesFail(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->writesFail = fail;
}

void ScriptedDevice::SetResponder(Responder responder) {
  std::lock_guard lock(state_->mutex);
  state_->responder = std::move(responder);
}

void ScriptedDevice::SetRecordWrites(bool record) {
  std::lock_guard lock(state_->mutex);
  state_->recordWrites = record;
}

std::vector<Report> ScriptedDevice::Written() const {
  std::lock_guard lock(state_->mutex);
  return state_->written;
}

int ScriptedDevice::ReportsWritten() const {
  std::lock_guard lock(state_->mutex);
  return state_->reportsWritten;
}

std::vector<HidInterfaceInfo> ScriptedDevice::Enumerate() {
  std::lock_guard lock(state_->mutex);
  if (!state_->present) {
    return {};
  }
  HidInterfaceInfo info;
  info.path = "scripted:0";
  info.vendorId = kUsbVendorId;
  info.productId = state_->productId;
  // One report ID byte plus the 64 bytes of a Report.
  info.inputReportByteLength = 65;
  info.outputReportByteLength = 65;
  return {info};
}

std::unique_ptr<HidConnection> ScriptedDevice::Open(const HidInterfaceInfo& info,
                                                    HidOpenError* error) {
  std::lock_guard lock(state_->mutex);
  if (!state_->present || info.path != "scripted:0") {
    if (error) {
      *error = HidOpenError::kAbsent;
    }
    return nullptr;
  }
  if (error) {
    *error = HidOpenError::kNone;
  }
  // The connection holds its own reference to the state, so it may outlive the device object.
  return std::make_unique<ScriptedConnection>(state_);
}

}  // namespace tbr::test
