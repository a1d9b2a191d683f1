#include "hid/windows_hid_backend.h"

// windows.h (through the description's header) first: SetupAPI needs its types.
#include "hid/windows_hid_description.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "common/windows_text.h"
#include "hid/windows_hid_connection.h"
#include "hid/windows_hid_library.h"

namespace tbr {
namespace {

// A device interface path is a few hundred characters; more than this is not one.
constexpr DWORD kMaxDetailBytes = 64 * 1024;

class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(const GUID& guid)
      : set_(SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  ~DeviceInfoSet() {
    if (valid()) {
      SetupDiDestroyDeviceInfoList(set_);
    }
  }
  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// The interface's device path, or nothing when SetupAPI gives none that is usable.
std::optional<std::wstring> InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData,
                                          SP_DEVINFO_DATA& deviceData) {
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr);
  const DWORD fixedPart = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
  if (required <= fixedPart || required > kMaxDetailBytes) {
    return std::nullopt;
  }
  // DWORD-aligned storage for the record, zero-filled.
  std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  deviceData.cbSize = sizeof deviceData;
  if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr,
                                        &deviceData)) {
    return std::nullopt;
  }
  // The path must end inside the buffer we gave.
  return DevicePathFromDetail(detail->DevicePath, (required - fixedPart) / sizeof(wchar_t));
}

class PreparsedData {
 public:
  PreparsedData(const WindowsHidLibrary& hid, HANDLE device) : hid_(hid) {
    if (!hid_.getPreparsedData(device, &data_)) {
      data_ = nullptr;
    }
  }
  PreparsedData(const PreparsedData&) = delete;
  PreparsedData& operator=(const PreparsedData&) = delete;
  ~PreparsedData() {
    if (data_ != nullptr) {
      hid_.freePreparsedData(data_);
    }
  }
  PHIDP_PREPARSED_DATA get() const { return data_; }

 private:
  const WindowsHidLibrary& hid_;
  PHIDP_PREPARSED_DATA data_ = nullptr;
};

// The report ID of the first output item, from what hid.dll tells of the output items.
std::uint8_t OutputReportId(const WindowsHidLibrary& hid, PHIDP_PREPARSED_DATA preparsed,
                            const HIDP_CAPS& caps) {
  std::vector<HIDP_BUTTON_CAPS> buttons(caps.NumberOutputButtonCaps);
  if (!buttons.empty()) {
    USHORT count = caps.NumberOutputButtonCaps;
    const NTSTATUS status = hid.getButtonCaps(HidP_Output, buttons.data(), &count, preparsed);
    buttons.resize(UsableCapsCount(status, count, buttons.size()));
  }
  std::vector<HIDP_VALUE_CAPS> values(caps.NumberOutputValueCaps);
  if (!values.empty()) {
    USHORT count = caps.NumberOutputValueCaps;
    const NTSTATUS status = hid.getValueCaps(HidP_Output, values.data(), &count, preparsed);
    values.resize(UsableCapsCount(status, count, values.size()));
  }
  return OutputReportIdFrom(buttons, values);
}

// The description of an open interface, or nothing when it cannot be had or makes no
// sense.
std::optional<HidInterfaceInfo> Describe(HANDLE device, const std::wstring& path) {
  const WindowsHidLibrary* hid = HidLibrary();
  if (hid == nullptr) {
    return std::nullopt;
  }
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  if (!hid->getAttributes(device, &attributes)) {
    return std::nullopt;
  }
  const PreparsedData preparsed(*hid, device);
  if (preparsed.get() == nullptr) {
    return std::nullopt;
  }
  HIDP_CAPS caps{};
  if (hid->getCaps(preparsed.get(), &caps) != HIDP_STATUS_SUCCESS) {
    return std::nullopt;
  }
  return DescriptionFrom(path, attributes, caps, OutputReportId(*hid, preparsed.get(), caps));
}

// A device node's text property (the first string of a list); empty when it has none.
std::wstring NodeText(DEVINST node, ULONG property) {
  wchar_t buffer[1024] = {};
  ULONG length = sizeof buffer - sizeof(wchar_t) * 2;  // room for the list's two ends
  if (CM_Get_DevNode_Registry_PropertyW(node, property, nullptr, buffer, &length, 0) !=
      CR_SUCCESS) {
    return {};
  }
  return std::wstring(buffer);
}

