#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/timing.h"
#include "hid/hid_backend.h"
#include "recording/conversation_reader.h"

namespace tbr {

// Plays a recorded conversation back as the device, so that a recording runs as a test.
//
// The host must write the recorded output reports in the recorded order: the first that
// differs (or one more than recorded) fails the replay at once, with the event number and
// both reports in hex; from then on nothing is present and every read and write fails.
// The device's events (input reports, arrivals, departures) come at their recorded
// points: an event is delivered once every output report recorded before it has been
// written. Enumerations list what the recorded arrivals and departures say is there at
// that point; they and presence probes (connections that never read or write) are not
// compared.
//
// A connection is matched to a recorded one when it first reads or writes: it takes the
// newest arrival. The events of a recorded connection wait until a connection is matched
// to it; its input reports not yet read when the host closes are dropped, as a device's
// are. A recorded close is the host's own and holds nothing up.
class ReplayBackend : public HidBackend {
 public:
  explicit ReplayBackend(RecordedConversation conversation);
  ~ReplayBackend() override;

  std::vector<HidInterfaceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override;

  // Why the replay failed (the divergence), if it did.
  std::optional<std::string> Failure() const;
  // True when the host wrote every recorded output report and nothing diverged.
  bool Complete() const;
  // "N of M output reports written".
  std::string Progress() const;

  // The host's durations for a replay: every wait that passes in a working run shrunk
  // (probes, polls, the countdown); the command time-outs, which pass only when the
  // recording holds no answer, kept long enough for a loaded machine.
  static Timing HostTiming();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tbr
