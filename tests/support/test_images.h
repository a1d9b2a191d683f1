#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/package.h"
#include "fwpack/image_builder.h"
#include "fwpack/image_description.h"

namespace tbr::test {

// The package the programs load from these bytes (a copy, parsed once).
inline std::shared_ptr<const Package> Parsed(const std::vector<std::uint8_t>& bytes) {
  return Package::FromBytes(bytes);
}

// An image or package built by the package tool's builder from description lines such as
// "kind=1,size=600,seed=3"; fails the test when the description is wrong.
inline std::vector<std::uint8_t> BuildPackage(const std::vector<std::string>& descriptionLines) {
  std::vector<fwpack::ImageDescription> descriptions;
  std::string error;
  for (const std::string& line : descriptionLines) {
    const auto description = fwpack::ParseImageDescription(line, error);
    EXPECT_TRUE(description.has_value()) << error;
    if (!description) {
      return {};
    }
    descriptions.push_back(*description);
  }
  const auto bytes = fwpack::BuildPackage(descriptions, error);
  EXPECT_TRUE(bytes.has_value()) << error;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

inline std::vector<std::uint8_t> Build(const std::string& descriptionLine) {
  return BuildPackage(std::vector<std::string>{descriptionLine});
}

inline void PutLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

}  // namespace tbr::test