// Where the unit sits, the same in both modes: the location path of the HID node's parent
// (the USB device or its interface, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"), else its
// location text, else the last part of its instance id.
std::string UnitLocation(DEVINST hidNode) {
  DEVINST parent = 0;
  if (CM_Get_Parent(&parent, hidNode, 0) != CR_SUCCESS) {
    return {};
  }
  std::wstring location = NodeText(parent, CM_DRP_LOCATION_PATHS);
  if (location.empty()) {
    location = NodeText(parent, CM_DRP_LOCATION_INFORMATION);
  }
  if (location.empty()) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(parent, id, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS) {
      location = id;
      location = location.substr(location.rfind(L'\\') + 1);
    }
  }
  return Utf8FromWide(location);
}

// The serial number the device reports; empty when it reports none.
std::string SerialNumber(HANDLE device) {
  const WindowsHidLibrary* hid = HidLibrary();
  // hid.dll's limit for a string descriptor: 126 characters and the end.
  wchar_t buffer[127] = {};
  if (hid == nullptr || hid->getSerialNumber == nullptr ||
      !hid->getSerialNumber(device, buffer, sizeof buffer - sizeof(wchar_t))) {
    return {};
  }
  return Utf8FromWide(buffer);
}

HANDLE OpenPath(const std::wstring& path, DWORD access, DWORD flags) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

}  // namespace

HidOpenError WindowsHidBackend::OpenErrorFromWindows(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
      return HidOpenError::kAbsent;
    case ERROR_ACCESS_DENIED:
      return HidOpenError::kPermissionDenied;
    case ERROR_SHARING_VIOLATION:
      return HidOpenError::kBusy;
    default:
      return HidOpenError::kOther;
  }
}

std::vector<HidInterfaceInfo> WindowsHidBackend::Enumerate() {
  std::vector<HidInterfaceInfo> interfaces;
  const WindowsHidLibrary* hid = HidLibrary();
  if (hid == nullptr) {
    return interfaces;
  }
  GUID hidClass{};
  hid->getHidGuid(&hidClass);
  const DeviceInfoSet set(hidClass);
  if (!set.valid()) {
    return interfaces;
  }
  for (DWORD position = 0;; ++position) {
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidClass, position, &interfaceData)) {
      break;  // ERROR_NO_MORE_ITEMS past the last one; any other failure ends it too
    }
    SP_DEVINFO_DATA deviceData{};
    const auto path = InterfacePath(set.get(), interfaceData, deviceData);
    if (!path) {
      continue;
    }
    // Access 0 is enough to describe an interfaceData, also one that other programs hold
    // (keyboards, mice) or this user may not open for reading: Open tells those apart.
    const HANDLE device = OpenPath(*path, 0, 0);
    if (device == INVALID_HANDLE_VALUE) {
      continue;
    }
    auto info = Describe(device, *path);
    if (info) {
      info->serialNumber = SerialNumber(device);
    }
    CloseHandle(device);
    if (info) {
      const std::string location = UnitLocation(deviceData.DevInst);
      info->unitId = location.empty() || info->serialNumber.empty()
                         ? (location.empty() ? info->serialNumber : location)
                         : location + "/" + info->serialNumber;
      interfaces.push_back(std::move(*info));
    }
  }
  return interfaces;
}

std::unique_ptr<HidConnection> WindowsHidBackend::Open(const HidInterfaceInfo& info,
                                                       HidOpenError* error) {
  auto fail = [&](HidOpenError why) -> std::unique_ptr<HidConnection> {
    if (error) {
      *error = why;
    }
    return nullptr;
  };
  const std::wstring path = WideFromUtf8(info.path);
  if (path.empty()) {
    return fail(HidOpenError::kAbsent);
  }
  const HANDLE device = OpenPath(path, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  if (device == INVALID_HANDLE_VALUE) {
    return fail(OpenErrorFromWindows(GetLastError()));
  }
  // The path may name another device by now.
  const auto now = Describe(device, path);
  if (!now || !SameDescription(*now, info)) {
    CloseHandle(device);
    return fail(now ? HidOpenError::kDescriptorMismatch : HidOpenError::kAbsent);
  }
  auto connection =
      WindowsHidConnection::Create(device, info.inputReportByteLength, info.outputReportByteLength);
  if (!connection) {
    return fail(HidOpenError::kOther);
  }
  if (error) {
    *error = HidOpenError::kNone;
  }
  return connection;
}

}  // namespace tbr
