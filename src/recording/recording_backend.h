#pragma once

#include <memory>
#include <vector>

#include "hid/hid_backend.h"
#include "recording/conversation_recorder.h"

namespace tbr {

// A HidBackend in front of another that tells a ConversationRecorder everything that
// passes: the devices that enumerations find appearing and vanishing, a connection's
// opening when it first reads or writes (so the watcher's
// presence probes, which open and close without a word, stay out of the recording),
// every output report before it goes out (so it precedes its answer), every input report
// read, a device gone, a failed read or write, and the close. Time-outs and woken reads
// are not events. Adds no allocation per report.
class RecordingBackend : public HidBackend {
 public:
  // Both must outlive the backend and every connection it opened.
  RecordingBackend(HidBackend& inner, ConversationRecorder& recorder);

  std::vector<HidInterfaceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override;

 private:
  HidBackend& inner_;
  ConversationRecorder& recorder_;
};

}  // namespace tbr
