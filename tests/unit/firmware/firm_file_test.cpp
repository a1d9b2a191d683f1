#include "firmware/firm_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/crc16.h"
#include "test_images.h"

namespace tbr {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string VersionText(const CFirmFile& file) {
  VersionBytes v{};
  file.GetVersion(v);
  return std::string(v.begin(), v.end());
}

// Loads a copy of `image` and checks that the caller's bytes are unchanged afterwards.
std::int32_t LoadUnchanged(CFirmFile& file, const Bytes& image) {
  Bytes buffer = image;
  const std::int32_t result = file.Load(buffer.data(), buffer.size());
  EXPECT_EQ(buffer, image) << "Load changed the caller's bytes";
  return result;
}

struct KindCase {
  const char* description;
  std::int32_t result;
  ComponentKind kind;
  std::string version;  // all eight bytes when the load succeeds
};

TEST(CFirmFileLoad, RecognisesEachKindWithinItsSizeLimit) {
  const std::string kZeros4(4, '\0');
  const std::vector<KindCase> cases = {
      {"kind=1,size=5242880,version=1.050004", 0, kKindUamc, "1.05" + kZeros4},
      {"kind=1,size=5242881", -5, kKindNone, ""},
      {"kind=2,size=524288,version=2.10", 0, kKindFwup, "2.10" + kZeros4},
      {"kind=2,size=524289", -5, kKindNone, ""},
      {"kind=3,size=3145728,version=0.05", 0, kKindFqi, "0.05" + kZeros4},
      {"kind=3,size=3145729", -5, kKindNone, ""},
      {"kind=0,size=524288,version=0123", 0, kKindTipa, "0123" + kZeros4},
      {"kind=0,size=524289", -5, kKindNone, ""},
      {"kind=4,size=524288,version=05", 0, kKindAgpf2, "05" + std::string(6, '\0')},
      {"kind=4,size=524289", -5, kKindNone, ""},
      {"kind=5,size=40,version=12", 0, kKindAgpf3, "12" + std::string(6, '\0')},
      // Nibbles above 9 give the characters after '9'.
      {"kind=5,size=40,version=ab", 0, kKindAgpf3, ":;" + std::string(6, '\0')},
      {"kind=4,size=40,subtype=1", -5, kKindNone, ""},
      {"kind=4,size=40,subtype=0", -5, kKindNone, ""},
      {"kind=raw,size=4096", -5, kKindNone, ""},
      {"kind=siam,size=124", -5, kKindNone, ""},  // only LoadSiam takes these
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.description);
    CFirmFile file;
    EXPECT_EQ(LoadUnchanged(file, test::Build(c.description)), c.result);
    EXPECT_EQ(file.GetKind(), c.kind);
    if (c.result == 0) {
      EXPECT_EQ(VersionText(file), c.version);
    }
  }
}

