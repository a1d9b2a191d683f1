#include "firmware/firm_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "firmware/crc16.h"

namespace tbr {
namespace {

using Bytes = std::span<const std::uint8_t>;

struct Recognised {
  ComponentKind kind;
  VersionBytes version;
};

// Kind 0: "TIPA", then the first 01 "KRT" marker, then within eight positions from it the
// header mark, and at fixed distances from that mark "MON1", the version and the tag 0x32.
std::optional<Recognised> RecogniseTipa(Bytes image) {
  if (!MatchesAt(image, 0, kMagicTipa) || image.size() > kLimitTipa) {
    return std::nullopt;
  }
  const auto marker =
      std::search(image.begin(), image.end(), kTipaMarker.begin(), kTipaMarker.end());
  if (marker == image.end()) {
    return std::nullopt;
  }
  const std::size_t p = static_cast<std::size_t>(marker - image.begin());
  for (std::size_t h = p; h < p + kTipaMarkWindow; ++h) {
    if (!MatchesAt(image, h, kTipaHeaderMark)) {
      continue;
    }
    // Only the first header mark counts.
    if (!MatchesAt(image, h + kTipaMon1Offset, kMagicMon1) ||
        ReadU8(image, h + kTipaTagOffset) != kTipaTag) {
      return std::nullopt;
    }
    Recognised r{kKindTipa, {}};
    std::memcpy(r.version.data(), image.data() + h + kTipaVersionOffset, 4);
    return r;
  }
  return std::nullopt;
}

// Kinds 4 and 5: "AGPF" with subtype 2 or 3; the version byte's nibbles become two digits.
std::optional<Recognised> RecogniseAgpf(Bytes image) {
  if (!MatchesAt(image, 0, kMagicAgpf) || image.size() > kLimitAgpf ||
      image.size() < kAgpfHeaderLength) {
    return std::nullopt;
  }
  const std::uint8_t subtype = image[kAgpfSubtypeOffset];
  if (subtype != kAgpfSubtype4 && subtype != kAgpfSubtype5) {
    return std::nullopt;
  }
  const std::uint8_t version = image[kAgpfVersionOffset];
  Recognised r{subtype == kAgpfSubtype4 ? kKindAgpf2 : kKindAgpf3, {}};
  r.version[0] = static_cast<std::uint8_t>('0' + (version >> 4));
  r.version[1] = static_cast<std::uint8_t>('0' + (version & 0x0F));
  return r;
}

// Kinds 1 to 3: the magic at offset 64. An image too small to hold the header and the
// trailer apart is not one of them.
std::optional<Recognised> RecogniseOffset64(Bytes image) {
  if (image.size() < kMinOffset64Image) {
    return std::nullopt;
  }
  ComponentKind kind = kKindNone;
  if (MatchesAt(image, kOffset64Magic, kMagicUamc) && image.size() <= kLimitUamc) {
    kind = kKindUamc;
  } else if (MatchesAt(image, kOffset64Magic, kMagicFwup) && image.size() <= kLimitFwup) {
    kind = kKindFwup;
  } else if (MatchesAt(image, kOffset64Magic, kMagicFqi) && image.size() <= kLimitFqi) {
    kind = kKindFqi;
  } else {
    return std::nullopt;
  }
  Recognised r{kind, {}};
  std::memcpy(r.version.data(), image.data() + kOffset64Version, 4);
  return r;
}

// The Crc16 over the first size - 28 bytes of the image with its body descrambled. The body
// words (from offset 512, as many as cover size - 544 bytes) are XORed with the first key
// word for even word numbers and the second for odd ones; the last word may reach up to
// three bytes into the trailer. The descrambled view is built chunk by chunk in a local
// buffer so the caller's image is never written.
std::uint16_t DescrambledCheck(Bytes image) {
  const std::size_t bodyLength = image.size() - kMinOffset64Image;
  const std::size_t scrambledEnd = kOffsetBody + (bodyLength + 3) / 4 * 4;
  const std::size_t checkedEnd = image.size() - kUncheckedTail;

  const std::uint32_t key1 = *ReadLe32(image, kOffsetKey1);
  const std::uint32_t key2 = *ReadLe32(image, kOffsetKey2);
  std::array<std::uint8_t, 8> keyBytes{};
  for (int i = 0; i < 4; ++i) {
    keyBytes[i] = static_cast<std::uint8_t>(key1 >> (8 * i));
    keyBytes[4 + i] = static_cast<std::uint8_t>(key2 >> (8 * i));
  }
  // The two key words as they lie in memory, for descrambling eight bytes at a time.
  std::uint64_t keyPair = 0;
  std::memcpy(&keyPair, keyBytes.data(), sizeof keyPair);

  std::uint16_t crc = Crc16(image.data(), kOffsetBody);
  // A multiple of 8, so that every chunk starts with an even word.
  std::array<std::uint8_t, 4096> chunk;
  for (std::size_t pos = kOffsetBody; pos < scrambledEnd;) {
    const std::size_t n = std::min(chunk.size(), scrambledEnd - pos);
    const std::uint8_t* from = image.data() + pos;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, from + i, sizeof eight);
      eight ^= keyPair;
      std::memcpy(chunk.data() + i, &eight, sizeof eight);
    }
    for (; i < n; ++i) {
      chunk[i] = from[i] ^ keyBytes[i % 8];
    }
    crc = Crc16(chunk.data(), n, crc);
    pos += n;
  }
  return Crc16(image.data() + scrambledEnd, checkedEnd - scrambledEnd, crc);
}

}  // namespace

