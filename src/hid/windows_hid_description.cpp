/*
 * Turns what SetupAPI and hid.dll return into checked values: a device path, a usable count, a
 * report ID and finally a HidInterfaceInfo. Nothing here calls the device; the functions work on
 * data already fetched.
 */
#include "hid/windows_hid_description.h"

#include <algorithm>
#include <cwchar>

#include "common/windows_text.h"

namespace tbr {

std::optional<std::wstring> DevicePathFromDetail(const wchar_t* chars, std::size_t capacityChars) {
  if (chars == nullptr || capacityChars == 0) {
    return std::nullopt;
  }
  const std::size_t length = wcsnlen(chars, capacityChars);
  // wcsnlen gives capacityChars when it meets no terminator, so "abcd" filling a capacity of 4 is
  // refused, while "abc" and its terminator pass.
  if (length == 0 || length == capacityChars) {
    return std::nullopt;
  }
  return std::wstring(chars, length);
}

std::size_t UsableCapsCount(NTSTATUS status, USHORT count, std::size_t room) {
  // A count above the room is cut to it: 5 with room for 3 gives 3.
  return status == HIDP_STATUS_SUCCESS ? std::min<std::size_t>(count, room) : 0;
}

std::uint8_t OutputReportIdFrom(std::span<const HIDP_BUTTON_CAPS> buttons,
                                std::span<const HIDP_VALUE_CAPS> values) {
  // Buttons win when both kinds are present; with neither, the ID is 0.
  if (!buttons.empty()) {
    return buttons.front().ReportID;
  }
  if (!values.empty()) {
    return values.front().ReportID;
  }
  return 0;
}

std::optional<HidInterfaceInfo> DescriptionFrom(std::wstring_view path,
                                                const HIDD_ATTRIBUTES& attributes,
                                                const HIDP_CAPS& caps,
                                                std::uint8_t outputReportId) {
  if (caps.InputReportByteLength > kMaxWindowsReportByteLength ||
      caps.OutputReportByteLength > kMaxWindowsReportByteLength) {
    return std::nullopt;
  }
  HidInterfaceInfo info;
  info.path = Utf8FromWide(path);
  if (info.path.empty()) {
    return std::nullopt;
  }
  info.vendorId = attributes.VendorID;
  info.productId = attributes.ProductID;
  info.inputReportByteLength = caps.InputReportByteLength;
  info.outputReportByteLength = caps.OutputReportByteLength;
  info.outputReportId = outputReportId;
  return info;
}

}  // namespace tbr
