#include "app/platform_texts.h"

namespace tbr {

// The base texts name Linux's facilities already: shown as they are.
int PlatformTextId(int baseId) {
  return baseId;
}

}  // namespace tbr
