/*
 * Asks the device for its component versions one after another and hands the finished set to the
 * thread that shows it. The worker fills a local array, so the mutex is held just for the final
 * move and not during slow device exchanges.
 */
#include "workflow/version_reader.h"

#include <utility>

#include "commands/device_session.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"

namespace tbr {

InstalledVersions ReadInstalledVersionTexts(CDeviceCommApp& channel,
                                            const std::function<bool()>& stop) {
  InstalledVersions versions;
  DeviceSession device(channel);
  for (int k = 0; k < kComponentKindCount; ++k) {
    // An empty std::function is skipped here, because calling one would throw
    // std::bad_function_call.
    if (stop && stop())
      break;
    const DeviceSession::VersionReply reply = device.ReadVersion(k);
    versions[static_cast<std::size_t>(k)] = reply.result == kResultOk ? reply.text : L"---";
  }
  return versions;
}

VersionReader::VersionReader(std::shared_ptr<CDeviceCommApp> channel,
                             std::shared_ptr<MessageSink> target, std::uintptr_t generation,
                             Millis stopTimeout)
    : channel_(std::move(channel)),
      target_(std::move(target)),
      generation_(generation),
      stopTimeout_(stopTimeout) {}

VersionReader::~VersionReader() {
  Stop(stopTimeout_);
}

InstalledVersions VersionReader::Versions() const {
  std::lock_guard lock(mutex_);
  return versions_;
}

int VersionReader::Run() {
  InstalledVersions versions =
      ReadInstalledVersionTexts(*channel_, [this] { return !IsRunning(); });
  if (!IsRunning())
    return kResultOk;
  {
    std::lock_guard lock(mutex_);
    versions_ = std::move(versions);
  }
  // Posted after the store and outside the lock, so a receiver calling Versions() on this message
  // finds the full set.
  target_->Post(kMsgInstalledVersions, static_cast<std::intptr_t>(generation_), 0);
  return kResultOk;
}

}  // namespace tbr
