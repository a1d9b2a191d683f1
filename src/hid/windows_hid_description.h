#pragma once

// windows.h first: the HID headers need its types.
#include <windows.h>

// MinGW's HID headers declare their functions without C linkage; hidsdi.h brings
// hidusage.h and hidpi.h in the order they need.
extern "C" {
#include <hidsdi.h>
}

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hid/hid_backend.h"

namespace tbr {

// What the Windows backend makes of the answers SetupAPI and hid.dll give about an
// interface. Those answers are outside data; each decision is a pure function so that it
// is tested without a device.

// Largest report length taken from a device: what a HID report can hold.
inline constexpr int kMaxWindowsReportByteLength = 4096;

// The device path in an interface detail record of `capacityChars` characters, or
// nothing when it is empty or not terminated inside the record.
std::optional<std::wstring> DevicePathFromDetail(const wchar_t* chars, std::size_t capacityChars);

// How many records a HidP_Get*Caps call gave that may be used: none when it failed, and
// never more than the `room` it was given.
std::size_t UsableCapsCount(NTSTATUS status, USHORT count, std::size_t room);

// The report ID of the first output item: a button if there is one, else a value, else 0.
std::uint8_t OutputReportIdFrom(std::span<const HIDP_BUTTON_CAPS> buttons,
                                std::span<const HIDP_VALUE_CAPS> values);

// The interface's description, or nothing when the answers make no sense (a report
// length past what a HID report holds, a path that is no valid text).
std::optional<HidInterfaceInfo> DescriptionFrom(std::wstring_view path,
                                                const HIDD_ATTRIBUTES& attributes,
                                                const HIDP_CAPS& caps, std::uint8_t outputReportId);

}  // namespace tbr
