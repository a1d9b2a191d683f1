/*
 * Builds HID report descriptors from small byte fragments and checks what ParseReportDescriptor
 * makes of them. Join puts the fragments together in order, so a size, count or report ID set by
 * one fragment stays in force for the fields of later ones. One table pairs well-formed
 * descriptors with the expected report lengths and output report ID. The other holds malformed
 * descriptors, for which the parser must return no layout.
 */
#include "hid/hid_report_descriptor.h"

#include <gtest/gtest.h>

#include <vector>

namespace tbr {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Building blocks, as descriptors write them.
const Bytes kVendorCollection = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
const Bytes kEndCollection = {0xC0};
// The maximum 255 takes a two-byte item, since HID reads a single data byte 0xFF as -1. The last
// item sets 8-bit fields, so a Count after this fragment counts bytes.
const Bytes kBytes0To255 = {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};
Bytes Count(std::uint8_t n) {
  return {0x95, n};
}
Bytes Size(std::uint8_t bits) {
  return {0x75, bits};
}
Bytes Id(std::uint8_t id) {
  return {0x85, id};
}
// The usage is repeated in each field fragment because a main item such as Input uses up the local
// items before it, while size and count persist.
const Bytes kInput = {0x09, 0x01, 0x81, 0x02};
const Bytes kOutput = {0x09, 0x01, 0x91, 0x02};
// Bit 0 of the data byte marks the field as constant, and no usage comes before it.
const Bytes kOutputPadding = {0x91, 0x01};
const Bytes kFeature = {0x09, 0x01, 0xB1, 0x02};

struct Case {
  const char* shape;
  Bytes descriptor;
  bool usesReportIds;
  // Lengths include one byte for the report ID even when the descriptor has none: 64 fields of 8
  // bits give 65. Bits are rounded up to whole bytes, so three 1-bit fields give 2. A kind without
  // reports gives 0.
  int inputLength;
  int outputLength;
  // Of several output value fields the first one's ID is expected, 3 before 4. With a 4-byte value
  // in report 7 and buttons in report 5, the ID is 5 while the length, 1 + 4, still comes from
  // report 7.
  int outputReportId;
};

TEST(ReportDescriptor, ShapesOfRealDevices) {
  const Case cases[] = {
      {"64-byte reports without report IDs",
       Join({kVendorCollection, kBytes0To255, Count(64), kInput, kOutput, kEndCollection}), false,
       65, 65, 0},
      {"65-byte reports",
       Join({kVendorCollection, kBytes0To255, Count(65), kInput, kOutput, kEndCollection}), false,
       66, 66, 0},
      {"several report IDs: the largest of each kind counts",
       Join({kVendorCollection, kBytes0To255, Id(1), Count(8), kInput, Id(2), Count(64), kInput,
             Id(3), Count(32), kOutput, Id(4), Count(64), kOutput, Id(9), Count(200), kFeature,
             kEndCollection}),
       true, 65, 65, 3},
      {"output buttons win over an earlier output value",
       Join({kVendorCollection, kBytes0To255, Id(7), Count(4), kOutput, Id(5), Size(1), Count(8),
             kOutput, kEndCollection}),
       true, 0, 5, 5},
      {"output padding makes no capability",
       Join({kVendorCollection, Id(2), Size(1), Count(8), kOutputPadding, Id(3), Size(8), Count(4),
             kOutput, kEndCollection}),
       true, 0, 5, 3},
      {"boot keyboard: LED bits and padding",
       Join({{0x05, 0x01, 0x09, 0x06, 0xA1, 0x01},
             {0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08,
              0x81, 0x02},
             {0x95, 0x01, 0x75, 0x08, 0x81, 0x01},
             {0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02},
             {0x95, 0x01, 0x75, 0x03, 0x91, 0x01},
             {0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65,
              0x81, 0x00},
             kEndCollection}),
       false, 9, 2, 0},
      {"long items are skipped",
       Join({kVendorCollection,
             {0xFE, 0x03, 0x42, 0x75, 0x01, 0x95},
             kBytes0To255,
             Count(64),
             kInput,
             kOutput,
             kEndCollection}),
       false, 65, 65, 0},
      {"push and pop restore the field layout",
       Join({kVendorCollection,
             kBytes0To255,
             Count(64),
             {0xA4},
             Size(1),
             Count(3),
             kInput,
             {0xB4},
             kOutput,
             kEndCollection}),
       false, 2, 65, 0},
      {"4-byte item data",
       Join({kVendorCollection,
             {0x77, 0x08, 0, 0, 0},
             {0x97, 0x40, 0, 0, 0},
             kInput,
             kEndCollection}),
       false, 65, 0, 0},
      {"no reports at all", Join({kVendorCollection, kEndCollection}), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    const auto layout = ParseReportDescriptor(c.descriptor);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->usesReportIds, c.usesReportIds);
    EXPECT_EQ(layout->inputReportByteLength, c.inputLength);
    EXPECT_EQ(layout->outputReportByteLength, c.outputLength);
    EXPECT_EQ(layout->outputReportId, c.outputReportId);
  }
}

TEST(ReportDescriptor, MalformedDescriptorsAreRefused) {
  const struct {
    const char* fault;
    // 0x26 announces two data bytes but one follows, and the long item announces five but has one.
    // 0x76 with 0x01, 0x01 asks for 257 bits. Six fields of 0x3000 bytes add up to 73,728 bytes in
    // one report.
    Bytes descriptor;
  } cases[] = {
      {"truncated item data", Join({kVendorCollection, {0x26, 0xFF}})},
      {"truncated long item", {0xFE, 0x05, 0x10, 0x00}},
      {"report ID 0", Join({kVendorCollection, Id(0), kBytes0To255, Count(8), kInput})},
      {"pop without push", {0xB4}},
      {"field wider than 256 bits", {0x76, 0x01, 0x01}},
      {"report larger than the kernel takes",
       Join({kBytes0To255, {0x96, 0x00, 0x30}, kInput, kInput, kInput, kInput, kInput, kInput})},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ParseReportDescriptor(c.descriptor).has_value()) << c.fault;
  }
}

}  // namespace
}  // namespace tbr
