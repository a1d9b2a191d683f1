/*
 * Turns a parsed package, or one image checked on its own, into a plain report struct, and prints
 * that struct as one JSON line or as text for a terminal. InspectPackage checks nothing itself: it
 * copies what the Package decided during its walk. CheckImage, by contrast, runs CFirmFile on the
 * bytes. The reports own their strings, so the printing functions need neither the package nor its
 * bytes.
 */
#include "firmware/package_report.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "common/json_line.h"
#include "common/utf8.h"
#include "firmware/image_bytes.h"
#include "firmware/package.h"
#include "firmware/package_verdict.h"

namespace tbr {
namespace {

using Json = nlohmann::ordered_json;

// Two lowercase digits per byte, high half first, without separators: the bytes 0x0A 0xF3 give
// "0af3".
std::string Hex(std::span<const std::uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// Printable text for a terminal: UTF-8, with control characters, DEL, quotation marks
// and backslashes as '.'.
std::string Printable(std::string_view utf8) {
  std::string out(utf8);
  for (char& c : out) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
    // control characters; the cast keeps them intact.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\')
      c = '.';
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
    // PackageText and CheckText print the number beside this text, so an unknown result can still
    // be told apart.
    default:
      return "unknown result";
  }
}

PackageReport InspectPackage(std::span<const std::uint8_t> package) {
  // The temporary Package lives until the call returns, which is long enough because the report
  // keeps no reference into it.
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
    // Three kinds carry their magic at the very start of the image, the others at kOffset64Magic.
    // The offset counts from the image, so found.offset is added below.
    const std::size_t magicAt =
        (found.kind == kKindTipa || found.kind == kKindAgpf2 || found.kind == kKindAgpf3)
            ? 0
            : kOffset64Magic;
    entry.magic.assign(reinterpret_cast<const char*>(bytes.data() + found.offset + magicAt), 4);
    entry.check = found.check.result;
    // Left unset for an image that does not validate, which PackageJson prints as null and
    // PackageText as "-".
    if (entry.check == kFirmOk)
      entry.version = found.version;
    report.images.push_back(std::move(entry));
  }
  return report;
}

std::string PackageJson(const PackageReport& report) {
  Json images = Json::array();
  for (const ImageReport& image : report.images) {
    // The magic is raw bytes, so it is converted from Latin-1 to give valid UTF-8 for any byte
    // value.
    images.push_back({{"offset", image.offset},
                      {"size", image.size},
                      {"magic", Latin1ToUtf8(image.magic)},
                      {"kind", image.kind},
                      {"version", image.version ? Json(ToUtf8(*image.version)) : Json()},
                      {"check", image.check}});
  }
  const Json package = {{"size", report.size},
                        {"result", report.result},
                        {"images", std::move(images)},
                        {"whole", report.whole},
                        {"problem", report.whole ? Json() : Json(report.problem)}};
  return DumpJsonLine(package) + "\n";
}

std::string PackageText(const PackageReport& report, const std::string& name) {
  std::string out = name + ": " + std::to_string(report.size) + " bytes, " +
                    std::to_string(report.images.size()) + " image(s), result " +
                    std::to_string(report.result) + "\n";
  out += report.whole ? "whole: yes, an update accepts it\n"
                      : "whole: no, an update refuses it: " + report.problem + "\n";
  // Without images the two summary lines are the whole text, and no table heading is printed.
  if (report.images.empty()) {
    return out;
  }
  out += "  offset      size  magic  kind  version  check\n";
  for (const ImageReport& image : report.images) {
    char line[160];
    // Magic and version come from the file, so both go through Printable before they reach the
    // terminal. The temporary strings behind c_str() last until snprintf returns.
    std::snprintf(line, sizeof line, "%8zu  %8zu  %-5s  %4d  %-7s  %5d (%s)\n", image.offset,
                  image.size, Printable(Latin1ToUtf8(image.magic)).c_str(), image.kind,
                  image.version ? Printable(ToUtf8(*image.version)).c_str() : "-", image.check,
                  DescribeLoadResult(image.check).c_str());
    out += line;
  }
  return out;
}

ImageCheck CheckImage(std::span<const std::uint8_t> image) {
  CFirmFile file;
  ImageCheck check;
  check.result = MatchesAt(image, 0, kMagicSiam) ? file.LoadSiam(image) : file.Load(image);
  // The getters are called whatever the result was, so a refused image is also reported with the
  // values CFirmFile holds.
  check.kind = file.GetKind();
  file.GetVersion(check.version);
  file.GetData(nullptr, &check.checksum);
  return check;
}

// The version is given as raw bytes in hex here, not as the version text that PackageJson shows.
std::string CheckJson(const ImageCheck& check) {
  const Json json = {{"result", check.result},
                     {"kind", check.kind},
                     {"version", Hex(check.version)},
                     {"checksum", check.checksum}};
  return DumpJsonLine(json) + "\n";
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
