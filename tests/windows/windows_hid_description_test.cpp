// What the Windows backend makes of SetupAPI's and hid.dll's answers about an interface.
#include <gtest/gtest.h>

#include <vector>

#include "hid/windows_hid_description.h"

namespace tbr {
namespace {

// The record starts zeroed and only the report ID is set, so the cases below differ in nothing
// else.
HIDP_BUTTON_CAPS Button(UCHAR reportId) {
  HIDP_BUTTON_CAPS caps{};
  caps.ReportID = reportId;
  return caps;
}

HIDP_VALUE_CAPS Value(UCHAR reportId) {
  HIDP_VALUE_CAPS caps{};
  caps.ReportID = reportId;
  return caps;
}

// The two lists are ranked, not merged: Button(3) beside Value(5) gives 3, and the values count
// only when there is no button. Within a list the first entry decides, so Value(5) before Value(6)
// gives 5.
TEST(WindowsHidDescription, OutputReportIdComesFromTheFirstButtonElseTheFirstValue) {
  const struct {
    std::vector<HIDP_BUTTON_CAPS> buttons;
    std::vector<HIDP_VALUE_CAPS> values;
    int expected;
  } cases[] = {
      {{}, {}, 0},
      {{}, {Value(5), Value(6)}, 5},
      {{Button(3)}, {Value(5)}, 3},
      {{Button(0)}, {Value(5)}, 0},  // a button without a report ID still decides
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutputReportIdFrom(c.buttons, c.values), c.expected)
        << c.buttons.size() << " buttons, " << c.values.size() << " values";
  }
}

// The arguments are the call's status, the count it reported and the room in the array. A count of
// 9 with room for 4 is cut to 4, but a failed status gives 0 even where the count could have been
// cut to fit.
TEST(WindowsHidDescription, CapsCountsAreUsedOnlyOnSuccessAndWithinTheirRoom) {
  EXPECT_EQ(UsableCapsCount(HIDP_STATUS_SUCCESS, 2, 4), 2u);
  EXPECT_EQ(UsableCapsCount(HIDP_STATUS_SUCCESS, 9, 4), 4u);
  EXPECT_EQ(UsableCapsCount(HIDP_STATUS_INVALID_PREPARSED_DATA, 2, 4), 0u);
  EXPECT_EQ(UsableCapsCount(HIDP_STATUS_BUFFER_TOO_SMALL, 9, 4), 0u);
}

TEST(WindowsHidDescription, ReportLengthsAndPathsAreChecked) {
  HIDD_ATTRIBUTES attributes{};
  attributes.VendorID = 0x1209;
  attributes.ProductID = 0x0001;
  const auto caps = [](USHORT input, USHORT output) {
    HIDP_CAPS c{};
    c.InputReportByteLength = input;
    c.OutputReportByteLength = output;
    return c;
  };

  const auto info = DescriptionFrom(L"\\\\?\\hid#vid_1209", attributes, caps(65, 65), 5);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, "\\\\?\\hid#vid_1209");
  EXPECT_EQ(info->vendorId, 0x1209);
  EXPECT_EQ(info->productId, 0x0001);
  EXPECT_EQ(info->inputReportByteLength, 65);
  EXPECT_EQ(info->outputReportByteLength, 65);
  EXPECT_EQ(info->outputReportId, 5);

  // The largest accepted length is 4096, and one byte more is refused. An output length of 0 is no
  // error.
  EXPECT_TRUE(DescriptionFrom(L"p", attributes, caps(4096, 0), 0));
  EXPECT_FALSE(DescriptionFrom(L"p", attributes, caps(4097, 65), 0));
  EXPECT_FALSE(DescriptionFrom(L"p", attributes, caps(65, 65535), 0));
  EXPECT_FALSE(DescriptionFrom(L"", attributes, caps(65, 65), 0));
  // 0xD800 is the first half of a surrogate pair with no second half after it, so the path has no
  // valid UTF-8 form and no description is made.
  const wchar_t loneSurrogate[] = {L'p', static_cast<wchar_t>(0xD800), 0};
  EXPECT_FALSE(DescriptionFrom(loneSurrogate, attributes, caps(65, 65), 0));
}

TEST(WindowsHidDescription, DevicePathMustEndInsideItsRecord) {
  // The second argument counts the record's characters: the zero at index 2 ends the path, and the
  // `x` behind it is ignored.
  const wchar_t whole[] = {L'a', L'b', 0, L'x'};
  EXPECT_EQ(DevicePathFromDetail(whole, 4), L"ab");
  // No zero lies within the four characters, so there is no path; searching on would read past the
  // array.
  const wchar_t unterminated[] = {L'a', L'b', L'c', L'd'};
  EXPECT_FALSE(DevicePathFromDetail(unterminated, 4));
  const wchar_t empty[] = {0, L'a'};
  EXPECT_FALSE(DevicePathFromDetail(empty, 2));
  EXPECT_FALSE(DevicePathFromDetail(nullptr, 4));
}

}  // namespace
}  // namespace tbr
