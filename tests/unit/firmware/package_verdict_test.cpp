/*
 * Checks JudgePackage's verdict on packages put together in memory from built images. Each row
 * gives the bytes and either nullptr for a whole package or a piece of the expected problem text,
 * and one loop runs them all. A whole package is one to six valid images with no byte left over.
 */
#include "firmware/package_verdict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_images.h"

namespace tbr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(JudgePackage, WholeOnlyWhenEveryByteBelongsToAValidImage) {
  const Bytes one = test::Build("kind=1,size=1024,version=1.05");
  const Bytes two = test::Build("kind=2,size=600,version=1.05");
  const Bytes pair = Joined({one, two});
  Bytes seven;
  // Adds one 600-byte image per pass, 4200 bytes in all. Six are walked, so the rest starts at 6 *
  // 600 = 3600.
  for (int i = 0; i < 7; ++i)
    seven = Joined({seven, two});
  // pair is 1024 + 600 = 1624 bytes, which is where the trailing data starts; without its last 100
  // bytes the second image has 500 of its 600.
  const struct {
    const char* name;
    Bytes package;
    const char* problem;  // nullptr: whole
  } cases[] = {
      {"two images", pair, nullptr},
      {"six images", Joined({two, two, two, two, two, two}), nullptr},
      {"empty", {}, "the file is empty"},
      {"not a package", Bytes(3000, 'x'), "no component image starts the file"},
      {"trailing bytes", Joined({pair, Bytes(5, 0)}),
       "trailing data at offset 1624 (5 bytes) is not a component image"},
      {"cut short", Bytes(pair.begin(), pair.end() - 100),
       "the image at offset 1024 (kind 2) is cut short: it announces 600 bytes, 500 are left"},
      {"a seventh image", seven, "600 bytes follow the sixth image at offset 3600"},
      {"an image that does not validate", Joined({one, test::Build("kind=2,size=600,bad-check")}),
       "image 2 (kind 2, 600 bytes at offset 1024) does not validate: its check value"},
  };
  for (const auto& c : cases) {
    const PackageVerdict verdict = JudgePackage(c.package);
    EXPECT_EQ(verdict.whole, c.problem == nullptr) << c.name;
    if (c.problem != nullptr)
      EXPECT_THAT(verdict.problem, HasSubstr(c.problem)) << c.name;
    else
      EXPECT_EQ(verdict.problem, "") << c.name;
  }
}

}  // namespace
}  // namespace tbr
