// libFuzzer target: SplitPackage on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firmware/package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The walk gets its own exact-size copy, as the updater hands it one.
  std::vector<std::uint8_t> package(data, data + size);
  tbr::ComponentSlots slots;
  const std::int32_t result = tbr::SplitPackage(package.data(), package.size(), slots);
  std::size_t filled = 0;
  std::size_t total = 0;
  for (const tbr::ComponentSlot& slot : slots) {
    if (slot.Filled()) {
      ++filled;
      total += slot.size;
    }
  }
  // Slots hold whole images, never more bytes than the package has.
  if (result != (filled > 0 ? 1 : 0) || total > size) {
    std::abort();
  }
  return 0;
}
