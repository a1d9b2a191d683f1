#pragma once

#include <cstdint>
#include <mutex>

#include "link/command_args.h"
#include "link/device_comm_app.h"

namespace tbr {

// Holds the channel's lock for one exchange: write the arguments, dispatch, read the
// results. Exchanges of different threads never mix in the shared CommandArgs block.
// Re-entrant: a holder may dispatch (which takes the lock again) or nest another
// ChannelLock on the same thread.
class ChannelLock {
 public:
  explicit ChannelLock(CDeviceCommApp& channel) : channel_(channel), hold_(channel.lock_) {}
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;

  CommandArgs& Args() { return channel_.args_; }
  int Dispatch(std::uint32_t number) { return channel_.Dispatch(number); }

 private:
  CDeviceCommApp& channel_;
  std::lock_guard<std::recursive_mutex> hold_;
};

}  // namespace tbr
