// Reading the device's transcript: test-rig builds only (a product build's device records
// none).
#include "sim/simulated_device.h"
#include "sim/wire_frame.h"

namespace tbr::sim {

// The list is copied while the lock is held, so the caller's copy stays unchanged when the device
// records more.
std::vector<TranscriptEntry> SimulatedDevice::TranscriptEntries() {
  std::lock_guard lock(mutex_);
  PollLocked();
  return transcript_.Entries();
}

std::string SimulatedDevice::FormatTranscript() {
  std::lock_guard lock(mutex_);
  PollLocked();
  return transcript_.Format();
}

void SimulatedDevice::ClearTranscript() {
  std::lock_guard lock(mutex_);
  transcript_.Clear();
}

int SimulatedDevice::CountRequests(std::uint16_t code) {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const TranscriptEntry& e : transcript_.Entries()) {
    // The size test comes first, so a frame shorter than a header is skipped before its code is
    // read from bytes 1 and 2, low byte first: 34 12 matches 0x1234.
    if (e.kind == TranscriptKind::kRequest && e.bytes.size() >= kHeaderSize &&
        GetLe16(e.bytes, 1) == code) {
      ++n;
    }
  }
  return n;
}

}  // namespace tbr::sim
