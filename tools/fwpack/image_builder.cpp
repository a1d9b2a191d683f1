/*
 * Builds synthetic firmware images in memory from descriptions. BuildImage caps the size and picks
 * a builder by format; that builder checks its minimum size, fills a buffer with bytes derived
 * from the seed and then writes the format's fixed fields over them. BuildPackage appends the
 * images in list order. The content depends on the order and number of random draws, so adding,
 * dropping or moving a draw changes the bytes that existing seeds produce. A failure returns
 * nothing and leaves the reason in `error`.
 */
#include "fwpack/image_builder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace tbr::fwpack {
namespace {

// The builder keeps its own plain bit-by-bit CRC and scramble, independent of the
// library's, so that images it builds can catch mistakes in the validation code.
std::uint16_t CrcRegister(std::uint16_t r, const std::uint8_t* p, std::size_t n) {
  // The caller passes the register in and gets it back without a final complement, so a run can be
  // continued. BuildOffset64 relies on this to compute the long prefix once and then try two more
  // bytes per candidate.
  for (std::size_t i = 0; i < n; ++i) {
    r = static_cast<std::uint16_t>(r ^ (p[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      r = static_cast<std::uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : (r << 1));
    }
  }
  return r;
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {  // splitmix64
    // Unsigned overflow wraps by definition, and the constant is added before mixing, so a seed of
    // 0 works like any other.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Takes one 64-bit draw per 8 bytes, low byte first, so the result does not depend on the host's
  // byte order. A last partial piece throws away the rest of its draw: 12 bytes use two draws, and
  // the next call starts with a fresh one.
  void Fill(std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const std::uint64_t v = Next();
      const std::size_t take = std::min<std::size_t>(n, 8);
      for (std::size_t i = 0; i < take; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
      }
      p += take;
      n -= take;
    }
  }

 private:
  std::uint64_t state_;
};

// Like the other Put helpers, this does no bounds check. The size test at the top of each builder
// has to cover the highest offset written.
void PutLe16(ByteVector& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(ByteVector& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// Most significant byte first: 0x01020304 is stored as 01 02 03 04. The SIAM version number uses
// this order while its length field is little-endian.
void PutBe32(ByteVector& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
}

void PutText(ByteVector& b, std::size_t at, const char* text, std::size_t n) {
  std::memcpy(b.data() + at, text, n);
}

// Copies up to `width` bytes of `text` to `at` and zero-fills the rest of the field.
void PutField(ByteVector& b, std::size_t at, const std::string& text, std::size_t width) {
  // Text longer than the field is cut and gets no terminating zero; "1.05" in a 12-byte field is
  // followed by eight zeros.
  std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), width, 0);
  std::memcpy(b.data() + at, text.data(), std::min(width, text.size()));
}

// XORs bytes [from, to) with the key stream of the body words: word n counted from offset
// 512 takes key1 when n is even, key2 when odd.
void ApplyKeys(ByteVector& b, std::size_t from, std::size_t to, std::uint32_t key1,
               std::uint32_t key2) {
  // XOR undoes itself, so a second call over the same range restores the bytes. `from` must be at
  // least 512, or `rel` wraps around, but it may lie inside a word: offset 517 gives rel 5, so
  // word 1, key2, and its bits 8 to 15.
  for (std::size_t i = from; i < to; ++i) {
    const std::size_t rel = i - 512;
    const std::uint32_t key = (rel / 4) % 2 == 0 ? key1 : key2;
    b[i] ^= static_cast<std::uint8_t>(key >> (8 * (rel % 4)));
  }
}

// A key of zero would leave its words unscrambled, so draws are repeated until the low 32 bits are
// not all zero.
std::uint32_t NonZeroKey(Random& random) {
  std::uint32_t k = 0;
  while (k == 0) {
    k = static_cast<std::uint32_t>(random.Next());
  }
  return k;
}

std::optional<ByteVector> BuildOffset64(const ImageDescription& description, const char* magic,
                                        std::string& error) {
  const std::size_t size = description.size;
  // 512 bytes before the body plus the 32-byte trailer; at exactly 544 the body is empty. The
  // subtractions below rely on this test.
  if (size < 544) {
    error = "an image with its magic at offset 64 needs at least 544 bytes";
    return std::nullopt;
  }
  ByteVector b(size);
  Random random(description.seed);
  random.Fill(b.data(), size - 32);  // vector table, free header bytes, plain body
  std::fill(b.begin() + static_cast<std::ptrdiff_t>(size - 32), b.end(), 0);
  PutText(b, 64, magic, 4);
  PutField(b, 68, description.version.value_or("1.05"), 12);
  PutLe32(b, 96, description.lengthField.value_or(static_cast<std::uint32_t>(size)));
  // The argument of value_or is evaluated even when the description gives a key, so the draw takes
  // place either way. A derived key2 therefore stays the same for a seed whether or not key1 is
  // given.
  const std::uint32_t key1 = description.key1.value_or(NonZeroKey(random));
  const std::uint32_t key2 = description.key2.value_or(NonZeroKey(random));
  PutLe32(b, 256, description.headerWordA);
  PutLe32(b, 260, key1);
  PutLe32(b, 264, key2);
  PutLe32(b, 268, description.headerWordB);
  PutLe16(b, size - 32, description.trailerFlag);
  // With flag 0 the key words are still in the header but are not applied, the rest of the trailer
  // stays zero, and badCheck has no effect.
  if (description.trailerFlag == 0) {
    return b;  // plain body, no check value
  }

  // Work on the descrambled image: the trailer bytes that the last body word covers hold
  // their stored value XOR the key there.
  const std::size_t scrambledEnd = 512 + (size - 544 + 3) / 4 * 4;
  // The body length is rounded up to whole words. For size 601 the body has 57 bytes, scrambledEnd
  // is 572 and the trailer starts at 569, so both flag bytes and the first check byte are covered.
  // For size 600 both offsets are 568 and this call does nothing.
  ApplyKeys(b, size - 32, scrambledEnd, key1, key2);
  // Covers everything before the check bytes, including the flag as it reads after descrambling,
  // which is why the keys are applied to the trailer first.
  const std::uint16_t before = CrcRegister(0xFFFF, b.data(), size - 30);
  // The register must end at 0xFFFF (a complemented result of zero); exactly one pair of
  // check bytes does that.
  std::uint16_t check = 0;
  // At most 65536 candidates of two bytes each, continuing from the saved register instead of
  // running over the image again. The high byte comes first, as in the stored pair.
  for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
    const std::uint8_t pair[2] = {static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
    if (CrcRegister(before, pair, 2) == 0xFFFF) {
      check = static_cast<std::uint16_t>(c);
      break;
    }
  }
  // Since only one pair solves the check, flipping any bit of it is enough to make the check fail.
  if (description.badCheck) {
    check ^= 0x0001;
  }
  // Written in descrambled form, so this must come before the final ApplyKeys, which may also
  // cover the first of these two bytes.
  b[size - 30] = static_cast<std::uint8_t>(check >> 8);
  b[size - 29] = static_cast<std::uint8_t>(check);
  ApplyKeys(b, 512, scrambledEnd, key1, key2);  // scramble the body (and restore the trailer)
  return b;
}

std::optional<ByteVector> BuildTipa(const ImageDescription& description, std::string& error) {
  constexpr std::size_t kMarker = 32;
  constexpr std::size_t kMark = kMarker + 4;
  // The last fixed byte is at kMark + 80 = 116, so the smallest image has 117 bytes.
  if (description.size < kMark + 81) {
    error = "a TIPA image needs at least " + std::to_string(kMark + 81) + " bytes";
    return std::nullopt;
  }
  ByteVector b(description.size);
  Random(description.seed).Fill(b.data(), b.size());
  PutText(b, 0, "TIPA", 4);
  // No 01 byte before the marker, so the marker placed here is the first one.
  std::replace(b.begin(), b.begin() + kMarker, std::uint8_t{0x01}, std::uint8_t{0x02});
  const std::uint8_t marker[4] = {0x01, 0x4B, 0x52, 0x54};
  const std::uint8_t mark[4] = {0x00, 0x40, 0x00, 0xC0};
  std::memcpy(b.data() + kMarker, marker, 4);
  std::memcpy(b.data() + kMark, mark, 4);
  PutText(b, kMark + 72, "MON1", 4);
  PutField(b, kMark + 76, description.version.value_or("1.05"), 4);
  b[kMark + 80] = 0x32;
  return b;
}

std::optional<ByteVector> BuildAgpf(const ImageDescription& description, std::uint8_t subtype,
                                    std::string& error) {
  if (description.size < 12) {
    error = "an AGPF image needs at least 12 bytes";
    return std::nullopt;
  }
  const std::string text = description.version.value_or("05");
  // Checking for exactly two hex digits first means std::stoul below cannot throw and the result
  // fits a byte: "12" becomes 0x12. The cast to unsigned char is needed because isxdigit is
  // undefined for negative char values.
  if (text.size() != 2 || !std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
      })) {
    error = "an AGPF version is two hex digits, e.g. version=12";
    return std::nullopt;
  }
  const auto version = static_cast<std::uint8_t>(std::stoul(text, nullptr, 16));
  ByteVector b(description.size);
  Random(description.seed).Fill(b.data(), b.size());
  PutText(b, 0, "AGPF", 4);
  b[4] = version;
  // The caller's `subtype` is the default for the kind; the description can override it. Bytes 5
  // and 6 are not written and keep their seeded content.
  b[7] = description.subtype.value_or(subtype);
  PutLe32(b, 8,
          description.lengthField.value_or(static_cast<std::uint32_t>(description.size - 12)));
  return b;
}

