#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "common/timing.h"
#include "common/wire_format.h"
#include "hid/hid_device.h"
#include "link/failure_detail.h"

namespace tbr {

// Carries the device protocol's frames over 64-byte reports: cuts a request into
// reports led by marker bytes, and runs a receive thread that joins response frames,
// delivers Notice frames, notifications and stream messages.
//
// Threads: SendRequest, WaitNextResponse, IsStopped and the buffers belong to the one
// thread that dispatches a command (the channel serialises them with Lock()); Open and
// Close to the thread that opens and closes the channel; the callbacks run on the
// receive thread and must not block.
//
// Time-outs handed to SendRequest and WaitNextResponse are nominal ones (the values a
// command row gives); the link applies its Timing to them, and to every report write.
//
// The response signal is "a frame is queued, or the stop flag is set", evaluated under
// one mutex. The receive thread stores the stop flag before it takes that mutex to wake
// the sender, so a woken sender always sees the flag; it answers kResultLinkStopped
// unless the answer was queued before the device went away (then it takes the answer).
// SendRequest empties the queue before it writes (a late answer never passes for the
// next one); a frame that arrives after the answer it took (the device's Notice right
// behind its answer) stays queued and satisfies the next WaitNextResponse.
class DeviceLink {
 public:
  static constexpr std::size_t kRequestBufferSize = 131070;
  static constexpr std::size_t kResponseBufferSize = 131072;
  static constexpr std::size_t kStreamBufferSize = 131070;
  static constexpr std::size_t kNotificationBufferSize = 64;
  // Joined frames longer than this are dropped: 1,041 fragments, room for any frame a
  // 16-bit length field can announce (8 + 65,535 bytes).
  static constexpr std::size_t kJoinLimit =
      kMaxFramePayload + kReportLength - ((kMaxFramePayload + 1) % kFragmentLength);
  // A time-out that waits without limit.
  static constexpr std::uint32_t kNoTimeout = 0xFFFFFFFF;
  // Notification code for a lost device (the read failed), value 0.
  static constexpr int kLinkLostCode = 255;

  // Called on the receive thread; must not block.
  using NotifyCallback = void (*)(int code, int value);
  // `data` points at the message data (N - 1 bytes), terminated by a 0 byte at
  // data[N - 1]; valid only during the call.
  using StreamCallback = void (*)(int messageType, const std::uint8_t* data, int length);

  // `backend` must outlive the link; nullptr uses HidDevice's default backend.
  explicit DeviceLink(const Timing& timing = Timing::Production(), HidBackend* backend = nullptr);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Opens the device under `productId` and starts the receive thread. Once per link;
  // after false the caller closes and frees the link.
  bool Open(int productId);
  // Sends one request frame (1 to 65,543 bytes; normally in RequestBuffer()) and waits
  // for its response. Returns kResultOk, kResultEmptyRequest, kResultTimeout,
  // kResultLinkStopped or kResultDeviceStatus. On 0 and on kResultDeviceStatus the
  // response is in ResponseBuffer().
  int SendRequest(const std::uint8_t* frame, std::uint32_t length, std::uint32_t timeoutMs);
  // Waits for the next response or Notice frame. A frame that arrived after the last
  // one SendRequest or WaitNextResponse delivered satisfies the wait at once. True
  // when a frame is now in ResponseBuffer(), or when the receive thread has ended.
  bool WaitNextResponse(std::uint32_t timeoutMs);
  bool IsStopped() const { return stop_.load() != 0; }
  // Ends the receive thread (without a notification), closes the device and removes
  // both callbacks. A second Close does nothing.
  void Close();

  // The channel holds this around every command it dispatches.
  std::mutex& Lock() { return lock_; }

  std::span<std::uint8_t, kRequestBufferSize> RequestBuffer() { return requestBuffer_; }
  // Written only inside SendRequest and WaitNextResponse, on the caller's thread, so a
  // handler can read it undisturbed until its next request or wait.
  std::span<const std::uint8_t, kResponseBufferSize> ResponseBuffer() const {
    return responseBuffer_;
  }
  // The bytes of ResponseBuffer() that the last delivered frame filled (whole reports, so
  // at least what its header announces); what lies behind them is left over from earlier
  // frames. Handlers read only these.
  std::span<const std::uint8_t> Response() const {
    return std::span(responseBuffer_).first(responseLength_);
  }
  // The fragment of the last notification (receive thread's data; for diagnostics).
  std::span<const std::uint8_t, kNotificationBufferSize> NotificationBuffer() const {
    return notificationBuffer_;
  }

  // Response header bytes 4 and 5 of the last request that got an answer.
  int LastStatus() const { return lastStatus_; }
  int LastStatusDetail() const { return lastStatusDetail_; }

