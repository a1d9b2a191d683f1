#pragma once

namespace tbr {

// The text to show in place of a base text that names Linux's facilities (udev, signals,
// $XDG_RUNTIME_DIR, the locale): this platform's own wording of it, or the base text.
int PlatformTextId(int baseId);

}  // namespace tbr
