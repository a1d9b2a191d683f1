/*
 * Checks that the package built into the program splits into the two expected components and that
 * each passes the firmware loader. The first test compares the split images with the source bytes;
 * the second reads header and trailer fields directly, then loads each image. Both rely on the
 * images lying back to back, with no gap.
 */
#include "res/builtin_package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware/firm_file.h"
#include "firmware/image_bytes.h"
#include "firmware/package.h"

namespace tbr {
namespace {

// The two sizes add up to the whole package: 2739684 + 290716 = 3030400.
constexpr std::size_t kUamcSize = 2739684;
constexpr std::size_t kFwupSize = 290716;

TEST(BuiltinPackage, FillsSlotsOneAndTwoWithVersion105) {
  const std::span<const std::uint8_t> builtin = BuiltinPackage();
  ASSERT_EQ(builtin.size(), 3030400u);
  // The package is read-only, so the split works on a copy and the results are compared with the
  // original.
  std::vector<std::uint8_t> copy(builtin.begin(), builtin.end());
  ComponentSlots slots;
  EXPECT_EQ(SplitPackage(copy.data(), copy.size(), slots), 1);
  for (int kind : {0, 3, 4, 5}) {
    EXPECT_FALSE(slots[kind].Filled()) << kind;
  }
  ASSERT_TRUE(slots[1].Filled());
  ASSERT_TRUE(slots[2].Filled());
  EXPECT_EQ(slots[1].size, kUamcSize);
  EXPECT_EQ(slots[2].size, kFwupSize);
  EXPECT_EQ(std::memcmp(slots[1].image.get(), builtin.data(), kUamcSize), 0);
  EXPECT_EQ(std::memcmp(slots[2].image.get(), builtin.data() + kUamcSize, kFwupSize), 0);
  EXPECT_EQ(slots[1].packageVersion, L"1.05");
  EXPECT_EQ(slots[2].packageVersion, L"1.05");
}

// Both images carry what the shipped images carry, so both go through the full check.
TEST(BuiltinPackage, ImagesAreFlaggedWithHeaderWordsKeysAndCheckBytes) {
  const std::span<const std::uint8_t> builtin = BuiltinPackage();
  const std::span<const std::uint8_t> images[] = {builtin.subspan(0, kUamcSize),
                                                  builtin.subspan(kUamcSize)};
  const ComponentKind kinds[] = {kKindUamc, kKindFwup};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::span<const std::uint8_t> image = images[i];
    const std::uint8_t version[12] = {'1', '.', '0', '5', '0', '0', '0', '4', 0, 0, 0, 0};
    // Twelve bytes are compared: the text 1.050004 and the four zeros after it.
    EXPECT_EQ(std::memcmp(image.data() + 68, version, sizeof version), 0);
    EXPECT_EQ(ReadLe32(image, 96), image.size());
    EXPECT_EQ(ReadLe32(image, 256), 2u);
    EXPECT_EQ(ReadLe32(image, 268), 1u);
    EXPECT_NE(ReadLe32(image, 260), 0u);
    EXPECT_NE(ReadLe32(image, 264), 0u);
    // This flag must be set for the Load below to prove anything about the body, because Load
    // accepts an unflagged image without checking its body.
    EXPECT_EQ(ReadLe16(image, image.size() - 32), 1);
    EXPECT_NE(ReadLe16(image, image.size() - 30), 0);
    CFirmFile file;
    EXPECT_EQ(file.Load(image), 0);
    EXPECT_EQ(file.GetKind(), kinds[i]);
  }
}

}  // namespace
}  // namespace tbr
