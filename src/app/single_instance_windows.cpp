#include <windows.h>

#include "app/single_instance.h"

namespace tbr {

namespace {

std::wstring Widen(const std::string& text) {
  // The marker's name is ASCII.
  return std::wstring(text.begin(), text.end());
}

}  // namespace

SingleInstance::SingleInstance(std::string_view name) : name_(name) {}

SingleInstance::~SingleInstance() {
  Release();
}

std::string SingleInstance::MarkerDirectory() {
  // A name without a prefix lives in the session's own namespace: another user's
  // session cannot take it first.
  return "Local\\";
}

SingleInstance::Result SingleInstance::Claim() {
  if (IsHeld()) {
    return Result::kClaimed;
  }
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Widen(name_).c_str());
  if (mutex == nullptr) {
    // Also when an object of another kind holds the name.
    return Result::kFailed;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return Result::kAlreadyRunning;
  }
  marker_ = reinterpret_cast<std::intptr_t>(mutex);
  return Result::kClaimed;
}

void SingleInstance::Release() {
  if (IsHeld()) {
    CloseHandle(reinterpret_cast<HANDLE>(marker_));
    marker_ = kNoMarker;
  }
}

}  // namespace tbr
