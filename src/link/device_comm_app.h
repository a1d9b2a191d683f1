#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/timing.h"
#include "link/command_args.h"
#include "link/command_table.h"
#include "link/device_link.h"

namespace tbr {

class HidBackend;

// The device channel: owns at most one DeviceLink, opens it for the device's normal or
// update mode and runs commands by number, one at a time, under its lock and the
// link's lock (in that order).
//
// Callers fill the CommandArgs block and read the results through a ChannelLock
// (link/channel_lock.h), which holds the channel's lock for the whole exchange.
class CDeviceCommApp {
 public:
  enum Mode : int { kModeNone = 0, kModeNormal = 1, kModeUpdate = 2 };

  // `table` must outlive the channel. `backend` (must outlive the channel; nullptr:
  // HidDevice's default) and `timing` are handed to every link the channel opens.
  explicit CDeviceCommApp(CommandTable table, const Timing& timing = Timing::Production(),
                          HidBackend* backend = nullptr);
  virtual ~CDeviceCommApp();
  CDeviceCommApp(const CDeviceCommApp&) = delete;
  CDeviceCommApp& operator=(const CDeviceCommApp&) = delete;

  // Opens a new link for `mode`. False when a link is already held (it keeps working),
  // for an unknown mode, or when the device does not open.
  bool Open(int mode);
  // Closes and frees the link, waiting for a running command. Returns 0.
  int Close();
  // Runs command `number` on CommandArgs. kResultNoLink without a link,
  // kResultNoCommand for a number the table does not hold; otherwise the handler's
  // result.
  int Dispatch(std::uint32_t number);

  bool IsOpen() const { return open_.load() == 1; }
  // The mode the link in place was opened for; kModeNone without a link.
  int LinkMode() const { return linkMode_.load(); }
  // Set by a successful Open; cleared by the owner when the device goes away and by
  // the destructor. Close leaves it alone.
  bool IsConnected() const { return connected_.load() == 1; }
  void SetConnected(bool connected) { connected_.store(connected ? 1 : 0); }

  // Copies of the link's values after the last dispatch.
  int LastStatus() const { return lastStatus_.load(); }
  int LastStatusDetail() const { return lastStatusDetail_.load(); }
  // Why the last dispatched command failed, and where a firmware transfer stood: copies
  // taken at its end (empty for a command that had no link).
  RequestFailure LastFailure() const;
  TransferDetail LastTransfer() const;

 private:
  friend class ChannelLock;

  CommandHandler FindHandler(std::uint32_t number) const;

  mutable std::recursive_mutex lock_;
  std::atomic<int> open_{0};
  std::atomic<int> connected_{0};
  std::atomic<int> linkMode_{kModeNone};
  std::unique_ptr<DeviceLink> link_;
  CommandArgs args_{};
  std::atomic<int> lastStatus_{0};
  std::atomic<int> lastStatusDetail_{0};
  RequestFailure lastFailure_;   // guarded by lock_
  TransferDetail lastTransfer_;  // guarded by lock_

  CommandTable table_;
  Timing timing_;
  HidBackend* backend_;
};

}  // namespace tbr
