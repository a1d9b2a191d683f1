// libFuzzer target: CFirmFile::Load on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "firmware/crc16.h"
#include "firmware/firm_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tbr::CFirmFile file;
  const std::int32_t result = file.Load(data, size);
  if (result != 0 && result != -5 && result != -7) {
    std::abort();
  }
  if (result == 0) {
    // An accepted image is kept whole, with the checksum of the bytes as given.
    std::uint32_t kept = 0;
    std::uint16_t checksum = 0;
    const std::uint8_t* copy = file.GetData(&kept, &checksum);
    if (file.GetKind() < 0 || file.GetKind() > 5 || kept != size ||
        std::memcmp(copy, data, size) != 0 || checksum != tbr::Crc16(data, size)) {
      std::abort();
    }
  }
  return 0;
}
