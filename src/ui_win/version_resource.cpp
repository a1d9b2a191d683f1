/*
 * Reads the product name and version out of the running program's version resource. ProgramPath
 * finds the file, VersionLibrary holds the functions looked up at run time, and
 * ProductDataFromVersionResource loads the resource into a buffer and queries it. Name and version
 * are queried separately, so either can be filled in without the other.
 */
#include "ui_win/version_resource.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "common/system_library_windows.h"
#include "common/windows_text.h"

namespace tbr::win {

namespace {

constexpr std::size_t kMaxProductName = 64;
// Longer than this is no program path, even a long one.
constexpr DWORD kMaxModulePath = 32768;

// The program's own path, however long its folder's name is.
std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A truncated path returns the full buffer size, so only a length below it proves the path
    // whole. The buffer doubles from 260 up to 33280, the first size past the limit, and if that
    // is too small the result is empty.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= kMaxModulePath) {
      return {};
    }
    path.resize(path.size() * 2);
  }
}

// version.dll's functions, from System32 (see SystemLibrary).
struct VersionLibrary {
  explicit VersionLibrary(const SystemLibrary& dll)
      : infoSize(dll.Find<decltype(GetFileVersionInfoSizeW)>("GetFileVersionInfoSizeW")),
        info(dll.Find<decltype(GetFileVersionInfoW)>("GetFileVersionInfoW")),
        query(dll.Find<decltype(VerQueryValueW)>("VerQueryValueW")) {}
  // Must hold before a pointer is called, since a lookup may have left one null.
  bool Complete() const { return infoSize && info && query; }

  decltype(GetFileVersionInfoSizeW)* infoSize;
  decltype(GetFileVersionInfoW)* info;
  decltype(VerQueryValueW)* query;
};

}  // namespace

ProductData ProductDataFromVersionResource() {
  ProductData data;
  const SystemLibrary dll(L"version.dll");
  const VersionLibrary version(dll);
  const std::wstring path = ProgramPath();
  if (path.empty() || !version.Complete()) {
    return data;
  }
  DWORD ignored = 0;
  const DWORD size = version.infoSize(path.c_str(), &ignored);
  if (size == 0) {
    return data;
  }
  // VerQueryValueW hands out pointers into this buffer, so it has to live as long as `value` is
  // used.
  std::vector<unsigned char> info(size);
  if (!version.info(path.c_str(), 0, size, info.data())) {
    return data;
  }
  void* value = nullptr;
  UINT length = 0;
  if (version.query(info.data(), L"\\VarFileInfo\\Translation", &value, &length) &&
      length >= 2 * sizeof(WORD)) {
    const auto* pair = static_cast<const WORD*>(value);
    wchar_t query[64];
    // The pair is language, then code page, each as four hex digits: 0x0409 and 0x04b0 give
    // \StringFileInfo\040904b0\ProductName.
    std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductName", pair[0], pair[1]);
    if (version.query(info.data(), query, &value, &length) && length > 0) {
      std::wstring name(static_cast<const wchar_t*>(value));
      // The limit counts UTF-16 units before the conversion, so the UTF-8 name can be longer than
      // 64 bytes.
      if (name.size() > kMaxProductName) {
        name.resize(kMaxProductName);
      }
      data.name = Utf8FromWide(name);
    }
  }
  if (version.query(info.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each DWORD packs two 16-bit parts: 0x00020005 in dwProductVersionMS gives major 2 and minor
    // 5. The low word of dwProductVersionLS is not used.
    data.major = HIWORD(fixed->dwProductVersionMS);
    data.minor = LOWORD(fixed->dwProductVersionMS);
    data.build = HIWORD(fixed->dwProductVersionLS);
  }
  return data;
}

}  // namespace tbr::win
