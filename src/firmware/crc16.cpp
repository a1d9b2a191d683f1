#include "firmware/crc16.h"

#include <array>

namespace tbr {
namespace {

constexpr std::uint16_t kPolynomial = 0x1021;
constexpr int kSlices = 8;

using SliceTables = std::array<std::array<std::uint16_t, 256>, kSlices>;

// tables[0] is the classic byte table (tables[0][1] == 0x1021); tables[k][b] is the
// register contribution of byte b followed by k zero bytes, which lets the loop fold eight
// input bytes per step instead of one.
constexpr SliceTables MakeTables() {
  SliceTables tables{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint16_t r = static_cast<std::uint16_t>(b << 8);
    for (int bit = 0; bit < 8; ++bit) {
      r = static_cast<std::uint16_t>((r & 0x8000) ? (r << 1) ^ kPolynomial : (r << 1));
    }
    tables[0][b] = r;
  }
  for (int k = 1; k < kSlices; ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      const std::uint16_t prev = tables[k - 1][b];
      tables[k][b] = static_cast<std::uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
    }
  }
  return tables;
}

constexpr SliceTables kTables = MakeTables();
static_assert(kTables[0][1] == 0x1021 && kTables[0][2] == 0x2042);

}  // namespace

std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t length, std::uint16_t seed) {
  std::uint16_t r = static_cast<std::uint16_t>(~seed);
  if (length == 0) {
    return static_cast<std::uint16_t>(~r);
  }
  const std::uint8_t* p = bytes;
  const std::uint8_t* const end = bytes + length;
  while (end - p >= kSlices) {
    const unsigned b0 = p[0] ^ (r >> 8);
    const unsigned b1 = p[1] ^ (r & 0xFF);
    r = static_cast<std::uint16_t>(kTables[7][b0] ^ kTables[6][b1] ^ kTables[5][p[2]] ^
                                   kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^
                                   kTables[1][p[6]] ^ kTables[0][p[7]]);
    p += kSlices;
  }
  for (; p != end; ++p) {
    r = static_cast<std::uint16_t>((r << 8) ^ kTables[0][(r >> 8) ^ *p]);
  }
  return static_cast<std::uint16_t>(~r);
}

}  // namespace tbr
