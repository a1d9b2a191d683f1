/*
 * Builds the fixed-size error record that a connection keeps after a failed read or write, and
 * turns both error enums into short names. HidIoError::Make is handed views of any length and
 * copies what fits, so the record never points into the caller's memory.
 */
#include "hid/hid_io_error.h"

#include <algorithm>

#include "hid/hid_backend.h"

namespace tbr {

namespace {

template <std::size_t N>
void CopyCut(std::array<char, N>& into, std::string_view text) {
  // One element is held back for the terminator, because CodeName() and Text() read up to the
  // first zero byte: the 32-byte codeName takes at most 31 characters.
  const std::size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, into.data());
  into[n] = '\0';
}

}  // namespace

HidIoError HidIoError::Make(HidErrorKind kind, int code, std::string_view codeName,
                            std::string_view text) {
  HidIoError error;
  error.kind = kind;
  error.code = code;
  CopyCut(error.codeName, codeName);
  CopyCut(error.text, text);
  return error;
}

std::string_view HidErrorKindName(HidErrorKind kind) {
  switch (kind) {
    case HidErrorKind::kNone:
      return "none";
    case HidErrorKind::kGone:
      return "gone";
    case HidErrorKind::kTimeout:
      return "time-out";
    case HidErrorKind::kPermission:
      return "permission";
    case HidErrorKind::kBusy:
      return "busy";
    case HidErrorKind::kOther:
      return "other";
  }
  return "other";
}

std::string_view HidOpenErrorName(HidOpenError error) {
  switch (error) {
    case HidOpenError::kNone:
      return "none";
    case HidOpenError::kAbsent:
      return "absent";
    case HidOpenError::kPermissionDenied:
      return "permission-denied";
    case HidOpenError::kBusy:
      return "busy";
    case HidOpenError::kDescriptorMismatch:
      return "changed";
    case HidOpenError::kOther:
      return "other";
  }
  return "other";
}

}  // namespace tbr
