#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tbr {

// Whether a file is a whole package in the sense an update uses it: at least one image,
// every image validates, and the images cover every byte (nothing cut short, no trailing
// bytes, at most six images). The updater refuses a package that is not whole, and the
// package reports print the same verdict, so the two never disagree.
struct PackageVerdict {
  bool whole = false;
  std::string problem;  // what is wrong, for people; empty when whole
};

PackageVerdict JudgePackage(std::span<const std::uint8_t> package);

}  // namespace tbr
