// libFuzzer target: the package tool's `info` (the walk report and both of its renderings)
// on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firmware/package_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> package(data, data + size);
  const tbr::PackageReport report = tbr::InspectPackage(package);
  std::size_t covered = 0;
  for (const tbr::ImageReport& image : report.images) {
    // Every image the report names lies inside the file.
    if (image.offset > size || image.size > size - image.offset) {
      std::abort();
    }
    covered += image.size;
  }
  if (covered > size) {
    std::abort();
  }
  const std::string json = tbr::PackageJson(report);
  const std::string text = tbr::PackageText(report, "fuzz.bin");
  if (json.empty() || text.empty()) {
    std::abort();
  }
  return 0;
}
