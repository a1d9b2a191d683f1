// libFuzzer target: CFirmFile::LoadSiam on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "firmware/firm_file.h"

// A good load needs exactly 24 bytes more input than the body kept: 100 bytes of input must leave
// 76, equal to the input from byte 24 on, under kind 256.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tbr::CFirmFile file;
  const std::int32_t result = file.LoadSiam(data, size);
  if (result != 0 && result != -5) {
    std::abort();
  }
  if (result == 0) {
    std::uint32_t kept = 0;
    const std::uint8_t* body = file.GetData(&kept, nullptr);
    if (file.GetKind() != 256 || kept + 24 != size || std::memcmp(body, data + 24, kept) != 0) {
      std::abort();
    }
  }
  return 0;
}
