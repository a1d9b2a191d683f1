#pragma once

#include <windows.h>

namespace tbr {

// A library of Windows itself (hid.dll, version.dll, riched20.dll), loaded from System32
// only: a file of the same name beside the program is never taken instead. Linking such
// a library would import it by bare name, which the loader looks for in the program's
// folder first.
class SystemLibrary {
 public:
  explicit SystemLibrary(const wchar_t* name);
  ~SystemLibrary();
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }

  // The library's function `name` as the type it is declared with (`Function` the
  // declaration's type, e.g. decltype(HidD_GetAttributes)); nullptr when it is missing.
  template <typename Function>
  Function* Find(const char* name) const {
    if (module_ == nullptr) {
      return nullptr;
    }
    // Through void (*)(), which converts to every function pointer type without a
    // warning about the cast.
    const auto any = reinterpret_cast<void (*)()>(GetProcAddress(module_, name));
    return reinterpret_cast<Function*>(any);
  }

 private:
  HMODULE module_;
};

}  // namespace tbr