TEST(CFirmFileLoad, KeepsAPrivateCopyWithItsChecksum) {
  Bytes image = test::Build("kind=2,size=290716,version=1.050004,seed=9");
  CFirmFile file;
  ASSERT_EQ(file.Load(image.data(), image.size()), 0);
  const std::uint16_t expected = Crc16(image.data(), image.size());  // body still scrambled
  std::uint32_t size = 0;
  std::uint16_t checksum = 0;
  const std::uint8_t* data = file.GetData(&size, &checksum);
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data, image.data());
  EXPECT_EQ(size, image.size());
  EXPECT_EQ(checksum, expected);
  EXPECT_EQ(std::memcmp(data, image.data(), image.size()), 0);
  EXPECT_EQ(file.GetData(nullptr, nullptr), data);
  image.assign(image.size(), 0);  // the copy is independent of the caller's buffer
  EXPECT_EQ(Crc16(file.GetData(nullptr, nullptr), size), expected);

  // Taken, the copy is the caller's and the object holds none.
  const std::unique_ptr<std::uint8_t[]> taken = file.TakeData();
  EXPECT_EQ(taken.get(), data);
  EXPECT_EQ(Crc16(taken.get(), size), expected);
  EXPECT_EQ(file.GetData(&size, &checksum), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(CFirmFileLoad, FreshObjectIsEmpty) {
  CFirmFile file;
  std::uint32_t size = 1;
  std::uint16_t checksum = 1;
  EXPECT_EQ(file.GetKind(), kKindNone);
  EXPECT_EQ(file.GetData(&size, &checksum), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(checksum, 0u);
  EXPECT_EQ(VersionText(file), std::string(8, '\0'));
}

// Body lengths of every remainder modulo 4: the last scrambled word then reaches 0 to 3
// bytes into the trailer (flag and first check byte).
TEST(CFirmFileLoad, CheckHoldsAndFailsForEveryBodyRemainder) {
  for (std::size_t size : {544u, 545u, 546u, 547u, 548u, 1001u, 1002u, 1003u, 1004u}) {
    SCOPED_TRACE(size);
    const std::string description =
        "kind=1,size=" + std::to_string(size) + ",seed=" + std::to_string(size);
    const Bytes good = test::Build(description);
    CFirmFile file;
    EXPECT_EQ(LoadUnchanged(file, good), 0);

    EXPECT_EQ(LoadUnchanged(file, test::Build(description + ",bad-check")), -7);
    EXPECT_EQ(file.GetKind(), kKindUamc) << "a failed check keeps the recognised kind";

    for (std::size_t at : {std::size_t{0}, std::size_t{300}, size - 33, size - 29}) {
      Bytes flipped = good;
      flipped[at] ^= 0x10;
      EXPECT_EQ(LoadUnchanged(file, flipped), -7) << "byte " << at;
    }
    // The last 28 bytes lie outside the check.
    Bytes tail = good;
    tail[size - 28] ^= 0xFF;
    tail[size - 1] ^= 0xFF;
    EXPECT_EQ(LoadUnchanged(file, tail), 0);
  }
}

TEST(CFirmFileLoad, HeaderWordsMatterOnlyOnFlaggedImages) {
  struct Case {
    const char* description;
    std::int32_t result;
  };
  for (const Case& c : std::vector<Case>{
           {"kind=2,size=2000,word256=3", -5},
           {"kind=2,size=2000,word268=0", -5},
           {"kind=2,size=2000,word256=1,word268=2", -5},
           {"kind=2,size=2000,flag=0,word256=3,word268=7,bad-check", 0},
           {"kind=2,size=2000,flag=0x8000", 0},
           {"kind=2,size=2000,key1=0,key2=0", 0},
       }) {
    SCOPED_TRACE(c.description);
    CFirmFile file;
    EXPECT_EQ(LoadUnchanged(file, test::Build(c.description)), c.result);
  }
  // Unflagged: the body is not checked at all.
  Bytes plain = test::Build("kind=3,size=2000,flag=0");
  plain[1000] ^= 0xFF;
  CFirmFile file;
  EXPECT_EQ(LoadUnchanged(file, plain), 0);
  EXPECT_EQ(file.GetKind(), kKindFqi);
}

// A failed load keeps the copy of the last accepted image; only a success replaces it.
TEST(CFirmFileLoad, FailedLoadLeavesThePreviousCopy) {
  CFirmFile file;
  const Bytes first = test::Build("kind=2,size=1000,seed=1");
  ASSERT_EQ(LoadUnchanged(file, first), 0);
  std::uint32_t size = 0;
  const std::uint8_t* kept = file.GetData(&size, nullptr);
  EXPECT_EQ(LoadUnchanged(file, test::Build("kind=raw,size=1000")), -5);
  EXPECT_EQ(file.GetKind(), kKindNone);
  EXPECT_EQ(file.GetData(&size, nullptr), kept);
  EXPECT_EQ(size, first.size());
}

// A "TIPA" or "AGPF" image that fails its own test is still recognised by a magic at 64.
TEST(CFirmFileLoad, FallsBackToTheMagicAtOffset64) {
  Bytes tipa = test::Build("kind=1,size=524300,flag=0,version=3.00");
  std::memcpy(tipa.data(), "TIPA", 4);
  CFirmFile file;
  EXPECT_EQ(LoadUnchanged(file, tipa), 0);
  EXPECT_EQ(file.GetKind(), kKindUamc);
  EXPECT_EQ(VersionText(file).substr(0, 4), "3.00");

  Bytes agpf = test::Build("kind=2,size=1000,flag=0");
  std::memcpy(agpf.data(), "AGPF", 4);
  agpf[7] = 1;
  EXPECT_EQ(LoadUnchanged(file, agpf), 0);
  EXPECT_EQ(file.GetKind(), kKindFwup);
}

TEST(CFirmFileLoad, TipaUsesOnlyTheFirstMarker) {
  Bytes image = test::Build("kind=0,size=4000,version=0042");
  CFirmFile file;
  ASSERT_EQ(LoadUnchanged(file, image), 0);
  // An earlier marker without the header mark in its eight positions hides the real one.
  const std::uint8_t marker[4] = {0x01, 0x4B, 0x52, 0x54};
  std::memcpy(image.data() + 8, marker, 4);
  EXPECT_EQ(LoadUnchanged(file, image), -5);
  EXPECT_EQ(file.GetKind(), kKindNone);
}

TEST(CFirmFileLoad, TipaNeedsMon1AndTheTag) {
  // The builder puts the marker at 32 and the header mark at 36.
  for (std::size_t at : {36u + 72u, 36u + 80u}) {
    Bytes image = test::Build("kind=0,size=4000");
    image[at] ^= 0xFF;
    CFirmFile file;
    EXPECT_EQ(LoadUnchanged(file, image), -5) << at;
  }
}

// Every prefix of a valid image is handled without reading outside it (ASan watches the
// exact-size buffers); prefixes too short for the format's fields give -5.
TEST(CFirmFileLoad, ShortImagesAreRejectedWithoutReadingOutside) {
  struct Case {
    const char* description;
    std::size_t rejectedBelow;
  };
  for (const Case& c : std::vector<Case>{{"kind=1,size=600", 544},
                                         {"kind=2,size=600", 544},
                                         {"kind=3,size=600", 544},
                                         {"kind=0,size=600", 117},
                                         {"kind=4,size=600", 12},
                                         {"kind=5,size=600", 12}}) {
    const Bytes image = test::Build(c.description);
    for (std::size_t n = 0; n < image.size(); ++n) {
      const Bytes prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
      CFirmFile file;
      const std::int32_t result = LoadUnchanged(file, prefix);
      if (n < c.rejectedBelow) {
        ASSERT_EQ(result, -5) << c.description << " cut to " << n;
      }
    }
  }
  CFirmFile file;
  EXPECT_EQ(file.Load(nullptr, 0), -5);
  EXPECT_EQ(file.LoadSiam(nullptr, 0), -5);
}

TEST(CFirmFileLoadSiam, AcceptsExactlyTheDeclaredLength) {
  Bytes image = test::Build("kind=siam,size=124,version=0x01020304");
  CFirmFile file;
  ASSERT_EQ(file.LoadSiam(image.data(), image.size()), 0);
  EXPECT_EQ(file.GetKind(), kKindSiam);
  std::uint32_t size = 0;
  std::uint16_t checksum = 0;
  const std::uint8_t* body = file.GetData(&size, &checksum);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(checksum, Crc16(image.data() + 24, 100));
  EXPECT_EQ(std::memcmp(body, image.data() + 24, 100), 0);
  VersionBytes version{};
  file.GetVersion(version);
  std::uint32_t number = 0;
  std::memcpy(&number, version.data(), 4);
  EXPECT_EQ(number, 0x01020304u);  // host order
  EXPECT_EQ(version[4] | version[5] | version[6] | version[7], 0);

  image.push_back(0);  // 125 bytes for a length field of 100
  EXPECT_EQ(file.LoadSiam(image.data(), image.size()), -5);
  EXPECT_EQ(file.GetKind(), kKindNone);
}

TEST(CFirmFileLoadSiam, RejectsBadHeaders) {
  const std::vector<std::string> descriptions = {
      "kind=siam,size=1048600",  // body of exactly 0x100000 is fine (checked below)
      "kind=siam,size=1048601",
      "kind=siam,size=124,length=0xFFFFFFFF",  // must not wrap around when 24 is added
      "kind=siam,size=24",
      "kind=1,size=600",
  };
  const std::vector<std::int32_t> expected = {0, -5, -5, 0, -5};
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    CFirmFile file;
    const Bytes image = test::Build(descriptions[i]);
    EXPECT_EQ(file.LoadSiam(image.data(), image.size()), expected[i]) << descriptions[i];
  }
  Bytes image = test::Build("kind=siam,size=124");
  image[19] = '1';  // "2001"
  CFirmFile file;
  EXPECT_EQ(file.LoadSiam(image.data(), image.size()), -5);
  for (std::size_t n = 0; n < 24; ++n) {
    const Bytes prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(file.LoadSiam(prefix.data(), prefix.size()), -5) << n;
  }
}

}  // namespace
}  // namespace tbr
