// A stand-in for a library of Windows (hid.dll, version.dll, riched20.dll), put beside a
// copy of a program as someone's Downloads folder might hold one: once loaded, it leaves
// "<its own path>.loaded" behind. It exports nothing.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) {
    return TRUE;
  }
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(instance, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) {
    return TRUE;
  }
  path.resize(length);
  path += L".loaded";
  const HANDLE marker =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (marker != INVALID_HANDLE_VALUE) {
    CloseHandle(marker);
  }
  return TRUE;
}
