#include "ui_win/version_resource.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "common/windows_text.h"

namespace tbr::win {

namespace {
constexpr std::size_t kMaxProductName = 64;
}

ProductData ProductDataFromVersionResource() {
  ProductData data;
  wchar_t path[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) {
    return data;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) {
    return data;
  }
  std::vector<unsigned char> info(size);
  if (!GetFileVersionInfoW(path, 0, size, info.data())) {
    return data;
  }
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length) &&
      length >= 2 * sizeof(WORD)) {
    const auto* pair = static_cast<const WORD*>(value);
    wchar_t query[64];
    std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductName", pair[0], pair[1]);
    if (VerQueryValueW(info.data(), query, &value, &length) && length > 0) {
      std::wstring name(static_cast<const wchar_t*>(value));
      if (name.size() > kMaxProductName) {
        name.resize(kMaxProductName);
      }
      data.name = Utf8FromWide(name);
    }
  }
  if (VerQueryValueW(info.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    data.major = HIWORD(fixed->dwProductVersionMS);
    data.minor = LOWORD(fixed->dwProductVersionMS);
    data.build = HIWORD(fixed->dwProductVersionLS);
  }
  return data;
}

}  // namespace tbr::win
