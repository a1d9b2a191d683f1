#pragma once

#include <cstdint>

namespace tbr {

// Application messages that worker threads post to the user interface.
enum AppMessage : std::uint32_t {
  kMsgLinkNotification = 0x8001,   // wParam: notification code
  kMsgUpdateProgress = 0x8002,     // wParam: overall percentage 0..100
  kMsgUpdateFinished = 0x8003,     // wParam: ResultCode of the update
  kMsgDeviceState = 0x8004,        // wParam: new DeviceState
  kMsgDeviceAccess = 0x8005,       // wParam: DeviceAccessProblem of a device not openable
  kMsgInstalledVersions = 0x8006,  // wParam: generation of the connection they were read for
  kMsgUnitCount = 0x8007,          // wParam: how many units are attached (see CDeviceWatcher)
  kMsgVerifyTick = 0x8008,         // the clock of the wait for the device after an update
};

// Where cross-thread reports go. The GUI posts them as Qt events, the command-line
// tool queues them; the core never includes Qt. Post must be callable from any thread
// and must not block on the receiver.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) = 0;
};

}  // namespace tbr
