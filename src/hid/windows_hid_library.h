#pragma once

// windows.h (through the description's header) first: hidsdi.h needs its types.
#include "hid/windows_hid_description.h"

namespace tbr {

// The functions of hid.dll that the backend calls, taken from System32's hid.dll at run
// time rather than imported (an import would be looked for beside the program first).
struct WindowsHidLibrary {
  decltype(HidD_GetHidGuid)* getHidGuid = nullptr;
  decltype(HidD_GetAttributes)* getAttributes = nullptr;
  decltype(HidD_GetPreparsedData)* getPreparsedData = nullptr;
  decltype(HidD_FreePreparsedData)* freePreparsedData = nullptr;
  decltype(HidP_GetCaps)* getCaps = nullptr;
  decltype(HidP_GetButtonCaps)* getButtonCaps = nullptr;
  decltype(HidP_GetValueCaps)* getValueCaps = nullptr;
  // Optional: without it no unit tells its serial number.
  decltype(HidD_GetSerialNumberString)* getSerialNumber = nullptr;
};

// hid.dll's functions, loaded once for the process's life; nullptr when the library or
// one of them is missing (then no HID device can be seen).
const WindowsHidLibrary* HidLibrary();

}  // namespace tbr
