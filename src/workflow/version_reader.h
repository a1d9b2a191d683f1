#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/message_sink.h"
#include "common/timing.h"
#include "firmware/image_format.h"
#include "workflow/thread.h"

namespace tbr {

class CDeviceCommApp;

// The installed version of each component as the window shows it: "---" for a query
// that failed, empty for one not asked.
using InstalledVersions = std::array<std::wstring, kComponentKindCount>;

// Asks the device for the six installed versions, in component order, one exchange under
// the channel's lock each. Once `stop` says so, the rest stay unasked (empty).
InstalledVersions ReadInstalledVersionTexts(CDeviceCommApp& channel,
                                            const std::function<bool()>& stop = {});

// Reads the six installed versions on a worker thread, so that a device slow to answer
// never holds up the window, and posts kMsgInstalledVersions (wParam: its generation) to
// the target when all six are in. The owner gives each connection a new generation and
// drops a message of an older one. Cancel (or Stop) ends the reading after the query in
// flight, and then nothing is posted. Create it with std::make_shared (see Thread).
class VersionReader : public Thread {
 public:
  VersionReader(std::shared_ptr<CDeviceCommApp> channel, std::shared_ptr<MessageSink> target,
                std::uintptr_t generation, Millis stopTimeout);
  // Stops the worker, waiting at most the stop time-out. (The worker holds a reference
  // while it runs, so the last one goes after it has ended or on the worker itself.)
  ~VersionReader() override;

  std::uintptr_t Generation() const { return generation_; }
  void Cancel() { RequestStop(); }
  // What was read; all six once the message has been posted.
  InstalledVersions Versions() const;

 protected:
  int Run() override;

 private:
  const std::shared_ptr<CDeviceCommApp> channel_;
  const std::shared_ptr<MessageSink> target_;
  const std::uintptr_t generation_;
  const Millis stopTimeout_;
  mutable std::mutex mutex_;
  InstalledVersions versions_;  // guarded by mutex_
};

}  // namespace tbr
