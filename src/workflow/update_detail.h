#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/ui_language.h"
#include "hid/hid_backend.h"
#include "link/failure_detail.h"

namespace tbr {

// The step of an update sequence (or of a device access) that failed.
enum class UpdateStep : std::uint8_t {
  kNone,
  kStart,           // the update did not start: `startText` says why
  kOpen,            // the device could not be opened: `openError`
  kSwitchToUpdate,  // the request to enter update mode
  kWaitUpdateMode,  // waiting for the device to come back in update mode: `waitedMs`
  kWrite,           // writing component `component`: `transfer`
  kSwitchBack,      // the request to return to normal mode
  kVerify,          // reading the versions back after a written update: `verify`
};

// Why a written update (ResultCode 0) is not verified.
enum class VerifyProblem : std::uint8_t {
  kNone,
  kMismatch,  // component `kind` reads back `installed`, not the package's `package`
  kNotBack,   // the device did not come back in normal mode within `waitedMs`
  kClosed,    // the program was closed (or interrupted) while waiting for the device
};

struct VerifyDetail {
  VerifyProblem problem = VerifyProblem::kNone;
  int kind = -1;  // the first component that does not agree
  std::string installed;
  std::string package;
  std::uint32_t waitedMs = 0;
};

// An update's outcome: its unchanged ResultCode and why it ended so (what the update
// sequence, the transfer, the link and the HID handle knew when it failed, or why it did
// not start, or why its versions did not verify). Made once where the failure arises and
// handed as it is to the views, the history and recordings. Empty (step kNone) for a
// verified success.
struct UpdateDetail {
  int result = 0;  // the ResultCode it explains (none for step kStart)
  UpdateStep step = UpdateStep::kNone;
  int component = -1;            // the entry being written (0-based), -1 outside kWrite
  std::uint32_t components = 0;  // entries in the request
  TransferDetail transfer;       // step kWrite
  RequestFailure request;        // the failing request of the step, when it was one
  HidOpenError openError = HidOpenError::kNone;  // step kOpen
  std::uint32_t waitedMs = 0;                    // step kWaitUpdateMode
  int startText = 0;                             // step kStart: a text id (4120 to 4123)
  VerifyDetail verify;                           // step kVerify

  bool IsEmpty() const { return step == UpdateStep::kNone; }
};

// The one reason a detail is explained by; each has one text per language.
enum class DetailReasonKind : std::uint8_t {
  kNone,
  kNotStarted,
  kDeviceGone,
  kDeviceGoneInBlock,
  kWriteTimeout,
  kWriteError,
  kWritePermission,
  kWriteBusy,
  kReadError,
  kNoAnswer,
  kNoAnswerToBlock,
  kDeviceStatus,
  kBlockRefused,
  kLastBlockResult,
  kBadFrame,
  kBadCode,
  kBadLength,
  kStepNotConfirmed,
  kNoUpdateMode,
  kImageRejected,
  kNoLink,
  kOpenAbsent,
  kOpenPermission,
  kOpenBusy,
  kOpenChanged,
  kOpenOther,
  kVersionMismatch,
  kNotBack,
  kNotVerified,
  kUnknown,
};

DetailReasonKind ClassifyDetail(const UpdateDetail& detail);
// "device-gone", "block-refused", ...: the "reason" field of DetailJson.
std::string_view DetailReasonName(DetailReasonKind reason);

// The detail as one JSON object; fields that do not apply are left out, and an empty
// detail is an empty object. The field names are a stable interface (README).
nlohmann::ordered_json DetailValue(const UpdateDetail& detail);
// The same as one line of text (DumpJsonLine): "{}" for an empty detail.
std::string DetailJson(const UpdateDetail& detail);

// One whole sentence that explains the detail in `language`, saying what the user can do
// where there is something; empty for an empty detail.
std::string DetailReason(const UpdateDetail& detail, UiLanguage language);

// The detail's particulars as "Label: value" lines (nested values as "Label, part: value"),
// for a window's details; `recording` (the kept conversation's path) adds a line of its own.
std::string DetailLines(const UpdateDetail& detail, const std::string& recording = {});

}  // namespace tbr
