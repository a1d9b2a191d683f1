#include "firmware/package_verdict.h"

#include "firmware/firm_file.h"
#include "firmware/package.h"

namespace tbr {
namespace {

std::string At(std::size_t offset) {
  return "at offset " + std::to_string(offset);
}

std::string DescribeFailure(std::int32_t result) {
  return result == kFirmCheckFailed ? "its check value does not hold"
                                    : "it is not recognised, too large, too short or its "
                                      "header words are wrong";
}

}  // namespace

PackageVerdict JudgePackage(std::span<const std::uint8_t> package) {
  if (package.empty())
    return {false, "the file is empty"};
  std::string invalid;
  int images = 0;
  const WalkEnd end = WalkPackage(package, [&](const PackageImage& image) {
    ++images;
    CFirmFile file;
    const std::int32_t check = file.Load(package.data() + image.offset, image.length);
    if (check != kFirmOk) {
      invalid = "image " + std::to_string(images) + " (kind " + std::to_string(image.kind) + ", " +
                std::to_string(image.length) + " bytes " + At(image.offset) +
                ") does not validate: " + DescribeFailure(check);
      return false;
    }
    return true;
  });
  const std::size_t left = package.size() - end.position;
  using Reason = WalkEnd::Reason;
  switch (end.reason) {
    case Reason::kEndOfPackage:
      return {true, {}};
    case Reason::kStopped:
      return {false, invalid};
    case Reason::kSixImages:
      return {false, std::to_string(left) + " bytes follow the sixth image " + At(end.position) +
                         " (a package holds at most six images)"};
    case Reason::kNotRecognised:
      if (images == 0)
        return {false, "no component image starts the file"};
      return {false, "trailing data " + At(end.position) + " (" + std::to_string(left) +
                         " bytes) is not a component image"};
    case Reason::kCutShort:
      return {false, "the image " + At(end.position) + " (kind " + std::to_string(end.kind) +
                         ") is cut short: it announces " + std::to_string(end.announced) +
                         " bytes, " + std::to_string(left) + " are left"};
    case Reason::kBadLength:
      return {false, "the image " + At(end.position) + " (kind " + std::to_string(end.kind) +
                         ") announces a length of " + std::to_string(end.announced) + " bytes"};
  }
  return {false, "unknown"};
}

}  // namespace tbr
