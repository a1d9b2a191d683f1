/*
 * Maps open errors to the problems worth showing, filters them through AccessProblemRun so that
 * brief refusals stay hidden, and posts changes to a message sink.
 */
#include "workflow/device_access.h"

#include "common/message_sink.h"

namespace tbr {

DeviceAccessProblem AccessProblemOf(HidOpenError error) {
  switch (error) {
    case HidOpenError::kPermissionDenied:
      return DeviceAccessProblem::kPermissionDenied;
    case HidOpenError::kBusy:
      return DeviceAccessProblem::kBusy;
    default:
      return DeviceAccessProblem::kNone;
  }
}

bool AccessProblemRun::Observe(DeviceAccessProblem seen) {
  if (seen == DeviceAccessProblem::kNone) {
    candidate_ = seen;
    run_ = 0;
    const bool changed = shown_ != DeviceAccessProblem::kNone;
    shown_ = DeviceAccessProblem::kNone;
    return changed;
  }
  if (seen == candidate_) {
    ++run_;
  } else {
    candidate_ = seen;
    run_ = 1;
  }
  // Three kBusy outcomes in a row take run_ to 1, 2 and 3, and the third returns true. A fourth
  // returns false because kBusy is already shown.
  if (run_ < kAccessProblemProbes || shown_ == seen)
    return false;
  shown_ = seen;
  return true;
}

void AccessProblemRun::Reset() {
  *this = AccessProblemRun();
}

void OnDeviceAccessChanged(DeviceAccessProblem problem, void* userData) {
  if (userData == nullptr)
    return;
  static_cast<MessageSink*>(userData)->Post(kMsgDeviceAccess, static_cast<std::intptr_t>(problem),
                                            0);
}

}  // namespace tbr
