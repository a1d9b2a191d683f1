#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "firmware/firm_file.h"

// Reports on packages and images, as the package tool and the command-line updater print
// them.
namespace tbr {

// One image as the package walk finds it.
struct ImageReport {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::string magic;  // the four bytes the walk recognised it by
  ComponentKind kind = kKindNone;
  std::int32_t check = 0;               // CFirmFile::Load of the image
  std::optional<std::wstring> version;  // the package version text when it validated
};

struct PackageReport {
  std::size_t size = 0;
  std::int32_t result = 0;  // SplitPackage's result
  std::vector<ImageReport> images;
  bool whole = false;   // JudgePackage: what an update accepts
  std::string problem;  // why it is not whole
};

class Package;

PackageReport InspectPackage(std::span<const std::uint8_t> package);
PackageReport InspectPackage(const Package& package);
std::string PackageJson(const PackageReport& report);
std::string PackageText(const PackageReport& report, const std::string& name);

// One image checked on its own: CFirmFile::LoadSiam for a "SIAM" image, else Load.
struct ImageCheck {
  std::int32_t result = 0;
  ComponentKind kind = kKindNone;
  VersionBytes version{};
  std::uint16_t checksum = 0;
};

ImageCheck CheckImage(std::span<const std::uint8_t> image);
std::string CheckJson(const ImageCheck& check);
std::string CheckText(const ImageCheck& check, const std::string& name);

// "the check value does not hold" and the like, for messages.
std::string DescribeLoadResult(std::int32_t result);

}  // namespace tbr
