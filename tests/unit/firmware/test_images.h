#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fwpack/image_builder.h"
#include "fwpack/image_spec.h"

namespace tbr::test {

// An image or package built by the package tool's builder from spec lines such as
// "kind=1,size=600,seed=3"; fails the test when the spec is wrong.
inline std::vector<std::uint8_t> BuildPackage(const std::vector<std::string>& specLines) {
  std::vector<fwpack::ImageSpec> specs;
  std::string error;
  for (const std::string& line : specLines) {
    const auto spec = fwpack::ParseImageSpec(line, error);
    EXPECT_TRUE(spec.has_value()) << error;
    if (!spec) {
      return {};
    }
    specs.push_back(*spec);
  }
  const auto bytes = fwpack::BuildPackage(specs, error);
  EXPECT_TRUE(bytes.has_value()) << error;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

inline std::vector<std::uint8_t> Build(const std::string& specLine) {
  return BuildPackage(std::vector<std::string>{specLine});
}

inline void PutLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

}  // namespace tbr::test
