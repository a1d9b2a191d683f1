#include <windows.h>

#include <shlobj.h>

#include "app/state_folder.h"
#include "common/windows_text.h"

namespace tbr {

std::string UserStateFolder() {
  PWSTR local = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local) == S_OK && local != nullptr) {
    folder = Utf8FromWide(local);
  }
  CoTaskMemFree(local);
  return folder.empty() ? std::string() : folder + "\\tbr5400kd";
}

}  // namespace tbr
