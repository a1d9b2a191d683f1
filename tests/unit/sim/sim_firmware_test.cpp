/*
 * Runs the simulated device through its update protocol and checks every stage a host depends on.
 * A start request announces size and checksum, blocks follow in order, the last block's answer
 * carries a verdict on the whole image, and a closing request makes the new version visible. The
 * SIAM body uses its own codes and is confirmed by Notices instead of a closing. Delays pass only
 * when a test advances the manual clock, so timing is exact, and only the last test uses a second
 * thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "sim/device_status.h"
#include "sim_test_client.h"

namespace tbr::sim {
namespace {

using testing::Answer;
using testing::Bytes;
using testing::MakeFrame;
using testing::Rig;

constexpr std::uint8_t kGet = 2;

// The version text is padded with zeros, so it is cut at the first one. A missing or refused
// answer becomes the word "refused", which lets callers compare in one step and shows up plainly
// in a failure.
std::string VersionOf(Rig& rig, std::uint8_t selector) {
  const auto a = rig.client.Exchange(MakeFrame(kGet, 0x0006, selector));
  if (!a || a->status != 0) {
    return "refused";
  }
  return std::string(a->payload.begin(), std::find(a->payload.begin(), a->payload.end(), 0));
}

// The target number in the start request and the selector that reads the version back are separate
// numberings: target 2 is read through 0x20, target 1 through 0x01.
struct Component {
  std::uint8_t target;
  Bytes image;
  std::uint8_t selector;
  std::string version;
};

TEST(SimFirmware, AcceptsACorrectUpdateAndAdoptsTheNewVersions) {
  DeviceConfig config;
  config.closingDelay = std::chrono::milliseconds(5000);
  Rig rig(std::move(config));
  ASSERT_TRUE(rig.EnterUpdateMode());

  // The sizes cover the block edges: 4096 is exactly one full block, and 4097 leaves a last block
  // of a single byte. The AGPF version is one byte, 0x12, reported as the hex text "12".
  const Component components[] = {
      {2, testing::MakeOffset64Image("FWUP", "1.07", 9000), 0x20, "1.07"},
      {3, testing::MakeOffset64Image("UAMC", "2.01", 4096), 0x21, "2.01"},
      {4, testing::MakeOffset64Image("FQI ", "300B", 4097), 0x22, "300B"},
      {1, testing::MakeAgpfImage(0x12, 3, 700), 0x01, "12"},
      {0, testing::MakeTipaImage("0.42", 5000), 0x00, "0.42"},
  };
  for (const Component& c : components) {
    SCOPED_TRACE(c.version);
    const auto start = rig.client.Start(c.target, c.image);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->kind, 1);
    EXPECT_EQ(start->code, 0x0900);
    EXPECT_EQ(start->status, 0);
    EXPECT_EQ(start->length, 0);

    const auto last = rig.client.AllBlocks(c.image);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->code, 0x0901);
    EXPECT_EQ(last->status, 0);
    // ASSERT, because the next line reads the first payload byte.
    ASSERT_EQ(last->length, 1);
    EXPECT_EQ(last->payload[0], kImageAccepted);

    // The closing answer comes only once the device has worked for its delay.
    ASSERT_EQ(rig.client.Send(MakeFrame(0, 0x0903, 0)), HidIoResult::kOk);
    EXPECT_FALSE(rig.client.Receive());
    // One millisecond short of the 5000 ms delay there must be no answer; the next step reaches it
    // exactly, and that has to be enough.
    rig.clock->Advance(std::chrono::milliseconds(4999));
    EXPECT_FALSE(rig.client.Receive());
    rig.clock->Advance(std::chrono::milliseconds(1));
    const auto closed = rig.client.Receive();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 0x0903);
    EXPECT_EQ(closed->status, 0);
    EXPECT_EQ(closed->length, 0);
    EXPECT_EQ(VersionOf(rig, c.selector), c.version);
  }
  // Blocks per image in the order above: 9000, 4096, 4097, 700 and 5000 bytes.
  EXPECT_EQ(rig.device->CountRequests(0x0901), 3 + 1 + 2 + 1 + 2);

  // Back in normal mode the new versions stay.
  rig.client.Exchange(MakeFrame(0, 0x0001, 1));
  // Parameter 1 asks for normal mode, where 0 asks for update mode. The device goes away for the
  // switch, so time must pass and a new client must open it.
  rig.clock->Advance(std::chrono::seconds(1));
  rig.client = testing::TestClient(rig.backend);
  ASSERT_TRUE(rig.client.Open());
  EXPECT_EQ(rig.client.productId, kProductIdNormal);
  EXPECT_EQ(VersionOf(rig, 0x20), "1.07");
}

// Each malformed request is refused as the device must, and leaves the transfer where it
// was: the correct request that follows is still accepted.
TEST(SimFirmware, RefusesMalformedRequests) {
  const Bytes image = testing::MakeOffset64Image("FWUP", "1.07", 9000);
  // Starts with the same 9000 bytes but has data beyond them, so blocks can run past the announced
  // size and still carry a correct checksum.
  Bytes longer = image;
  longer.resize(9100, 0x42);
  // Builds a block request without sending it. A non-zero crcFlip spoils the checksum; otherwise
  // it is right, so a refusal must come from the offset, size, code or state.
  const auto block = [](const Bytes& source, std::uint32_t offset, std::size_t n,
                        std::uint16_t crcFlip = 0) {
    const auto data = std::span(source).subspan(offset, n);
    Bytes p;
    testing::AppendLe(p, offset, 4);
    testing::AppendLe(p, Crc16Genibus(data) ^ crcFlip, 2);
    p.insert(p.end(), data.begin(), data.end());
    return MakeFrame(0, 0x0901, 0, p);
  };
  // Bytes 1 and 2 of a frame hold the code, low byte first, so this turns 0x0901 into 0x0D09 and
  // leaves a payload that would otherwise be accepted.
  Bytes siamBlock = block(image, 4096, 4096);
  siamBlock[1] = 0x09;
  siamBlock[2] = 0x0D;
  struct Case {
    const char* name;
    Bytes frame;
    std::uint8_t status;
  };
  // The device expects offset 4096 throughout. The oversized block would end at 8193, within the
  // 9000 announced, so it meets the limit per block and not the one on the image. The earlier
  // block has 100 bytes instead of the 4096 already sent at offset 0, so it is no plain repeat.
  const Case cases[] = {
      {"bad block Crc16", block(image, 4096, 4096, 0x0100), kStatusBadChecksum},
      {"wrong offset", block(image, 4095, 4096), kStatusWrongOffset},
      {"out-of-order block", block(image, 8192, 808), kStatusWrongOffset},
      {"earlier block", block(image, 0, 100), kStatusWrongOffset},
      {"oversized block", block(longer, 4096, 4097), kStatusTooLarge},
      {"empty block", block(image, 4096, 0), kStatusBadLength},
      {"SIAM block in a component transfer", siamBlock, kStatusWrongState},
      {"closing before the image is complete", MakeFrame(0, 0x0903, 0), kStatusWrongState},
      {"a Get of a transfer code", MakeFrame(kGet, 0x0901, 0), kStatusUnknownCode},
  };
  Rig rig;
  ASSERT_TRUE(rig.EnterUpdateMode());
  // This start and the first block put the transfer in the middle of an image, the state the cases
  // rely on.
  ASSERT_EQ(rig.client.Start(2, image)->status, 0);
  ASSERT_EQ(rig.client.Block(image, 0, 4096)->status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = rig.client.Exchange(c.frame);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, c.status);
    // An answer's kind is the request's plus one, also on refusal: 1 for kind 0 and 3 for a Get.
    EXPECT_EQ(a->kind, c.frame[0] + 1);
  }
  EXPECT_EQ(rig.client.Block(image, 4096, 4096)->status, 0);
  // A block running past the announced size, at the right offset.
  EXPECT_EQ(rig.client.Exchange(block(longer, 8192, 900))->status, kStatusTooLarge);
  // The refused block would have ended at 8192 + 900 = 9092. It must not have moved the offset, so
  // the proper 808 bytes still complete the image.
  const auto last = rig.client.Block(image, 8192, 808);
  EXPECT_EQ(last->status, 0);
  EXPECT_EQ(last->payload[0], kImageAccepted);
}

TEST(SimFirmware, RefusesBadStartRequests) {
  const Bytes image = testing::MakeOffset64Image("UAMC", "1.07", 600);
  Rig rig;
  ASSERT_TRUE(rig.EnterUpdateMode());
  struct Case {
    const char* name;
    std::uint8_t target;
    // When unset, the real image size is announced. Only the announced number matters here, so an
    // oversized image needs no data.
    std::optional<std::uint32_t> size;
    std::uint8_t status;
  };
  const Case cases[] = {
      {"wrong target type", 5, {}, kStatusBadParam},
      {"empty image", 3, 0u, kStatusBadParam},
      {"larger than the target holds", 2, 0x80001u, kStatusTooLarge},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.client.Start(c.target, image, c.size)->status, c.status) << c.name;
  }
  // No transfer was started by them.
  EXPECT_EQ(rig.client.Block(image, 0, 600)->status, kStatusWrongState);
  // A start payload has seven bytes: target, four of size and two of checksum. Three are sent.
  const auto wrongLength = rig.client.Exchange(MakeFrame(0, 0x0900, 0, {3, 1, 2}));
  EXPECT_EQ(wrongLength->status, kStatusBadLength);
}

TEST(SimFirmware, ReportsAnImageThatDoesNotHoldInTheLastBlockResult) {
  Rig rig;
  ASSERT_TRUE(rig.EnterUpdateMode());
  // An image for another target than announced.
  const Bytes fwup = testing::MakeOffset64Image("FWUP", "1.07", 5000);
  // The start is accepted because the device has only the announcement so far; the mismatch can
  // show only once the content has arrived.
  ASSERT_EQ(rig.client.Start(3, fwup)->status, 0);
  const auto wrongKind = rig.client.AllBlocks(fwup);
  // Status 0 means that the block was taken. The verdict on the image is in the payload, and a bad
  // one makes the closing fail and leaves the old version in place.
  EXPECT_EQ(wrongKind->status, 0);
  EXPECT_EQ(wrongKind->payload[0], kImageNotForTarget);
  EXPECT_EQ(rig.client.Exchange(MakeFrame(0, 0x0903, 0))->status, kStatusRefused);
  EXPECT_EQ(VersionOf(rig, 0x21), "1.00");

  // The whole image's Crc16 differs from the announced one.
  Bytes p = {2};
  // Built by hand because the client's Start always announces the correct checksum. Each block
  // still carries its own correct one, so only the comparison over the whole image can fail.
  testing::AppendLe(p, 5000, 4);
  testing::AppendLe(p, Crc16Genibus(fwup) ^ 1, 2);
  // A rejected image does not block the next start, and update mode need not be entered again.
  ASSERT_EQ(rig.client.Exchange(MakeFrame(0, 0x0900, 0, p))->status, 0);
  EXPECT_EQ(rig.client.AllBlocks(fwup)->payload[0], kImageChecksumMismatch);
  EXPECT_EQ(rig.client.Exchange(MakeFrame(0, 0x0903, 0))->status, kStatusRefused);
}

TEST(SimFirmware, AnswersARepeatedBlockAndClosingAgain) {
  // A host whose answer got lost sends the same request again.
  Rig rig;
  ASSERT_TRUE(rig.EnterUpdateMode());
  const Bytes image = testing::MakeOffset64Image("FWUP", "1.09", 5000);
  rig.client.Start(2, image);
  ASSERT_EQ(rig.client.Block(image, 0, 4096)->status, 0);
  // The repeat is acknowledged but must not count twice: the next block is still expected at 4096.
  EXPECT_EQ(rig.client.Block(image, 0, 4096)->status, 0);
  const auto last = rig.client.Block(image, 4096, 904);
  // The repeated last block must bring the same image result, since a host that lost the first
  // answer has no other way to learn it.
  EXPECT_EQ(rig.client.Block(image, 4096, 904)->payload, last->payload);
  EXPECT_EQ(rig.client.Exchange(MakeFrame(0, 0x0903, 0))->status, 0);
  EXPECT_EQ(rig.client.Exchange(MakeFrame(0, 0x0903, 0))->status, 0);
  EXPECT_EQ(VersionOf(rig, 0x20), "1.09");
}

TEST(SimFirmware, TakesASiamBodyAndConfirmsEachStepWithANotice) {
  DeviceConfig config;
  config.noticeDelay = std::chrono::milliseconds(40);
  Rig rig(std::move(config));
  ASSERT_TRUE(rig.EnterUpdateMode());
  const Bytes body(5000, 0x3C);
  // A step before any body has been transferred is refused.
  EXPECT_EQ(rig.client.Exchange(MakeFrame(0, 0x0D0B, 1))->status, kStatusWrongState);

  // Unlike a component start, this payload names no target: four bytes of size and two of
  // checksum.
  Bytes p;
  testing::AppendLe(p, 5000, 4);
  testing::AppendLe(p, Crc16Genibus(body), 2);
  ASSERT_EQ(rig.client.Exchange(MakeFrame(0, 0x0D08, 0, p))->status, 0);
  const auto last = rig.client.AllBlocks(body, 0x0D09);
  ASSERT_EQ(last->code, 0x0D09);
  EXPECT_EQ(last->payload[0], 0);
  for (const std::uint8_t step : {7, 9}) {
    const auto ack = rig.client.Exchange(MakeFrame(0, 0x0D0B, step));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->kind, 1);
    EXPECT_EQ(ack->length, 0);
    // The acknowledgement comes at once, the Notice only after noticeDelay, so nothing may be
    // waiting yet.
    EXPECT_FALSE(rig.client.Receive());
    rig.clock->Advance(std::chrono::milliseconds(40));
    const auto notice = rig.client.Receive();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, 4);
    EXPECT_EQ(notice->frame[1], 0);
    // The Notice returns the step number as its parameter, which ties it to its request.
    EXPECT_EQ(notice->param, step);
  }
  // A body is not closed like a component image.
  EXPECT_EQ(rig.client.Exchange(MakeFrame(0, 0x0903, 0))->status, kStatusWrongState);
}

TEST(SimFirmware, ADelayedClosingAnswerWakesAReaderOnAnotherThread) {
  DeviceConfig config;
  config.closingDelay = std::chrono::milliseconds(20000);
  Rig rig(std::move(config));
  ASSERT_TRUE(rig.EnterUpdateMode());
  const Bytes image = testing::MakeOffset64Image("FWUP", "1.07", 100);
  rig.client.Start(2, image);
  rig.client.AllBlocks(image);
  ASSERT_EQ(rig.client.Send(MakeFrame(0, 0x0903, 0)), HidIoResult::kOk);
  // Starts as an error so that kOk can only come from the read on the other thread.
  HidIoResult seen = HidIoResult::kError;
  Bytes report(65);
  // A timeout of -1 waits without limit, unlike the client's own reads. Whether the clock moves
  // before or after the thread starts to wait, the read must end with the answer. No ASSERT may
  // stand between here and the join: leaving the test with the thread still joinable would end the
  // program.
  std::thread reader([&] { seen = rig.client.Connection().Read(report, -1); });
  rig.clock->Advance(std::chrono::milliseconds(20000));
  reader.join();
  // seen and report are shared with the thread without a lock, so they may be read only after the
  // join.
  EXPECT_EQ(seen, HidIoResult::kOk);
  // Marker 0x83 opens an answer; the frame itself starts at the next byte.
  EXPECT_EQ(report[1], 0x83);
  EXPECT_EQ(report[2], 0x01);  // SetAck
  EXPECT_EQ(report[3], 0x03);  // code 0x0903
}

}  // namespace
}  // namespace tbr::sim
