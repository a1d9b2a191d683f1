#include "firmware/package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/package_report.h"
#include "test_images.h"

namespace tbr {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes SlotBytes(const ComponentSlot& slot) {
  return Bytes(slot.image.get(), slot.image.get() + slot.size);
}

Bytes Part(const Bytes& b, std::size_t from, std::size_t length) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + length));
}

// Which slots hold an image, as a string of six '0'/'1' characters indexed by kind.
std::string Filled(const ComponentSlots& slots) {
  std::string s;
  for (const ComponentSlot& slot : slots) {
    s += slot.Filled() ? '1' : '0';
  }
  return s;
}

std::int32_t Split(const Bytes& package, ComponentSlots& slots) {
  Bytes buffer = package;
  const std::int32_t result = SplitPackage(buffer.data(), buffer.size(), slots);
  EXPECT_EQ(buffer, package) << "the walk changed the package";
  return result;
}

TEST(PackageVersionText, KeepsFourCharactersWithoutLeadingZeros) {
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  for (const Case& c : std::vector<Case>{
           {"1.05", L"1.05"},
           {"1.050004", L"1.05"},
           {"0123", L"123"},
           {"0012", L"12"},
           {"0000", L"0"},
           {"05", L"5"},
           {"0.05", L"0.05"},
           {"00A1", L"0A1"},
           {std::string("1\0"
                        "23",
                        4),
            L"1"},
           {"", L""},
           {"\xE9"
            "1.0",
            L"\u00E9"
            L"1.0"},  // one character per byte (ISO-8859-1)
       }) {
    VersionBytes v{};
    std::memcpy(v.data(), c.bytes.data(), std::min(c.bytes.size(), v.size()));
    EXPECT_EQ(PackageVersionText(v), c.text) << c.bytes;
  }
}

TEST(SplitPackage, ShippedLayoutFillsSlotsOneAndTwo) {
  const Bytes package = test::BuildPackage({"kind=1,size=2739684,version=1.050004,seed=131",
                                            "kind=2,size=290716,version=1.050004,seed=132"});
  ASSERT_EQ(package.size(), 3030400u);
  ComponentSlots slots;
  EXPECT_EQ(Split(package, slots), 1);
  EXPECT_EQ(Filled(slots), "011000");
  EXPECT_EQ(SlotBytes(slots[1]), Part(package, 0, 2739684));
  EXPECT_EQ(SlotBytes(slots[2]), Part(package, 2739684, 290716));
  EXPECT_EQ(slots[1].packageVersion, L"1.05");
  EXPECT_EQ(slots[2].packageVersion, L"1.05");
}

TEST(SplitPackage, EveryKindGoesToItsSlot) {
  const Bytes package =
      test::BuildPackage({"kind=3,size=700,version=0300", "kind=4,size=50,version=04",
                          "kind=5,size=60,version=15", "kind=1,size=600,version=1.10",
                          "kind=2,size=650,version=2.00", "kind=0,size=300,version=0007"});
  ComponentSlots slots;
  EXPECT_EQ(Split(package, slots), 1);
  EXPECT_EQ(Filled(slots), "111111");
  const std::vector<std::wstring> texts = {L"7", L"1.10", L"2.00", L"300", L"4", L"15"};
  for (int kind = 0; kind < 6; ++kind) {
    EXPECT_EQ(slots[kind].packageVersion, texts[kind]) << kind;
  }
  EXPECT_EQ(slots[3].size, 700u);
  EXPECT_EQ(slots[4].size, 50u);
  EXPECT_EQ(slots[0].size, 300u);
}

TEST(SplitPackage, UnrecognisedFirstImageFillsNothing) {
  ComponentSlots slots;
  EXPECT_EQ(Split(test::BuildPackage({"kind=raw,size=5000", "kind=2,size=600"}), slots), 0);
  EXPECT_EQ(Filled(slots), "000000");
  EXPECT_EQ(Split(Bytes{}, slots), 0);
  EXPECT_EQ(SplitPackage(nullptr, 100, slots), 0);
}

TEST(SplitPackage, LooksAtSixImagesOnly) {
  const Bytes package = test::BuildPackage({"kind=2,size=600,seed=1", "kind=3,size=600",
                                            "kind=4,size=40", "kind=5,size=40", "kind=1,size=600",
                                            "kind=2,size=700,seed=2", "kind=0,size=300"});
  ComponentSlots slots;
  EXPECT_EQ(Split(package, slots), 1);
  EXPECT_EQ(Filled(slots), "011111");
  EXPECT_EQ(slots[2].size, 700u) << "the second FWUP image takes slot 2 over";
}

