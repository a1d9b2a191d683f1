// The Windows HID backend where no TBR-5400KD is present (a plain Wine prefix): finding
// nothing, refusing paths that name nothing, and the reasons Windows errors map to.
#include <gtest/gtest.h>

#include "common/device_ids.h"
#include "hid/hid_device.h"
#include "hid/windows_hid_backend.h"
#include "hid/windows_hid_connection.h"

namespace tbr {
namespace {

// The loop may run over nothing at all or over unrelated HID devices of the machine; both are
// fine, as long as the product itself is not attached.
TEST(WindowsHidBackend, FindsNoDeviceWhereThereIsNone) {
  WindowsHidBackend backend;
  for (const HidInterfaceInfo& info : backend.Enumerate()) {
    // Whatever else the system has, its description is sane.
    EXPECT_FALSE(info.path.empty());
    EXPECT_GE(info.inputReportByteLength, 0);
    EXPECT_LE(info.inputReportByteLength, 4096);
    EXPECT_GE(info.outputReportByteLength, 0);
    EXPECT_LE(info.outputReportByteLength, 4096);
  }
  HidDevice device(&backend);
  EXPECT_FALSE(device.Open(kUsbVendorId, kProductIdNormal, 64, 64, 0));
  // The device must tell "not there" from "there but not to be opened", since the user gets
  // different advice for the two.
  EXPECT_EQ(device.LastOpenError(), HidOpenError::kAbsent);
  EXPECT_FALSE(device.IsOpen());
  // Closing a device that never opened has to do no harm.
  device.Close();
}

// Tries an empty path, a well-formed interface path with no device behind it, and a file path that
// does not exist.
TEST(WindowsHidBackend, RefusesPathsThatNameNoInterface) {
  WindowsHidBackend backend;
  for (const char* path :
       {"", R"(\\?\hid#vid_1209&pid_0001#0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030})",
        "C:\\no-such-file"}) {
    HidInterfaceInfo info;
    info.path = path;
    info.vendorId = 0x1209;
    info.productId = 0x0001;
    // The rest of the description is filled in, so the path is what the refusal is about.
    info.inputReportByteLength = 65;
    info.outputReportByteLength = 65;
    // Starts as kNone, so kAbsent can only have been set by Open.
    HidOpenError error = HidOpenError::kNone;
    EXPECT_EQ(backend.Open(info, &error), nullptr) << path;
    EXPECT_EQ(error, HidOpenError::kAbsent) << path;
  }
}

// Three different errors mean that the device is not there; an error without a reason of its own
// becomes kOther.
TEST(WindowsHidBackend, MapsOpenErrorsOntoReasons) {
  const struct {
    DWORD error;
    HidOpenError expected;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, HidOpenError::kAbsent},
      {ERROR_PATH_NOT_FOUND, HidOpenError::kAbsent},
      {ERROR_DEVICE_NOT_CONNECTED, HidOpenError::kAbsent},
      {ERROR_ACCESS_DENIED, HidOpenError::kPermissionDenied},
      {ERROR_SHARING_VIOLATION, HidOpenError::kBusy},
      {ERROR_GEN_FAILURE, HidOpenError::kOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsHidBackend::OpenErrorFromWindows(c.error), c.expected) << c.error;
  }
}

// Errors during a transfer are sorted only into a device that has gone and any other failure.
// Access denied is therefore a plain kError here, though it has its own reason when opening.
TEST(WindowsHidConnection, MapsIoErrorsOntoReasons) {
  const struct {
    DWORD error;
    HidIoResult expected;
  } cases[] = {
      {ERROR_DEVICE_NOT_CONNECTED, HidIoResult::kGone}, {ERROR_FILE_NOT_FOUND, HidIoResult::kGone},
      {ERROR_BAD_COMMAND, HidIoResult::kGone},          {ERROR_INVALID_HANDLE, HidIoResult::kGone},
      {ERROR_OPERATION_ABORTED, HidIoResult::kError},   {ERROR_GEN_FAILURE, HidIoResult::kError},
      {ERROR_ACCESS_DENIED, HidIoResult::kError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsHidConnection::IoResultFromWindows(c.error), c.expected) << c.error;
  }
}

// The finer sorting kept for reports: access denied, a plain kError above, is kPermission here,
// and an aborted operation counts as a timeout.
TEST(WindowsHidConnection, KeepsTheKindNameAndTextOfAnIoError) {
  const struct {
    DWORD error;
    HidErrorKind kind;
    const char* name;
  } cases[] = {
      {ERROR_DEVICE_NOT_CONNECTED, HidErrorKind::kGone, "ERROR_DEVICE_NOT_CONNECTED"},
      {ERROR_OPERATION_ABORTED, HidErrorKind::kTimeout, "ERROR_OPERATION_ABORTED"},
      {ERROR_ACCESS_DENIED, HidErrorKind::kPermission, "ERROR_ACCESS_DENIED"},
      {ERROR_SHARING_VIOLATION, HidErrorKind::kBusy, "ERROR_SHARING_VIOLATION"},
      {ERROR_GEN_FAILURE, HidErrorKind::kOther, "ERROR_GEN_FAILURE"},
  };
  for (const auto& c : cases) {
    const HidIoError error = WindowsHidConnection::IoErrorFromWindows(c.error);
    EXPECT_EQ(error.kind, c.kind) << c.error;
    EXPECT_EQ(error.code, static_cast<int>(c.error));
    EXPECT_EQ(error.CodeName(), c.name);
    // Only the presence of a text is checked, not its wording.
    EXPECT_FALSE(error.Text().empty()) << c.error;
  }
}

}  // namespace
}  // namespace tbr
