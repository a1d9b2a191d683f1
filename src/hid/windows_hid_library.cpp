/*
 * Resolves the HID entry points by name and hands out one shared table of function pointers. The
 * first call of HidLibrary fills the table; later calls return the same pointer, or null again
 * after a failed load, because the lookup is not repeated.
 */
#include "hid/windows_hid_library.h"

#include <optional>

#include "common/system_library_windows.h"

namespace tbr {
namespace {

std::optional<WindowsHidLibrary> Load(const SystemLibrary& dll) {
  WindowsHidLibrary hid;
  hid.getHidGuid = dll.Find<decltype(HidD_GetHidGuid)>("HidD_GetHidGuid");
  hid.getAttributes = dll.Find<decltype(HidD_GetAttributes)>("HidD_GetAttributes");
  hid.getPreparsedData = dll.Find<decltype(HidD_GetPreparsedData)>("HidD_GetPreparsedData");
  hid.freePreparsedData = dll.Find<decltype(HidD_FreePreparsedData)>("HidD_FreePreparsedData");
  hid.getCaps = dll.Find<decltype(HidP_GetCaps)>("HidP_GetCaps");
  hid.getButtonCaps = dll.Find<decltype(HidP_GetButtonCaps)>("HidP_GetButtonCaps");
  hid.getValueCaps = dll.Find<decltype(HidP_GetValueCaps)>("HidP_GetValueCaps");
  hid.getSerialNumber =
      dll.Find<decltype(HidD_GetSerialNumberString)>("HidD_GetSerialNumberString");
  // getSerialNumber is left out of this test: the table is usable without it, so a caller has to
  // check that pointer before calling through it.
  if (!hid.getHidGuid || !hid.getAttributes || !hid.getPreparsedData || !hid.freePreparsedData ||
      !hid.getCaps || !hid.getButtonCaps || !hid.getValueCaps) {
    return std::nullopt;
  }
  return hid;
}

}  // namespace

const WindowsHidLibrary* HidLibrary() {
  // Kept loaded until the process ends: connections may outlive any one caller.
  static const SystemLibrary dll(L"hid.dll");
  // Initialised after dll, which Load needs; threads racing into the first call wait until the one
  // initialisation is done.
  static const std::optional<WindowsHidLibrary> hid = Load(dll);
  return hid ? &*hid : nullptr;
}

}  // namespace tbr
