#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "firmware/image_format.h"

namespace tbr {

// The eight version bytes of an image: kinds 0 to 3 hold four characters, kinds 4 and 5
// two digit characters, kind 256 a 32-bit number in host order; the rest is zero.
using VersionBytes = std::array<std::uint8_t, 8>;

// Results of CFirmFile::Load and CFirmFile::LoadSiam.
inline constexpr std::int32_t kFirmOk = 0;
inline constexpr std::int32_t kFirmNotRecognised = -5;  // also wrong header words
inline constexpr std::int32_t kFirmCheckFailed = -7;

// What validating a kind 0 to 5 image finds, without keeping a copy of it.
struct ImageExamination {
  std::int32_t result = kFirmNotRecognised;  // 0, -5 or -7
  // -1 when not recognised; a check that fails keeps the recognised kind.
  ComponentKind kind = kKindNone;
  VersionBytes version{};  // valid only when result is 0
};

// Recognises one component image, decides its kind, checks it and keeps a private copy
// together with its Crc16 and version bytes. No lock: one user at a time.
class CFirmFile {
 public:
  // The validation of Load alone: nothing is copied, `image` is only read.
  static ImageExamination Examine(std::span<const std::uint8_t> image);

  CFirmFile() = default;
  CFirmFile(const CFirmFile&) = delete;
  CFirmFile& operator=(const CFirmFile&) = delete;
  virtual ~CFirmFile() = default;

  // Validates a kind 0 to 5 image and keeps a copy: 0, -5 or -7. The check works on a
  // descrambled view of the body without writing to `image`, so the caller's bytes are
  // never changed, whatever the result.
  std::int32_t Load(const std::uint8_t* image, std::size_t size);
  std::int32_t Load(std::span<const std::uint8_t> image) {
    return Load(image.data(), image.size());
  }

  // Validates a "SIAM" image and keeps a copy of its body: 0 or -5.
  std::int32_t LoadSiam(const std::uint8_t* image, std::size_t size);
  std::int32_t LoadSiam(std::span<const std::uint8_t> image) {
    return LoadSiam(image.data(), image.size());
  }

  // -1 (none), 0 to 5, or 256. A load that fails in the check keeps the recognised kind,
  // but the object then holds no valid image: read nothing more from it.
  ComponentKind GetKind() const { return kind_; }

  // The private copy of the last image accepted; writes its size and its Crc16 to
  // whichever of the outputs is given.
  const std::uint8_t* GetData(std::uint32_t* size, std::uint16_t* checksum) const;

  void GetVersion(VersionBytes& out) const { out = version_; }

  // Hands the private copy of the last image accepted (GetData's size) to the caller,
  // which saves a second copy of the same bytes; the object then holds none.
  std::unique_ptr<std::uint8_t[]> TakeData();

 private:
  // Replaces the private copy; false (and nothing replaced) when it cannot be allocated.
  bool Keep(std::span<const std::uint8_t> bytes, std::uint16_t checksum,
            const VersionBytes& version);

  ComponentKind kind_ = kKindNone;
  std::unique_ptr<std::uint8_t[]> data_;
  std::uint32_t size_ = 0;
  std::uint16_t checksum_ = 0;
  VersionBytes version_{};
};

}  // namespace tbr
