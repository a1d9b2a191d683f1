#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "firmware/firm_file.h"
#include "firmware/image_format.h"

namespace tbr {

// One component of the package: a copy of the image of its kind (or none), the copy's
// size and the version text the package offers for that component.
struct ComponentSlot {
  std::unique_ptr<std::uint8_t[]> image;
  std::uint32_t size = 0;
  std::wstring packageVersion;

  bool Filled() const { return image != nullptr; }
  std::span<const std::uint8_t> Image() const { return {image.get(), size}; }
  // Releases the image; the version text stays (it is the caller's to clear).
  void ReleaseImage() {
    image.reset();
    size = 0;
  }
};

// One slot per ComponentKind 0 to 5, indexed by kind.
using ComponentSlots = std::array<ComponentSlot, kComponentKindCount>;

// Where the walk finds one image in a package.
struct PackageImage {
  ComponentKind kind;
  std::size_t offset;
  std::size_t length;
};

// Walks a package: images back to back, each one's kind and length taken from its own
// header, at most six. Calls `visit` for each image found, in order; `visit` returns false
// to stop. The walk ends at the first position where no image is recognised, where the
// header fields it needs do not fit into the remaining bytes, or where an image's length is
// 0 or larger than the remaining bytes; it never reads outside `package`.
// Why a walk ended, and where: the offset after the last image visited (or of the one
// `visit` refused).
struct WalkEnd {
  enum class Reason {
    kEndOfPackage,   // every byte belongs to an image
    kStopped,        // `visit` returned false
    kSixImages,      // six images walked and bytes are left
    kNotRecognised,  // no image starts at `position` (or its header does not fit)
    kCutShort,       // an image starts there, but announces more bytes than are left
    kBadLength,      // an image starts there, but announces 0 bytes or more than 4 GiB
  };
  Reason reason = Reason::kEndOfPackage;
  std::size_t position = 0;
  ComponentKind kind = kKindNone;  // kCutShort, kBadLength: the image's kind
  std::uint64_t announced = 0;     // kCutShort, kBadLength: the length it announces
};
WalkEnd WalkPackage(std::span<const std::uint8_t> package,
                    const std::function<bool(const PackageImage&)>& visit);

// The version text the package shows for an image's version bytes: the first four
// characters (a zero byte ends it earlier), leading "0" characters removed as long as a
// digit follows, each byte taken as one ISO-8859-1 character.
std::wstring PackageVersionText(const VersionBytes& version);

// Copies each image of the package into the slot of its kind (a later image of the same
// kind takes the slot over) and sets the slot's version text when the image validates.
// Empties no slot beforehand. Returns 1 when afterwards at least one slot is filled,
// otherwise 0; also 0 at once when a copy cannot be allocated.
std::int32_t SplitPackage(std::span<const std::uint8_t> package, ComponentSlots& slots);
inline std::int32_t SplitPackage(const std::uint8_t* package, std::size_t length,
                                 ComponentSlots& slots) {
  return SplitPackage(std::span<const std::uint8_t>(package, package ? length : 0), slots);
}

}  // namespace tbr