  // Why the last SendRequest or WaitNextResponse failed (kind kNone after one that
  // succeeded). Each SendRequest starts it afresh; the sender's thread only.
  const RequestFailure& LastFailure() const { return lastFailure_; }
  // A handler that refuses an answer the link delivered says which check it failed.
  void NoteBadAnswer(AnswerCheck check, std::uint32_t expected, std::uint32_t actual);
  // Where a firmware transfer stands; the transfer fills it, the channel clears it before
  // each command and reads it after.
  TransferDetail& Transfer() { return transfer_; }

  // Set by the firmware transfer for its duration: losing the device is then not
  // notified.
  void SetTransferActive(bool active) { transferActive_.store(active ? 1 : 0); }
  bool TransferActive() const { return transferActive_.load() != 0; }

  // nullptr removes a callback. Open installs NotifyMainWindow.
  void SetNotifyCallback(NotifyCallback callback) { notifyCallback_.store(callback); }
  void SetStreamCallback(StreamCallback callback) { streamCallback_.store(callback); }
  NotifyCallback GetNotifyCallback() const { return notifyCallback_.load(); }

 private:
  // One message being joined from first, middle and last fragments.
  struct Joiner {
    std::size_t position = 0;
    bool inProgress = false;
  };
  // Where a message's 16-bit length field stands, and from which byte on it counts.
  struct LengthField {
    std::size_t offset;
    std::size_t countsFrom;
  };
  enum class Fragment { kFirst, kMiddle, kLast };

  void ReceiveLoop();
  void HandleReport(const std::uint8_t* report);
  // Joins one fragment into `buffer`; true when the message is complete: its last
  // fragment came and the joined bytes hold all that its length field announces. A
  // message that ends short (a report went missing) is dropped.
  static bool Join(Joiner& joiner, std::uint8_t* buffer, Fragment kind,
                   const std::uint8_t* fragment, LengthField length);
  void PublishJoinedResponse();
  void PublishNotice(const std::uint8_t* fragment);
  // With signalMutex_ held and a frame queued.
  void DropOldest();
  // With signalMutex_ held: queues `slot`, first dropping the oldest frame if full.
  void Enqueue(std::size_t slot, std::size_t length);
  // With signalMutex_ held and fewer than kQueuedFrames queued: a slot neither queued
  // nor joining.
  std::size_t FreeSlot() const;
  void HandleNotification(const std::uint8_t* fragment);
  void HandleStream(Fragment kind, const std::uint8_t* fragment);
  void LinkLost();
  void WakeSender();
  // With signalMutex_ held and a frame queued: moves the oldest into the response buffer.
  void TakeQueuedFrame();
  std::chrono::milliseconds CommandTimeout(std::uint32_t nominalMs) const;
  // Records a failure of the request in flight: a write error, a time-out or a stop.
  void NoteWriteError();
  void NoteNoAnswer(std::uint32_t nominalMs);
  void NoteStopped();

  std::mutex lock_;
  HidDevice device_;
  std::thread receiveThread_;
  std::atomic<int> stop_{0};
  std::atomic<int> transferActive_{0};
  Timing timing_;
  int inputReportLength_ = 0;
  int outputReportLength_ = 0;

  // The response signal: complete frames wait in a short queue for the sender, or the
  // receive thread has stopped. Guarded by signalMutex_.
  //
  // Responses are joined in slot joiningSlot_ (receive thread only); a complete frame
  // joins the queue under signalMutex_ and the sender copies it into the response
  // buffer. So the sender never sees a half-joined frame, a Notice never overwrites a
  // response being joined, an answer not yet taken, or the response buffer a handler is
  // reading; when the queue is full the oldest frame gives way.
  static constexpr std::size_t kQueuedFrames = 2;  // an answer and the Notice behind it
  std::mutex signalMutex_;
  std::condition_variable signalChanged_;
  std::array<std::array<std::uint8_t, kResponseBufferSize>, kQueuedFrames + 1> frameSlots_{};
  std::size_t joiningSlot_ = 0;
  std::array<std::size_t, kQueuedFrames> queuedSlot_{};
  std::array<std::size_t, kQueuedFrames> queuedLength_{};
  std::size_t queuedCount_ = 0;

  // Receive thread.
  Joiner responseJoiner_;
  Joiner streamJoiner_;
  std::array<std::uint8_t, kReportLength> incomingReport_{};
  std::array<std::uint8_t, kNotificationBufferSize> notificationBuffer_{};
  std::array<std::uint8_t, kStreamBufferSize> streamBuffer_{};

  // Sender's side.
  std::array<std::uint8_t, kReportLength> outgoingReport_{};
  std::array<std::uint8_t, kRequestBufferSize> requestBuffer_{};
  std::array<std::uint8_t, kResponseBufferSize> responseBuffer_{};
  std::size_t responseLength_ = 0;
  int lastStatus_ = 0;
  int lastStatusDetail_ = 0;
  RequestFailure lastFailure_;
  TransferDetail transfer_;

  std::atomic<NotifyCallback> notifyCallback_{nullptr};
  std::atomic<StreamCallback> streamCallback_{nullptr};
};

}  // namespace tbr
