#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "firmware/firm_file.h"
#include "firmware/image_format.h"
#include "firmware/package_verdict.h"

namespace tbr {

// One component of the package: the image of its kind (or none), its size and the version
// text the package offers for that component. The image points into the package's bytes
// and shares their ownership, so a slot stays valid as long as it is held and no image is
// copied.
struct ComponentSlot {
  std::shared_ptr<const std::uint8_t> image;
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

// How many walks of a package this process has made (WalkPackage calls), for tests that
// hold a load to one walk.
std::uint64_t PackageWalkCount();

// One image of a package as the one walk found it.
struct PackageEntry {
  ComponentKind kind = kKindNone;  // by the walk
  std::size_t offset = 0;
  std::size_t length = 0;
  ImageExamination check;  // CFirmFile's validation of the image
  std::wstring version;    // the package version text; empty when it does not validate
};

// A firmware package parsed once: its bytes held once and shared, its images, slots and
// verdict all decided in one walk. Immutable, so it can be shared between the window, the
// update thread and the history without copies.
class Package {
 public:
  // The bytes are the package's from now on.
  static std::shared_ptr<const Package> FromBytes(std::vector<std::uint8_t> bytes);
  // Bytes the caller keeps alive as long as the package is used (the built-in resource,
  // which lives as long as the program): not copied.
  static std::shared_ptr<const Package> FromBorrowed(std::span<const std::uint8_t> bytes);

  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  const std::vector<PackageEntry>& Entries() const { return entries_; }
  // Whole or not, and why (see JudgePackage).
  const PackageVerdict& Verdict() const { return verdict_; }
  bool Whole() const { return verdict_.whole; }
  // The slot of each kind as SplitPackage fills empty slots from this package.
  const ComponentSlots& Slots() const { return slots_; }
  const ComponentSlot& Slot(int kind) const;
  // SplitPackage's result: 1 when at least one slot is filled, else 0.
  std::int32_t SplitResult() const;

 private:
  Package(std::shared_ptr<const std::vector<std::uint8_t>> owner,
          std::span<const std::uint8_t> bytes);
  void Walk();

  std::shared_ptr<const std::vector<std::uint8_t>> owner_;  // null for static bytes
  std::span<const std::uint8_t> bytes_;
  std::vector<PackageEntry> entries_;
  PackageVerdict verdict_;
  ComponentSlots slots_;
};

// Puts each image of the package into the slot of its kind (a later image of the same
// kind takes the slot over) and sets the slot's version text when the image validates.
// Empties no slot beforehand. Returns 1 when afterwards at least one slot is filled,
// otherwise 0; also 0 at once when the package's bytes cannot be allocated. The slots
// share one copy of the package.
std::int32_t SplitPackage(std::span<const std::uint8_t> package, ComponentSlots& into);
inline std::int32_t SplitPackage(const std::uint8_t* package, std::size_t length,
                                 ComponentSlots& into) {
  return SplitPackage(std::span<const std::uint8_t>(package, package ? length : 0), into);
}

}  // namespace tbr
