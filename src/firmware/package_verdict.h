#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tbr {

// Whether a file is a whole package in the sense an update uses it: at least one image,
// every image validates, and the images cover every byte (nothing cut short, no trailing
// bytes, at most six images). The updater refuses a package that is not whole, and the
// package reports print the same verdict, so the two never disagree.
// What is wrong with a package that is not whole; each program words it in its language
// from the values of the verdict.
enum class PackageProblem {
  kNone,
  kEmpty,            // the file is empty
  kImageInvalid,     // image `image` (`kind`, `length` bytes at `offset`) does not validate
  kImageCheckValue,  // the same, because its check value does not hold
  kTooManyImages,    // `left` bytes follow the sixth image, at `offset`
  kNoImage,          // no component image starts the file
  kTrailingData,     // `left` bytes at `offset` are not a component image
  kCutShort,         // the image at `offset` (`kind`) announces `length` bytes, `left` are left
  kBadLength,        // the image at `offset` (`kind`) announces a length of `length` bytes
  // image `image` at `offset` is `kind` by the walk but validates as `foundKind`: it would
  // be sent as something it is not
  kKindMismatch,
};

struct PackageVerdict {
  bool whole = false;
  PackageProblem reason = PackageProblem::kNone;
  int image = 0;  // from 1
  std::uint32_t kind = 0;
  std::uint32_t foundKind = 0;  // kKindMismatch: the kind CFirmFile finds
  std::size_t offset = 0;
  std::uint64_t length = 0;
  std::size_t left = 0;
  std::string problem;  // what is wrong, in English (the package tool, JSON); empty when whole
};

PackageVerdict JudgePackage(std::span<const std::uint8_t> package);

}  // namespace tbr
