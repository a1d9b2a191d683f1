/*
 * Runs the image-writing commands against a scripted device and checks the requests sent, the
 * result code, the progress values and the failure details kept by the link. A test builds an
 * image, lists the expected conversation as rows of request, answer and optional result, and hands
 * both to the fixture, whose chat device answers on the fake interface. A row with a result marks
 * where the command must return. The second fixture reuses this setup for images that go out
 * without their header and may be followed by parameter steps instead of a closing request.
 */
#include "commands/firmware_transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "chat_device.h"
#include "common/device_ids.h"
#include "firmware/crc16.h"
#include "firmware/firm_file.h"
#include "link/device_link.h"
#include "link/main_window.h"
#include "link/result_code.h"
#include "recording_sink.h"
#include "test_images.h"

namespace tbr {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::uint16_t kStart = 0x0900, kBlock = 0x0901, kClose = 0x0903;
constexpr std::uint16_t kSiamStart = 0x0D08, kSiamBlock = 0x0D09, kSiamStep = 0x0D0B;
constexpr std::uint32_t kMaxBlock = 4096;

// --- The conversation of a transfer, as the device sees it --------------------------

// Start: [target type,] image size, Crc16 of the image.
Bytes StartRequest(std::uint16_t code, const Bytes& image, std::optional<std::uint8_t> target) {
  const Bytes fields = Join(
      {Le32(static_cast<std::uint32_t>(image.size())), Le16(Crc16(image.data(), image.size()))});
  // Without a target the payload begins directly with the size, which is the form the Siam start
  // uses; with one, a single byte goes in front.
  return Frame(kSet, code, 0, target ? Join({{*target}, fields}) : fields);
}
// Block: offset, Crc16 of the block, the block's bytes.
Bytes BlockRequest(std::uint16_t code, const Bytes& image, std::uint32_t offset, std::uint32_t n) {
  // offset + n must stay within the image, because the iterators are not checked. The checksum
  // covers this block alone, not the image sent so far.
  const Bytes block(image.begin() + offset, image.begin() + offset + n);
  return Frame(kSet, code, 0, Join({Le32(offset), Le16(Crc16(block.data(), n)), block}));
}
Answer Accepted(std::uint16_t code, std::uint8_t param = 0) {
  return Reply(Frame(kSetAck, code, param));
}
// A block's answer carries the device's result byte; without it the block is refused.
Answer BlockTaken(std::uint16_t code, std::uint8_t result = 0) {
  return Reply(Frame(kSetAck, code, 0, {result}));
}
// Carries the same empty payload as Accepted(): enough for a start or a close, too little for a
// block.
Answer BlockRefused(std::uint16_t code) {
  return Reply(Frame(kSetAck, code));
}

// The start row, then one row per block of at most 4,096 bytes, all accepted.
std::vector<Row> StartAndBlocks(std::uint16_t start, std::uint16_t block, const Bytes& image,
                                std::optional<std::uint8_t> target) {
  // std::nullopt says that the command is still running after this row. The caller appends the row
  // that ends it, or sets the result on the last one.
  std::vector<Row> rows = {{StartRequest(start, image, target), Accepted(start), std::nullopt}};
  // 5000 bytes give two rows, 4096 bytes at offset 0 and 904 at offset 4096. An empty image would
  // give the start row alone.
  for (std::uint32_t at = 0; at < image.size(); at += kMaxBlock) {
    const std::uint32_t n = std::min<std::uint32_t>(kMaxBlock, image.size() - at);
    rows.push_back({BlockRequest(block, image, at, n), BlockTaken(block), std::nullopt});
  }
  return rows;
}
// Takes the rows by value, so a common beginning such as upToBlock1 can be extended more than
// once.
std::vector<Row> Then(std::vector<Row> rows, std::initializer_list<Row> more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// Holds one fake device and one link per test. Conversations run one after another in a test share
// progress_, so it must be cleared before its values are compared again.
class Transfer : public ::testing::Test {
 protected:
  void SetUp() override { RegisterMainWindow(&notifications_); }
  // The link goes first, while the window it may notify is still registered; the registration is
  // then cleared before notifications_ is destroyed.
  void TearDown() override {
    link_.reset();
    RegisterMainWindow(nullptr);
  }
  // Also serves to replace an existing link. ASSERT_TRUE needs a function returning void, so the
  // check sits here and not in Write().
  void Open() {
    link_ = std::make_unique<DeviceLink>(Timing::Production(), &backend_);
    ASSERT_TRUE(link_->Open(kProductIdUpdate));
  }

  // userData must point to a std::vector<int>; both write helpers pass &progress_.
  static void Record(std::int32_t value, void* userData) {
    static_cast<std::vector<int>*>(userData)->push_back(value);
  }
  // Opens the link on first use and then keeps it, so several images can go through one link and
  // its details can be read after the call.
  int Write(const Bytes& image) {
    if (!link_)
      Open();
    CommandArgs args;
    FirmwareImageArgs{image.data(), static_cast<std::uint32_t>(image.size()), Record, &progress_}
        .StoreInto(args);
    return WriteFirmwareImage(*link_, &args);
  }
  // Writes `image` through the conversation `rows`.
  void WriteThrough(const Bytes& image, std::vector<Row> rows) {
    device_.Run(std::move(rows), [&](const Row&) { return Write(image); });
  }

  RecordingSink notifications_;
  FakeHidBackend backend_;
  // Declaration order matters from here: the interface is a reference obtained from backend_, and
  // device_ is built on that reference.
  FakeHidInterface& interface_ = backend_.Add(kUsbVendorId, kProductIdUpdate);
  ChatDevice device_{interface_};
  std::unique_ptr<DeviceLink> link_;
  std::vector<int> progress_;
};

// The expected values fit 21 + 77 * sent / size, rounded down, with 100 added once the close is
// accepted. For 9000 bytes, 4096 sent gives 21 + 35 = 56, 8192 gives 21 + 70 = 91, and the full
// size gives 98.
TEST_F(Transfer, ImageGoesOutInBlocksWithOffsetsChecksumsAndProgress) {
  const struct {
    std::size_t size;
    std::vector<int> progress;
  } cases[] = {
      {600, {21, 98, 100}},
      {4096, {21, 98, 100}},
      {4097, {21, 97, 98, 100}},  // blocks of 4,096 and 1
      {9000, {21, 56, 91, 98, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    progress_.clear();
    const Bytes image = test::Build("kind=1,size=" + std::to_string(c.size));
    // A builder that returned another size would make the block boundaries and progress values
    // below meaningless, so the case stops here.
    ASSERT_EQ(image.size(), c.size);
    const Bytes before = image;
    // Kind 1 announces target type 3.
    WriteThrough(image, Then(StartAndBlocks(kStart, kBlock, image, 3),
                             {{Frame(kSet, kClose), Accepted(kClose), kResultOk}}));
    EXPECT_EQ(image, before) << "the caller's bytes stay as they were";
    EXPECT_THAT(progress_, ElementsAreArray(c.progress));
    EXPECT_FALSE(link_->TransferActive());
  }
}

TEST_F(Transfer, StartRejectedThreeTimesSendsNoBlock) {
  const Bytes image = test::Build("kind=4,size=300");
  const Bytes start = StartRequest(kStart, image, 1);
  // The command code is right and only the frame's kind is wrong, which is why the check reported
  // below is kKind.
  const Answer wrongKind = Reply(Frame(kGetReply, kStart));
  WriteThrough(image, {
                          {start, wrongKind, std::nullopt},
                          {start, wrongKind, std::nullopt},
                          {start, wrongKind, kResultNotAccepted},
                      });
  // Even the first value, 21, waits for an accepted start.
  EXPECT_THAT(progress_, IsEmpty());
  // Why: the start's answer was of another kind, three times.
  EXPECT_EQ(link_->Transfer().phase, TransferPhase::kStart);
  EXPECT_EQ(link_->Transfer().tries, 3);
  EXPECT_EQ(link_->LastFailure().kind, RequestFailureKind::kBadAnswer);
  EXPECT_EQ(link_->LastFailure().check, AnswerCheck::kKind);
  EXPECT_EQ(link_->LastFailure().command, kStart);
}

TEST_F(Transfer, BlockRefusedFourTimesStillGoesThroughButNotFive) {
  const Bytes image = test::Build("kind=1,size=5000");
  const std::vector<Row> upToBlock1 = {
      {StartRequest(kStart, image, 3), Accepted(kStart), std::nullopt},
      {BlockRequest(kBlock, image, 0, 4096), BlockTaken(kBlock), std::nullopt},
  };
  // The second block holds the remaining 5000 - 4096 = 904 bytes. A repeated try must send the
  // identical request, so one row serves for all of them.
  const Row refused = {BlockRequest(kBlock, image, 4096, 904), BlockRefused(kBlock), std::nullopt};

  // Four refusals use up four tries; the fifth is accepted and the transfer goes on to its close.
  WriteThrough(image, Then(upToBlock1, {refused,
                                        refused,
                                        refused,
                                        refused,
                                        {refused.request, BlockTaken(kBlock), std::nullopt},
                                        {Frame(kSet, kClose), Accepted(kClose), kResultOk}}));

  progress_.clear();
  // No closing request after the failure, and no 100.
  WriteThrough(image,
               Then(upToBlock1, {refused,
                                 refused,
                                 refused,
                                 refused,
                                 {refused.request, BlockRefused(kBlock), kResultNotAccepted}}));
  // Only the first block counts: 21 + 77 * 4096 / 5000 = 21 + 63 = 84.
  EXPECT_THAT(progress_, ElementsAre(21, 84));
  // Which block, where, how often, and what was wrong with the answer: no result byte.
  const TransferDetail& t = link_->Transfer();
  EXPECT_EQ(t.imageKind, 1);
  EXPECT_EQ(t.imageSize, 5000u);
  EXPECT_EQ(t.phase, TransferPhase::kBlock);
  // Blocks are counted from zero, so this is the second one, the block at offset 4096.
  EXPECT_EQ(t.block, 1);
  EXPECT_EQ(t.offset, 4096u);
  EXPECT_EQ(t.tries, 5);
  EXPECT_EQ(link_->LastFailure().check, AnswerCheck::kLength);
  // Lengths of the answer's payload: one result byte wanted, none received.
  EXPECT_EQ(link_->LastFailure().expected, 1u);
  EXPECT_EQ(link_->LastFailure().actual, 0u);
}

// Unlike a missing result byte, a result of 1 is not tried again: the conversation ends with this
// one block request, and no close follows.
TEST_F(Transfer, LastBlockResultOtherThanZeroFails) {
  const Bytes image = test::Build("kind=2,size=700");
  WriteThrough(image,
               {
                   {StartRequest(kStart, image, 2), Accepted(kStart), std::nullopt},
                   {BlockRequest(kBlock, image, 0, 700), BlockTaken(kBlock, 1), kResultNotAccepted},
               });
  EXPECT_EQ(link_->Transfer().phase, TransferPhase::kLastBlockResult);
  EXPECT_EQ(link_->Transfer().lastBlockResult, 1);
  EXPECT_EQ(link_->Transfer().block, 0);
}

TEST_F(Transfer, ClosingRequestFailingFiveTimesFails) {
  const Bytes image = test::Build("kind=4,size=300");
  // A failing status fails the request itself, as a time-out does: either costs a try.
  const Row refused = {Frame(kSet, kClose), Reply(Frame(kSetAck, kClose, 0, {}, 1)), std::nullopt};
  WriteThrough(image, Then(StartAndBlocks(kStart, kBlock, image, 1),
                           {refused,
                            refused,
                            refused,
                            refused,
                            {refused.request, refused.answer, kResultCloseNotAccepted}}));
  // 98 was reported after the last block; 100 is held back until the close is accepted.
  EXPECT_THAT(progress_, ElementsAre(21, 98));
  EXPECT_EQ(link_->Transfer().phase, TransferPhase::kClose);
  EXPECT_EQ(link_->LastFailure().kind, RequestFailureKind::kDeviceStatus);
  EXPECT_EQ(link_->LastFailure().status, 1);
}

TEST_F(Transfer, UnplugDuringBlocksGivesLinkStoppedWithoutNotification) {
  const Bytes image = test::Build("kind=1,size=9000");
  // No further try once the link stopped.
  WriteThrough(image, {
                          {StartRequest(kStart, image, 3), Accepted(kStart), std::nullopt},
                          {BlockRequest(kBlock, image, 0, 4096), BlockTaken(kBlock), std::nullopt},
                          {BlockRequest(kBlock, image, 4096, 4096), Unplug(), kResultLinkStopped},
                      });
  EXPECT_FALSE(link_->TransferActive());
  EXPECT_EQ(link_->LastFailure().kind, RequestFailureKind::kLinkStopped);
  EXPECT_EQ(link_->LastFailure().io.kind, HidErrorKind::kGone);
  // The first block was taken, so the details name the second, which was under way when the device
  // left.
  EXPECT_EQ(link_->Transfer().block, 1);
  // Closing comes before the check, so that a message posted by closing would be noticed as well.
  link_->Close();
  EXPECT_THAT(notifications_.All(), IsEmpty());
}

TEST_F(Transfer, AFailedWriteKeepsTheSystemsReason) {
  const Bytes image = test::Build("kind=1,size=600");
  Open();
  // Three failures are enough to use up the three tries that a start gets, so the command ends
  // without any request answered.
  interface_.FailWrites(HidIoError::Make(HidErrorKind::kOther, 71, "EPROTO", "Protocol error"), 3);
  EXPECT_EQ(Write(image), kResultNotAccepted);
  const RequestFailure& failure = link_->LastFailure();
  EXPECT_EQ(failure.kind, RequestFailureKind::kWriteError);
  EXPECT_EQ(failure.io.code, 71);
  EXPECT_EQ(failure.io.CodeName(), "EPROTO");
  EXPECT_EQ(failure.io.Text(), "Protocol error");
  EXPECT_EQ(link_->Transfer().phase, TransferPhase::kStart);
  EXPECT_EQ(link_->Transfer().tries, 3);
}

// The order of the calls matters: the first Write() opens the link that the call with null
// arguments dereferences.
TEST_F(Transfer, InvalidImagesSendNothing) {
  EXPECT_EQ(Write(test::Build("kind=1,size=600,bad-check")), kResultChecksum);
  EXPECT_EQ(Write(test::Build("kind=raw,size=600")), kResultImageRejected);
  EXPECT_EQ(WriteFirmwareImage(*link_, nullptr), kResultBadArguments);
  EXPECT_THAT(interface_.TakeWrittenReports(), IsEmpty());
  EXPECT_THAT(progress_, IsEmpty());
}

// Siam images differ in three ways: the start names no target type, the header stays behind, and
// the parameters given decide how many steps follow the blocks.
class SiamTransfer : public Transfer {
 protected:
  int WriteSiam(const Bytes& image, const std::vector<std::uint8_t>& parameters) {
    // Unlike Write(), opens a new link on each call, replacing the one before.
    Open();
    SiamImageArgs args;
    args.image = image.data();
    args.size = static_cast<std::uint32_t>(image.size());
    std::copy(parameters.begin(), parameters.end(), args.parameters);
    args.count = static_cast<std::int32_t>(parameters.size());
    args.callback = Record;
    args.userData = &progress_;
    CommandArgs block;
    args.StoreInto(block);
    return WriteSiamImage(*link_, &block);
  }
  void WriteSiamThrough(const Bytes& image, const std::vector<std::uint8_t>& parameters,
                        std::vector<Row> rows) {
    device_.Run(std::move(rows), [&](const Row&) { return WriteSiam(image, parameters); });
  }
  // What goes to the device: the image's body, without its header.
  static Bytes Body(const Bytes& image) {
    CFirmFile file;
    EXPECT_EQ(file.LoadSiam(image), kFirmOk);
    std::uint32_t size = 0;
    const std::uint8_t* body = file.GetData(&size, nullptr);
    // The bytes are copied while `file` still exists, since the pointer was obtained from it.
    return Bytes(body, body + size);
  }
  // A step: its parameter in the param, acknowledged, then confirmed by a Notice whose
  // byte 1 is the result.
  static Row Step(std::uint8_t parameter, std::uint8_t noticeResult, std::optional<int> result) {
    // One request draws two messages, first the acknowledgement and then the Notice. A
    // noticeResult of 0 confirms the step.
    return {Frame(kSet, kSiamStep, parameter),
            Accepted(kSiamStep, parameter) + Notice(Bytes{kNotice, noticeResult}), result};
  }
};

TEST_F(SiamTransfer, CountZeroEndsAfterTheBlocks) {
  const Bytes image = test::Build("kind=siam,size=5000");
  std::vector<Row> rows = StartAndBlocks(kSiamStart, kSiamBlock, Body(image), std::nullopt);
  // With no steps to follow, the command must return after the answer to the last block, so that
  // row gets the result.
  rows.back().result = kResultOk;
  WriteSiamThrough(image, {}, rows);
  EXPECT_EQ(progress_.front(), 21);
  EXPECT_EQ(progress_.back(), 100);
}

TEST_F(SiamTransfer, StepsWaitForTheirNotice) {
  const Bytes image = test::Build("kind=siam,size=300");
  // The steps go out in the order of the parameters. The second may start only after the first
  // one's Notice, and the overall result comes with the last Notice.
  WriteSiamThrough(image, {7, 9},
                   Then(StartAndBlocks(kSiamStart, kSiamBlock, Body(image), std::nullopt),
                        {Step(7, 0, std::nullopt), Step(9, 0, kResultOk)}));
}

TEST_F(SiamTransfer, NoticeWithAFailureOrACountBeyondEightIsRefused) {
  const Bytes image = test::Build("kind=siam,size=300");
  WriteSiamThrough(image, {7},
                   Then(StartAndBlocks(kSiamStart, kSiamBlock, Body(image), std::nullopt),
                        {Step(7, 1, kResultCloseNotAccepted)}));
  // The step was acknowledged, yet its Notice carried 1, so the transfer must not report
  // completion.
  EXPECT_THAT(progress_, ::testing::Not(::testing::Contains(100)));
  // Nine parameters, one more than the limit, are turned down before the start request.
  EXPECT_EQ(WriteSiam(image, std::vector<std::uint8_t>(9, 1)), kResultBadArguments);
  EXPECT_TRUE(device_.Finished()) << "nothing sent";
}

// After an accepted step only the Notice counts: a device that confirms and then leaves
// has done its step. Each case waits until the link has seen the departure, so the
// answer does not depend on when the device left.
TEST_F(SiamTransfer, StepIsSettledByItsNoticeAloneEvenWhenTheDeviceLeaves) {
  struct Case {
    const char* what;
    std::optional<std::uint8_t> notice;
    bool leaves;
    int expected;
  };
  const Case cases[] = {
      {"confirms, then leaves", 0, true, kResultOk},
      {"refuses, then leaves", 1, true, kResultCloseNotAccepted},
      {"leaves without a Notice", std::nullopt, true, kResultCloseNotAccepted},
      {"stays silent", std::nullopt, false, kResultTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh backend, device and link for each case, because a device that has left cannot serve
    // the next one.
    FakeHidBackend backend;
    ChatDevice device(backend.Add(kUsbVendorId, kProductIdUpdate));
    // Shortened durations, because the silent case has to wait until the time limit runs out.
    DeviceLink link(Timing::Shrunk(1000), &backend);
    ASSERT_TRUE(link.Open(kProductIdUpdate));
    // Queued before the departure, so the Notice is already there when the link stops.
    if (c.notice)
      device.Say(Notice(Bytes{kNotice, *c.notice}));
    if (c.leaves) {
      device.Say(Unplug());
      while (!link.IsStopped())
        std::this_thread::yield();
    }
    // Called directly, without sending a step, so the result depends on the Notice and the
    // departure alone.
    EXPECT_EQ(AwaitStepNotice(link), c.expected);
  }
}

}  // namespace
}  // namespace tbr
