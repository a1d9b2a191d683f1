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
  PackageVerdict v;
  const auto fail = [&v](PackageProblem reason, std::string problem) {
    v.reason = reason;
    v.problem = std::move(problem);
    return v;
  };
  if (package.empty())
    return fail(PackageProblem::kEmpty, "the file is empty");
  std::int32_t check = kFirmOk;
  int images = 0;
  const WalkEnd end = WalkPackage(package, [&](const PackageImage& image) {
    ++images;
    CFirmFile file;
    check = file.Load(package.data() + image.offset, image.length);
    if (check != kFirmOk) {
      v.image = images;
      v.kind = static_cast<std::uint32_t>(image.kind);
      v.length = image.length;
      v.offset = image.offset;
      return false;
    }
    return true;
  });
  const std::size_t left = package.size() - end.position;
  using Reason = WalkEnd::Reason;
  switch (end.reason) {
    case Reason::kEndOfPackage:
      v.whole = true;
      return v;
    case Reason::kStopped:
      return fail(check == kFirmCheckFailed ? PackageProblem::kImageCheckValue
                                            : PackageProblem::kImageInvalid,
                  "image " + std::to_string(v.image) + " (kind " + std::to_string(v.kind) + ", " +
                      std::to_string(v.length) + " bytes " + At(v.offset) +
                      ") does not validate: " + DescribeFailure(check));
    default:
      break;
  }
  v.offset = end.position;
  v.left = left;
  v.kind = static_cast<std::uint32_t>(end.kind);
  v.length = end.announced;
  switch (end.reason) {
    case Reason::kSixImages:
      return fail(PackageProblem::kTooManyImages,
                  std::to_string(left) + " bytes follow the sixth image " + At(end.position) +
                      " (a package holds at most six images)");
    case Reason::kNotRecognised:
      if (images == 0)
        return fail(PackageProblem::kNoImage, "no component image starts the file");
      return fail(PackageProblem::kTrailingData, "trailing data " + At(end.position) + " (" +
                                                     std::to_string(left) +
                                                     " bytes) is not a component image");
    case Reason::kCutShort:
      return fail(PackageProblem::kCutShort,
                  "the image " + At(end.position) + " (kind " + std::to_string(end.kind) +
                      ") is cut short: it announces " + std::to_string(end.announced) + " bytes, " +
                      std::to_string(left) + " are left");
    case Reason::kBadLength:
      return fail(PackageProblem::kBadLength,
                  "the image " + At(end.position) + " (kind " + std::to_string(end.kind) +
                      ") announces a length of " + std::to_string(end.announced) + " bytes");
    default:
      break;
  }
  return fail(PackageProblem::kNoImage, "unknown");
}

}  // namespace tbr