TEST(SplitPackage, ImageFailingValidationFillsItsSlotWithoutVersion) {
  const Bytes package = test::BuildPackage({"kind=1,size=1000,bad-check", "kind=2,size=600"});
  ComponentSlots slots;
  EXPECT_EQ(Split(package, slots), 1);
  EXPECT_EQ(Filled(slots), "011000");
  EXPECT_EQ(SlotBytes(slots[1]), Part(package, 0, 1000));
  EXPECT_EQ(slots[1].packageVersion, L"");
  EXPECT_EQ(slots[2].packageVersion, L"1.05");
}

TEST(SplitPackage, TipaTakesTheRestOfThePackage) {
  const Bytes package =
      test::BuildPackage({"kind=2,size=600", "kind=0,size=300,version=0042", "kind=raw,size=77"});
  ComponentSlots slots;
  EXPECT_EQ(Split(package, slots), 1);
  EXPECT_EQ(Filled(slots), "101000");
  EXPECT_EQ(SlotBytes(slots[0]), Part(package, 600, 377));
  EXPECT_EQ(slots[0].packageVersion, L"42");
}

TEST(SplitPackage, LaterImageOfTheSameKindTakesTheSlotOver) {
  const Bytes package = test::BuildPackage(
      {"kind=2,size=600,version=1.00,seed=1", "kind=2,size=800,version=1.01,seed=2,bad-check"});
  ComponentSlots slots;
  EXPECT_EQ(Split(package, slots), 1);
  EXPECT_EQ(SlotBytes(slots[2]), Part(package, 600, 800));
  // The second image does not validate, so the text of the first one stays.
  EXPECT_EQ(slots[2].packageVersion, L"1.00");
}

TEST(SplitPackage, EmptiesNoSlotItself) {
  ComponentSlots slots;
  static const std::uint8_t kOld[4] = {};
  slots[3].image = std::shared_ptr<const std::uint8_t>(std::shared_ptr<void>(), kOld);
  slots[3].size = 4;
  slots[3].packageVersion = L"9.99";
  EXPECT_EQ(Split(test::Build("kind=raw,size=100"), slots), 1);
  EXPECT_EQ(slots[3].size, 4u);
  EXPECT_EQ(slots[3].packageVersion, L"9.99");
}

// Lengths the walk cannot honour end it at that image: earlier slots stay, nothing after
// is looked at, and nothing outside the package is read.
TEST(SplitPackage, ImpossibleLengthsEndTheWalk) {
  struct Case {
    std::vector<std::string> descriptions;
    std::string filled;
  };
  for (const Case& c : std::vector<Case>{
           {{"kind=1,size=600,length=0", "kind=2,size=600"}, "000000"},
           {{"kind=2,size=600", "kind=1,size=600,length=0", "kind=3,size=600"}, "001000"},
           {{"kind=2,size=600", "kind=1,size=600,length=601"}, "001000"},
           {{"kind=2,size=600", "kind=1,size=600,length=0xFFFFFFFF"}, "001000"},
           {{"kind=4,size=40,length=0xFFFFFFFF"}, "000000"},
           // A wrong length that stays inside the package is taken as it stands; the next
           // position then holds no image.
           {{"kind=5,size=40,length=29", "kind=2,size=600"}, "000001"},
           {{"kind=2,size=600", "kind=4,size=40,subtype=7", "kind=3,size=600"}, "001000"},
           {{"kind=4,size=40,subtype=0"}, "000000"},
       }) {
    ComponentSlots slots;
    const std::int32_t result = Split(test::BuildPackage(c.descriptions), slots);
    EXPECT_EQ(Filled(slots), c.filled) << c.descriptions[0] << " / " << c.descriptions.back();
    EXPECT_EQ(result, c.filled == "000000" ? 0 : 1);
  }
}

// An "AGPF" image with an unknown subtype is still taken by a magic at offset 64 (as
// validation does); its length then comes from offset 96.
TEST(SplitPackage, AgpfWithUnknownSubtypeFallsBackToOffset64) {
  Bytes package = test::BuildPackage({"kind=2,size=600,flag=0", "kind=3,size=600"});
  std::memcpy(package.data(), "AGPF", 4);
  package[7] = 9;
  ComponentSlots slots;
  EXPECT_EQ(Split(package, slots), 1);
  EXPECT_EQ(Filled(slots), "001100");
  EXPECT_EQ(slots[2].packageVersion, L"1.05");
}

