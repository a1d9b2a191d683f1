#include "firmware/package_report.h"

#include <cstdio>

#include "common/json_string.h"
#include "firmware/image_bytes.h"
#include "firmware/package.h"
#include "firmware/package_verdict.h"

namespace tbr {
namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// Printable text for a terminal: UTF-8, with control characters as '.'.
template <typename CharRange>
std::string Printable(const CharRange& text) {
  std::string json = JsonString(text);  // UTF-8 with escapes
  std::string out;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    if (json[i] == '\\') {
      out += '.';
      i += json[i + 1] == 'u' ? 5 : 1;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace

std::string DescribeLoadResult(std::int32_t result) {
  switch (result) {
    case kFirmOk:
      return "valid";
    case kFirmNotRecognised:
      return "not recognised, too large, too short or wrong header words";
    case kFirmCheckFailed:
      return "the check value does not hold";
    default:
      return "unknown result";
  }
}

PackageReport InspectPackage(std::span<const std::uint8_t> package) {
  return InspectPackage(*Package::FromBorrowed(package));
}

PackageReport InspectPackage(const Package& package) {
  PackageReport report;
  const std::span<const std::uint8_t> bytes = package.Bytes();
  report.size = bytes.size();
  report.result = package.SplitResult();
  report.whole = package.Whole();
  report.problem = package.Verdict().problem;
  for (const PackageEntry& found : package.Entries()) {
    ImageReport entry;
    entry.offset = found.offset;
    entry.size = found.length;
    entry.kind = found.kind;
    const std::size_t magicAt =
        (found.kind == kKindTipa || found.kind == kKindAgpf2 || found.kind == kKindAgpf3)
            ? 0
            : kOffset64Magic;
    entry.magic.assign(reinterpret_cast<const char*>(bytes.data() + found.offset + magicAt), 4);
    entry.check = found.check.result;
    if (entry.check == kFirmOk)
      entry.version = found.version;
    report.images.push_back(std::move(entry));
  }
  return report;
}

std::string PackageJson(const PackageReport& report) {
  std::string out = "{\"size\": " + std::to_string(report.size) +
                    ", \"result\": " + std::to_string(report.result) + ", \"images\": [";
  for (std::size_t i = 0; i < report.images.size(); ++i) {
    const ImageReport& image = report.images[i];
    out += i == 0 ? "" : ", ";
    out += "{\"offset\": " + std::to_string(image.offset) +
           ", \"size\": " + std::to_string(image.size) +
           ", \"magic\": " + JsonString(Latin1ToUtf8(image.magic)) +
           ", \"kind\": " + std::to_string(image.kind) +
           ", \"version\": " + (image.version ? JsonString(*image.version) : "null") +
           ", \"check\": " + std::to_string(image.check) + "}";
  }
  out += "], \"whole\": ";
  out += report.whole ? "true" : "false";
  out += ", \"problem\": " + (report.whole ? std::string("null") : JsonString(report.problem));
  return out + "}\n";
}

std::string PackageText(const PackageReport& report, const std::string& name) {
  std::string out = name + ": " + std::to_string(report.size) + " bytes, " +
                    std::to_string(report.images.size()) + " image(s), result " +
                    std::to_string(report.result) + "\n";
  out += report.whole ? "whole: yes, an update accepts it\n"
                      : "whole: no, an update refuses it: " + report.problem + "\n";
  if (report.images.empty()) {
    return out;
  }
  out += "  offset      size  magic  kind  version  check\n";
  for (const ImageReport& image : report.images) {
    char line[160];
    std::snprintf(line, sizeof line, "%8zu  %8zu  %-5s  %4d  %-7s  %5d (%s)\n", image.offset,
                  image.size, Printable(Latin1ToUtf8(image.magic)).c_str(), image.kind,
                  image.version ? Printable(*image.version).c_str() : "-", image.check,
                  DescribeLoadResult(image.check).c_str());
    out += line;
  }
  return out;
}

ImageCheck CheckImage(std::span<const std::uint8_t> image) {
  CFirmFile file;
  ImageCheck check;
  check.result = MatchesAt(image, 0, kMagicSiam) ? file.LoadSiam(image) : file.Load(image);
  check.kind = file.GetKind();
  file.GetVersion(check.version);
  file.GetData(nullptr, &check.checksum);
  return check;
}

std::string CheckJson(const ImageCheck& check) {
  return "{\"result\": " + std::to_string(check.result) +
         ", \"kind\": " + std::to_string(check.kind) + ", \"version\": \"" + Hex(check.version) +
         "\", \"checksum\": " + std::to_string(check.checksum) + "}\n";
}

std::string CheckText(const ImageCheck& check, const std::string& name) {
  char line[256];
  std::snprintf(line, sizeof line,
                "%s: result %d (%s), kind %d, version bytes %s, checksum 0x%04X\n", name.c_str(),
                check.result, DescribeLoadResult(check.result).c_str(), check.kind,
                Hex(check.version).c_str(), check.checksum);
  return line;
}

}  // namespace tbr
