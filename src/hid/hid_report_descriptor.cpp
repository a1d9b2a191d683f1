/*
 * Walks the bytes of a HID report descriptor once and reduces them to report lengths and one
 * output report ID. Global items change a running state, which push and pop save and restore; each
 * input or output item adds size times count bits to the total of the current report ID. Totals
 * become byte lengths only after the last item, because one report's fields may be spread over the
 * descriptor.
 */
#include "hid/hid_report_descriptor.h"

#include <array>
#include <map>
#include <vector>

namespace tbr {

namespace {

// Limits of the kernel's HID parser: larger fields or reports never reach hidraw.
constexpr std::uint32_t kMaxReportSizeBits = 256;
constexpr std::uint32_t kMaxReportCount = 12288;
constexpr std::uint64_t kMaxReportBytes = 16384;
constexpr std::size_t kMaxGlobalStackDepth = 16;

enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

enum MainTag : std::uint8_t { kInput = 0x8, kOutput = 0x9, kFeature = 0xB };

// Tag numbers repeat between the item types: 0x8 is Input as a main item and Report ID as a global
// one, so the type has to be tested first.
enum GlobalTag : std::uint8_t {
  kReportSize = 0x7,
  kReportId = 0x8,
  kReportCount = 0x9,
  kPush = 0xA,
  kPop = 0xB,
};

constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::uint32_t kConstantFlag = 0x01;

struct GlobalState {
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint8_t reportId = 0;
};

// Bits declared so far per report ID, for one kind of report.
using ReportBits = std::map<std::uint8_t, std::uint64_t>;

// Rounds the largest report up to whole bytes and adds the ID byte: 12 bits take 2 bytes and give
// 3. A report declared with no bits still gives 1, while no report at all gives 0.
int ByteLength(const ReportBits& reports) {
  std::uint64_t largest = 0;
  for (const auto& [id, bits] : reports) {
    largest = std::max(largest, (bits + 7) / 8);
  }
  return reports.empty() ? 0 : static_cast<int>(largest + 1);
}

}  // namespace

std::optional<HidReportLayout> ParseReportDescriptor(std::span<const std::uint8_t> descriptor) {
  GlobalState global;
  std::vector<GlobalState> stack;
  ReportBits input;
  ReportBits output;
  std::optional<std::uint8_t> firstOutputButtonId;
  std::optional<std::uint8_t> firstOutputValueId;
  bool usesReportIds = false;

  std::size_t pos = 0;
  while (pos < descriptor.size()) {
    const std::uint8_t prefix = descriptor[pos];
    // Has to come before the short-item decoding, which would read 0xFE as an item with two data
    // bytes.
    if (prefix == kLongItemPrefix) {
      // Long items (data size, tag, data) carry nothing about reports here.
      if (pos + 2 > descriptor.size() || pos + 3 + descriptor[pos + 1] > descriptor.size()) {
        return std::nullopt;
      }
      pos += 3 + descriptor[pos + 1];
      continue;
    }
    static constexpr std::array<std::size_t, 4> kDataSizes{0, 1, 2, 4};
    // Size code 3 stands for four bytes. Prefix 0x95, for example, splits into one data byte, type
    // 1 and tag 9, a report count.
    const std::size_t size = kDataSizes[prefix & 0x3];
    const auto type = static_cast<std::uint8_t>((prefix >> 2) & 0x3);
    const auto tag = static_cast<std::uint8_t>(prefix >> 4);
    if (pos + 1 + size > descriptor.size()) {
      return std::nullopt;
    }
    std::uint32_t data = 0;
    for (std::size_t i = 0; i < size; ++i) {
      data |= static_cast<std::uint32_t>(descriptor[pos + 1 + i]) << (8 * i);
    }
    // Moves on before the item is interpreted, so the continue for feature items cannot repeat it.
    pos += 1 + size;

    if (type == kGlobal) {
      switch (tag) {
        case kReportSize:
          if (data > kMaxReportSizeBits) {
            return std::nullopt;
          }
          global.reportSize = data;
          break;
        case kReportCount:
          if (data > kMaxReportCount) {
            return std::nullopt;
          }
          global.reportCount = data;
          break;
        case kReportId:
          if (data == 0 || data > 0xFF) {
            return std::nullopt;
          }
          global.reportId = static_cast<std::uint8_t>(data);
          usesReportIds = true;
          break;
        case kPush:
          if (stack.size() == kMaxGlobalStackDepth) {
            return std::nullopt;
          }
          // The saved state includes the report ID; usesReportIds stays outside it, so a pop
          // cannot clear it.
          stack.push_back(global);
          break;
        case kPop:
          if (stack.empty()) {
            return std::nullopt;
          }
          global = stack.back();
          stack.pop_back();
          break;
        default:
          break;
      }
    } else if (type == kMain && (tag == kInput || tag == kOutput || tag == kFeature)) {
      if (tag == kFeature) {
        continue;
      }
      const std::uint64_t bits = std::uint64_t{global.reportSize} * global.reportCount;
      ReportBits& reports = tag == kInput ? input : output;
      std::uint64_t& total = reports[global.reportId];
      total += bits;
      if ((total + 7) / 8 > kMaxReportBytes) {
        return std::nullopt;
      }
      // Padding (constant fields) makes no capability; a 1-bit field is a button.
      if (tag == kOutput && !(data & kConstantFlag) && bits > 0) {
        auto& first = global.reportSize == 1 ? firstOutputButtonId : firstOutputValueId;
        if (!first) {
          first = global.reportId;
        }
      }
    }
  }

  HidReportLayout layout;
  layout.usesReportIds = usesReportIds;
  layout.inputReportByteLength = ByteLength(input);
  layout.outputReportByteLength = ByteLength(output);
  // A button wins even when a value field comes first: a value in report 2 followed by a button in
  // report 5 gives 5.
  layout.outputReportId = firstOutputButtonId.value_or(firstOutputValueId.value_or(0));
  return layout;
}

}  // namespace tbr