// Every cut of a package: the walk takes whole images only and never reads past the end
// (ASan watches the exact-size buffers).
TEST(SplitPackage, TruncatedPackagesTakeWholeImagesOnly) {
  const Bytes package =
      test::BuildPackage({"kind=1,size=600", "kind=4,size=40", "kind=siam,size=30"});
  for (std::size_t n = 0; n <= package.size(); ++n) {
    ComponentSlots slots;
    const std::int32_t result = Split(Part(package, 0, n), slots);
    const std::string expected = n < 600 ? "000000" : n < 640 ? "010000" : "010010";
    ASSERT_EQ(Filled(slots), expected) << n;
    ASSERT_EQ(result, n < 600 ? 0 : 1) << n;
  }
}

TEST(WalkPackage, ReportsOffsetsAndKinds) {
  const Bytes package =
      test::BuildPackage({"kind=5,size=40", "kind=3,size=600", "kind=0,size=200"});
  std::vector<PackageImage> seen;
  WalkPackage(package, [&](const PackageImage& image) {
    seen.push_back(image);
    return true;
  });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].kind, 5);
  EXPECT_EQ(seen[1].offset, 40u);
  EXPECT_EQ(seen[1].length, 600u);
  EXPECT_EQ(seen[2].kind, 0);
  EXPECT_EQ(seen[2].offset, 640u);
  EXPECT_EQ(seen[2].length, 200u);
}

// A package is walked once when it is made; its verdict, slots, entries and report come
// from that walk, and its slots point into its one copy of the bytes.
TEST(Package, OneWalkGivesVerdictSlotsAndReport) {
  const Bytes bytes = test::BuildPackage({"kind=1,size=4096,version=1.07", "kind=2,size=2048"});
  const std::uint64_t walksBefore = PackageWalkCount();
  const std::shared_ptr<const Package> package = Package::FromBytes(bytes);
  EXPECT_TRUE(package->Whole());
  EXPECT_EQ(package->SplitResult(), 1);
  EXPECT_EQ(Filled(package->Slots()), "011000");
  EXPECT_EQ(package->Slot(1).packageVersion, L"1.07");
  EXPECT_EQ(package->Slot(1).image.get(), package->Bytes().data()) << "a slot copied its image";
  EXPECT_EQ(package->Slot(2).image.get(), package->Bytes().data() + 4096);
  ASSERT_EQ(package->Entries().size(), 2u);
  EXPECT_EQ(package->Entries()[1].offset, 4096u);
  const PackageReport report = InspectPackage(*package);
  EXPECT_TRUE(report.whole);
  EXPECT_EQ(report.images.size(), 2u);
  EXPECT_EQ(PackageWalkCount(), walksBefore + 1);
}

// The verdict of the one walk is the one JudgePackage gives, also for a package whose
// images go on after one that does not validate.
TEST(Package, VerdictNamesTheFirstImageThatDoesNotValidate) {
  const Bytes bytes = test::BuildPackage(
      {"kind=1,size=4096", "kind=2,size=2048,bad-check", "kind=3,size=1024,bad-check"});
  const auto package = Package::FromBytes(bytes);
  EXPECT_FALSE(package->Whole());
  EXPECT_EQ(package->Verdict().reason, PackageProblem::kImageCheckValue);
  EXPECT_EQ(package->Verdict().image, 2);
  EXPECT_EQ(package->Verdict().offset, 4096u);
  EXPECT_EQ(JudgePackage(bytes).problem, package->Verdict().problem);
  EXPECT_EQ(Filled(package->Slots()), "011100") << "the slots still take every image";
}

// "TIPA" written over an unchecked UAMC image: the walk takes it for a TIPA image (its
// slot, and every byte after it), the validation for UAMC (the transfer's target). Such an
// image would be sent as something it is not, so the package is not whole.
TEST(Package, AnImageWhoseKindsDisagreeIsRefused) {
  Bytes bytes = test::BuildPackage({"kind=1,size=4096,flag=0"});
  std::memcpy(bytes.data(), "TIPA", 4);
  const auto package = Package::FromBytes(bytes);
  ASSERT_EQ(package->Entries().size(), 1u);
  EXPECT_EQ(package->Entries()[0].kind, kKindTipa);
  EXPECT_EQ(package->Entries()[0].check.kind, kKindUamc);
  EXPECT_FALSE(package->Whole());
  EXPECT_EQ(package->Verdict().reason, PackageProblem::kKindMismatch);
  EXPECT_EQ(package->Verdict().problem,
            "image 1 at offset 0 is kind 0 by its position's magic but validates as kind 1");
}

}  // namespace
}  // namespace tbr
