#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/product_data.h"
#include "app/ui_language.h"
#include "common/timing.h"
#include "workflow/device_watcher.h"

namespace tbr {

class HidBackend;
class UpdateHistory;

// What the main dialog of either desktop front end starts with.
struct DesktopMainDlgOptions {
  UiLanguage language = kUiEnglish;
  ProductData product;
  Timing timing = Timing::Production();
  // The HID backend the controller reaches the device through (nullptr: the platform's
  // own, hidraw or the Windows HID backend). It must outlive the dialog.
  HidBackend* backend = nullptr;
  // The device is the in-process simulation: the title says so.
  bool simulated = false;
  // The built-in package: bytes that live as long as the program (they are not copied).
  std::function<std::span<const std::uint8_t>()> package;
  // A package file to offer instead of the built-in package (--package, UTF-8). When it
  // cannot be used, start-up fails with 5002 naming the file and the reason.
  std::string packageFile;
  // Makes the device watcher (empty: an ordinary one).
  WatcherFactory makeWatcher;
  // Where every update attempt is kept (nullptr: nowhere).
  std::shared_ptr<UpdateHistory> history;
};

}  // namespace tbr