std::optional<ByteVector> BuildSiam(const ImageDescription& description, std::string& error) {
  if (description.size < 24) {
    error = "a SIAM image needs at least 24 bytes";
    return std::nullopt;
  }
  std::uint32_t number = 0;
  try {
    // Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8.
    const unsigned long long n = std::stoull(description.version.value_or("0"), nullptr, 0);
    // Where unsigned long long is wider than 32 bits, a large number parses without error.
    // Throwing here sends it through the same handler as text that is not a number.
    if (n > 0xFFFFFFFFu) {
      throw std::out_of_range("version");
    }
    number = static_cast<std::uint32_t>(n);
  } catch (const std::exception&) {
    error = "a SIAM version is a number, e.g. version=0x01020304";
    return std::nullopt;
  }
  ByteVector b(description.size);
  Random(description.seed).Fill(b.data(), b.size());
  PutText(b, 0, "SIAM", 4);
  PutBe32(b, 4, number);
  PutText(b, 16, "2000", 4);
  PutLe32(b, 20,
          description.lengthField.value_or(static_cast<std::uint32_t>(description.size - 24)));
  return b;
}

}  // namespace

std::optional<ByteVector> BuildImage(const ImageDescription& description, std::string& error) {
  // Keeps the casts of the size to a 32-bit length field in the builders from losing bits.
  if (description.size > 0xFFFFFFFFu) {
    error = "an image is at most 4 GiB";
    return std::nullopt;
  }
  switch (description.format) {
    case ImageFormat::kTipa:
      return BuildTipa(description, error);
    case ImageFormat::kUamc:
      return BuildOffset64(description, "UAMC", error);
    case ImageFormat::kFwup:
      return BuildOffset64(description, "FWUP", error);
    case ImageFormat::kFqi:
      // The trailing space is part of the magic, since four bytes are copied.
      return BuildOffset64(description, "FQI ", error);
    case ImageFormat::kAgpf4:
      return BuildAgpf(description, 2, error);
    case ImageFormat::kAgpf5:
      return BuildAgpf(description, 3, error);
    case ImageFormat::kSiam:
      return BuildSiam(description, error);
    case ImageFormat::kRaw: {
      ByteVector b(description.size);
      Random(description.seed).Fill(b.data(), b.size());
      return b;
    }
  }
  // Reached only for a value outside the enumerators, because every case above returns.
  error = "unknown image format";
  return std::nullopt;
}

// The first image that fails discards the whole package, with `error` as BuildImage set it. No
// padding or separator goes between images, and an empty list gives an empty package rather than a
// failure.
std::optional<ByteVector> BuildPackage(std::span<const ImageDescription> descriptions,
                                       std::string& error) {
  ByteVector package;
  for (const ImageDescription& description : descriptions) {
    std::optional<ByteVector> image = BuildImage(description, error);
    if (!image) {
      return std::nullopt;
    }
    package.insert(package.end(), image->begin(), image->end());
  }
  return package;
}

}  // namespace tbr::fwpack
