/*
 * Checks the simulated device's checksum and the code that cuts frames into 64-byte reports and
 * joins them again. A report is one marker byte and up to 63 bytes of frame, so the interesting
 * lengths lie around multiples of 63. Requests are split by the test client and fed to a
 * RequestJoiner one report at a time, in order, because the joiner keeps its state between calls.
 * Answers and streams go the other way, through the encoders, and their markers are checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/report_codec.h"
#include "sim/sim_crc16.h"
#include "sim_test_client.h"

namespace tbr::sim {
namespace {

using testing::Bytes;

TEST(SimCrc16, MatchesTheCheckValueAndContinues) {
  const std::string text = "123456789";
  const Bytes bytes(text.begin(), text.end());
  EXPECT_EQ(Crc16Genibus(bytes), 0xD64E);
  EXPECT_EQ(Crc16Genibus({}), 0x0000);
  Crc16Accumulator split;
  // Feeding 4 bytes and then 5 must give the same value as all 9 at once.
  split.Update(std::span(bytes).first(4));
  split.Update(std::span(bytes).subspan(4));
  EXPECT_EQ(split.Value(), 0xD64E);
}

// The total includes the 8-byte header, so it must be at least 8. The payload counts up from 1, so
// a lost or swapped fragment changes the joined frame.
Bytes FrameOfLength(std::size_t total) {
  Bytes payload(total - 8);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<std::uint8_t>(i + 1);
  }
  return testing::MakeFrame(0, 0x0807, 0, payload);
}

std::span<const std::uint8_t, kReportSize> Payload(const Bytes& wholeReport) {
  // Drops byte 0, the report ID, because the joiner expects a report that starts with its marker.
  return std::span(wholeReport).subspan<1, kReportSize>();
}

TEST(RequestJoiner, JoinsEveryFrameLengthAtTheReportBoundaries) {
  // 63 bytes fill one report and 64 need a second; 126 fill two and 127 need a third.
  for (const std::size_t total : {8u, 63u, 64u, 126u, 127u, 189u, 4110u}) {
    SCOPED_TRACE(total);
    const Bytes frame = FrameOfLength(total);
    RequestJoiner joiner;
    const auto reports = testing::SplitRequest(frame);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
      EXPECT_EQ(joiner.Feed(Payload(reports[i])), RequestJoiner::Outcome::kPending);
    }
    EXPECT_EQ(joiner.Feed(Payload(reports.back())), RequestJoiner::Outcome::kFrame);
    EXPECT_EQ(joiner.Frame(), frame);
    EXPECT_EQ(joiner.Violation(), "");
  }
}

TEST(RequestJoiner, ReportsFramingFaults) {
  const Bytes frame = FrameOfLength(127);  // 0x80, 0x81, 0x82
  const auto reports = testing::SplitRequest(frame);

  RequestJoiner orphan;
  EXPECT_EQ(orphan.Feed(Payload(reports[1])), RequestJoiner::Outcome::kIgnored);
  EXPECT_NE(orphan.Violation(), "");

  RequestJoiner early;  // the last marker before the length is reached
  early.Feed(Payload(reports[0]));
  Bytes last = reports[1];
  // The middle report is relabelled as the last one. Two reports carry 126 of the 127 bytes, so
  // the frame ends one byte short and is dropped.
  last[1] = 0x82;
  EXPECT_EQ(early.Feed(Payload(last)), RequestJoiner::Outcome::kDropped);

  RequestJoiner extra;  // one report too many: decodable, but flagged
  extra.Feed(Payload(reports[0]));
  extra.Feed(Payload(reports[1]));
  extra.Feed(Payload(reports[1]));
  EXPECT_EQ(extra.Feed(Payload(reports[2])), RequestJoiner::Outcome::kFrame);
  EXPECT_NE(extra.Violation(), "");

  RequestJoiner dirty;  // bytes after the frame must be zero
  Bytes single = testing::SplitRequest(FrameOfLength(20))[0];
  // The frame's 20 bytes sit behind the report ID and the marker, so byte 64 is padding.
  single[64] = 0xEE;
  EXPECT_EQ(dirty.Feed(Payload(single)), RequestJoiner::Outcome::kFrame);
  EXPECT_NE(dirty.Violation(), "");

  RequestJoiner unknown;
  Bytes strange(65, 0);
  strange[1] = 0x83;
  EXPECT_EQ(unknown.Feed(Payload(strange)), RequestJoiner::Outcome::kIgnored);
}

TEST(ReportCodec, CutsAnswersAndStreamsWithTheirMarkers) {
  struct Case {
    std::size_t bytes;
    std::vector<std::uint8_t> markers;
  };
  for (const Case& c : {Case{63, {0x83}}, Case{64, {0x83, 0x85}}, Case{126, {0x83, 0x85}},
                        Case{127, {0x83, 0x84, 0x85}}}) {
    const auto reports = EncodeResponse(Bytes(c.bytes, 0xAB));
    std::vector<std::uint8_t> markers;
    for (const Report& r : reports) {
      markers.push_back(r[0]);
    }
    EXPECT_EQ(markers, c.markers) << c.bytes;
    // When the length is a multiple of 63 the last report is full and ends in data; otherwise it
    // ends in zero fill.
    EXPECT_EQ(reports.back()[63], c.bytes % 63 == 0 ? 0xAB : 0x00);
  }
  // N = data + 1 (the type byte): 61 fits one report, 62 does not.
  EXPECT_EQ(EncodeStream(7, Bytes(60, 1)).size(), 1u);
  // The first report has room for the marker, two length bytes, the type and 60 data bytes, 64 in
  // all. The 61st data byte therefore starts a second report.
  const auto two = EncodeStream(7, Bytes(61, 1));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0][0], 0xA0);
  EXPECT_EQ(two[1][0], 0xA2);
  EXPECT_EQ(two[0][1], 62);  // N, little-endian
  EXPECT_EQ(two[0][3], 7);   // the type
}

}  // namespace
}  // namespace tbr::sim