ImageExamination CFirmFile::Examine(std::span<const std::uint8_t> image) {
  ImageExamination found;
  if (image.data() == nullptr) {
    return found;
  }
  std::optional<Recognised> r = RecogniseTipa(image);
  if (!r) {
    r = RecogniseAgpf(image);
  }
  if (!r) {
    r = RecogniseOffset64(image);
  }
  if (!r) {
    return found;
  }
  found.kind = r->kind;

  if (found.kind == kKindUamc || found.kind == kKindFwup || found.kind == kKindFqi) {
    const std::uint16_t flag = *ReadLe16(image, image.size() - kTrailerLength);
    if (flag != 0) {
      if (ReadLe32(image, kOffsetHeaderWordA) != kHeaderWordA ||
          ReadLe32(image, kOffsetHeaderWordB) != kHeaderWordB) {
        return found;
      }
      if (DescrambledCheck(image) != 0) {
        found.result = kFirmCheckFailed;
        return found;
      }
    }
  }
  found.result = kFirmOk;
  found.version = r->version;
  return found;
}

std::int32_t CFirmFile::Load(const std::uint8_t* data, std::size_t size) {
  const Bytes image(data, data != nullptr ? size : 0);
  const ImageExamination found = Examine(image);
  kind_ = found.kind;
  if (found.result != kFirmOk) {
    return found.result;
  }
  if (!Keep(image, Crc16(image), found.version)) {
    kind_ = kKindNone;
    return kFirmNotRecognised;
  }
  return kFirmOk;
}

std::int32_t CFirmFile::LoadSiam(const std::uint8_t* data, std::size_t size) {
  kind_ = kKindNone;
  if (data == nullptr) {
    return kFirmNotRecognised;
  }
  const Bytes image(data, size);
  const std::optional<std::uint32_t> bodyLength = ReadLe32(image, kSiamLengthOffset);
  if (!MatchesAt(image, 0, kMagicSiam) || !MatchesAt(image, kSiam2000Offset, kMagicSiam2000) ||
      !bodyLength || *bodyLength > kLimitSiamBody ||
      std::size_t{*bodyLength} + kSiamHeaderLength != size) {
    return kFirmNotRecognised;
  }
  kind_ = kKindSiam;
  const std::uint32_t number = *ReadBe32(image, kSiamNumberOffset);
  VersionBytes version{};
  std::memcpy(version.data(), &number, sizeof number);
  const Bytes body = image.subspan(kSiamHeaderLength);
  if (!Keep(body, Crc16(body), version)) {
    kind_ = kKindNone;
    return kFirmNotRecognised;
  }
  return kFirmOk;
}

const std::uint8_t* CFirmFile::GetData(std::uint32_t* size, std::uint16_t* checksum) const {
  if (size != nullptr) {
    *size = size_;
  }
  if (checksum != nullptr) {
    *checksum = checksum_;
  }
  return data_.get();
}

std::unique_ptr<std::uint8_t[]> CFirmFile::TakeData() {
  size_ = 0;
  checksum_ = 0;
  return std::move(data_);
}

bool CFirmFile::Keep(std::span<const std::uint8_t> bytes, std::uint16_t checksum,
                     const VersionBytes& version) {
  std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[bytes.size()]);
  if (copy == nullptr) {
    return false;
  }
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  data_ = std::move(copy);
  size_ = static_cast<std::uint32_t>(bytes.size());
  checksum_ = checksum;
  version_ = version;
  return true;
}

}  // namespace tbr
