/*
 * Finds the per-user local application data folder through the Windows shell, and joins and tests
 * paths. Callers pass and receive UTF-8; text becomes UTF-16 only around the system calls, and
 * nothing here creates a folder.
 */
#include <windows.h>

#include <shlobj.h>

#include "app/state_folder.h"
#include "common/windows_text.h"

namespace tbr {

std::string UserStateFolder() {
  PWSTR local = nullptr;
  std::string folder;
  // Flags of 0 ask for the plain lookup and the null token means the current user. On failure
  // `folder` stays empty, which the return below turns into the "no such place" answer.
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local) == S_OK && local != nullptr) {
    folder = Utf8FromWide(local);
  }
  // The shell allocates the path, and the caller must free it whether or not the call succeeded.
  // CoTaskMemFree accepts null, so one call after the branch covers both outcomes.
  CoTaskMemFree(local);
  // The suffix is added only to a real path: with an empty one the result would be "\tbr5400kd",
  // which Windows resolves against the root of the current drive, and callers could no longer test
  // for empty.
  return folder.empty() ? std::string() : folder + "\\tbr5400kd";
}

// Plain joining with no normalising: "C:\a" and "x" give "C:\a\x". Check `folder` for empty first,
// since an empty one yields "\x", a path at the root of the current drive.
std::string PathInFolder(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

bool PathExists(const std::string& path) {
  // Attributes can be read for directories as well as files, so both count as existing. Any
  // failure of the query gives false, not just a missing entry.
  return GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace tbr
