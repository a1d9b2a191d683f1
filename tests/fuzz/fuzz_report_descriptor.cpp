// libFuzzer target: ParseReportDescriptor on arbitrary bytes (the report_descriptor file
// of any HID device on the machine is read and parsed while looking for ours).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hid/hid_report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto layout = tbr::ParseReportDescriptor(std::span(data, size));
  if (!layout) {
    return 0;
  }
  // Lengths stay within what the kernel passes (16 KiB plus the report ID byte), and a
  // report ID is named only by a descriptor that uses them.
  constexpr int kMaxLength = 16384 + 1;
  const bool lengthsOk =
      layout->inputReportByteLength >= 0 && layout->inputReportByteLength <= kMaxLength &&
      layout->outputReportByteLength >= 0 && layout->outputReportByteLength <= kMaxLength;
  if (!lengthsOk || (!layout->usesReportIds && layout->outputReportId != 0)) {
    std::abort();
  }
  return 0;
}
