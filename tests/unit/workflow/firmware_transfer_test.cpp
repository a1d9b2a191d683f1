#include "commands/firmware_transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/device_ids.h"
#include "firmware/crc16.h"
#include "link/device_link.h"
#include "link/main_window.h"
#include "link/result_code.h"
#include "recording_sink.h"
#include "scripted_device.h"
#include "test_images.h"

namespace tbr {
namespace {

using test::Bytes;
using test::ResponseFrame;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::uint16_t kStart = 0x0900, kBlock = 0x0901, kClose = 0x0903;
constexpr std::uint16_t kSiamStart = 0x0D08, kSiamBlock = 0x0D09, kSiamStep = 0x0D0B;

std::uint16_t CodeOf(const Bytes& frame) {
  return static_cast<std::uint16_t>(frame[1] | (frame[2] << 8));
}
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t Le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The device's side of a transfer, with the faults a test asks for. Answers on the
// writing thread, so nothing here depends on timing.
struct TransferDevice {
  int rejectStarts = 0;              // answer this many start requests with the wrong kind
  int rejectedBlock = -1;            // this block (0-based) ...
  int rejectBlockTimes = 0;          // ... is rejected this many times
  std::uint8_t lastBlockResult = 0;  // payload byte of every block answer
  bool acceptClose = true;
  int unplugAtBlock = -1;  // the device goes away when this block arrives
  FakeHidInterface* device = nullptr;

  int blocksSeen = 0;
  int currentBlockRejections = 0;

  std::optional<Bytes> Answer(const Bytes& request) {
    const std::uint16_t code = CodeOf(request);
    if (code == kStart || code == kSiamStart) {
      if (rejectStarts > 0) {
        --rejectStarts;
        return ResponseFrame(2, code, 0, 0);
      }
      return ResponseFrame(1, code, 0, 0);
    }
    if (code == kBlock || code == kSiamBlock) {
      if (blocksSeen == unplugAtBlock) {
        device->Unplug();
        return std::nullopt;
      }
      if (blocksSeen == rejectedBlock && currentBlockRejections < rejectBlockTimes) {
        ++currentBlockRejections;
        return ResponseFrame(1, code, 0, 0);  // wrong length
      }
      ++blocksSeen;
      return ResponseFrame(1, code, 0, 1, {lastBlockResult});
    }
    if (code == kClose) {
      // A failing status makes SendRequest itself fail, as a time-out does: either only
      // costs a try.
      if (!acceptClose)
        return ResponseFrame(1, code, 0, 0, {}, /*status=*/1);
      return ResponseFrame(1, code, 0, 0);
    }
    return std::nullopt;
  }
};

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMainWindow(&notifications_);
    device_.SetResponder([this](const Bytes& r) { return script_.Answer(r); });
    script_.device = &interface_;
  }
  void TearDown() override {
    link_.reset();
    RegisterMainWindow(nullptr);
  }
  void Open(const Timing& timing = Timing::Production()) {
    link_ = std::make_unique<DeviceLink>(timing, &backend_);
    ASSERT_TRUE(link_->Open(kProductIdUpdate));
  }

  static void Record(std::int32_t value, void* userData) {
    static_cast<std::vector<int>*>(userData)->push_back(value);
  }
  int Write(const Bytes& image) {
    if (!link_)
      Open();
    CommandArgs args;
    FirmwareImageArgs{image.data(), static_cast<std::uint32_t>(image.size()), Record, &progress_}
        .StoreInto(args);
    return WriteFirmwareImage(*link_, &args);
  }
  std::vector<Bytes> RequestsWithCode(std::uint16_t code) const {
    std::vector<Bytes> found;
    for (const Bytes& r : device_.Requests()) {
      if (CodeOf(r) == code)
        found.push_back(r);
    }
    return found;
  }

  RecordingSink notifications_;
  FakeHidBackend backend_;
  FakeHidInterface& interface_ = backend_.Add(kUsbVendorId, kProductIdUpdate);
  test::ScriptedDevice device_{interface_};
  TransferDevice script_;
  std::unique_ptr<DeviceLink> link_;
  std::vector<int> progress_;
};

TEST_F(Transfer, ImageGoesOutInBlocksWithOffsetsChecksumsAndProgress) {
  const struct {
    std::size_t size;
    std::vector<std::uint32_t> blockLengths;
    std::vector<int> progress;
  } cases[] = {
      {600, {600}, {21, 98, 100}},
      {4096, {4096}, {21, 98, 100}},
      {4097, {4096, 1}, {21, 97, 98, 100}},
      {9000, {4096, 4096, 808}, {21, 56, 91, 98, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    progress_.clear();
    script_.blocksSeen = 0;
    const std::size_t earlier = device_.Requests().size();

    const Bytes image = test::Build("kind=1,size=" + std::to_string(c.size));
    const Bytes before = image;
    ASSERT_EQ(Write(image), kResultOk);
    EXPECT_EQ(image, before) << "the caller's bytes stay as they were";
    EXPECT_THAT(progress_, ElementsAreArray(c.progress));
    EXPECT_FALSE(link_->TransferActive());

    const std::vector<Bytes> all = device_.Requests();
    const std::vector<Bytes> requests(all.begin() + static_cast<std::ptrdiff_t>(earlier),
                                      all.end());
    ASSERT_EQ(requests.size(), c.blockLengths.size() + 2);
    const Bytes& start = requests.front();
    EXPECT_EQ(start.size(), 15u);
    EXPECT_EQ(CodeOf(start), kStart);
    EXPECT_EQ(Le16(start, 6), 7);
    EXPECT_EQ(start[8], 3) << "kind 1 announces target type 3";
    EXPECT_EQ(Le32(start, 9), c.size);
    EXPECT_EQ(Le16(start, 13), Crc16(image.data(), image.size()));

    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < c.blockLengths.size(); ++i) {
      const Bytes& block = requests[1 + i];
      const std::uint32_t n = c.blockLengths[i];
      ASSERT_EQ(block.size(), 14 + n);
      EXPECT_EQ(CodeOf(block), kBlock);
      EXPECT_EQ(Le16(block, 6), n + 6);
      EXPECT_EQ(Le32(block, 8), offset);
      EXPECT_EQ(Le16(block, 12), Crc16(image.data() + offset, n));
      EXPECT_TRUE(std::equal(block.begin() + 14, block.end(), image.begin() + offset));
      offset += n;
    }
    EXPECT_EQ(CodeOf(requests.back()), kClose);
    EXPECT_EQ(requests.back().size(), 8u);
  }
}

TEST_F(Transfer, StartRejectedThreeTimesSendsNoBlock) {
  script_.rejectStarts = 3;
  EXPECT_EQ(Write(test::Build("kind=4,size=300")), kResultNotAccepted);
  EXPECT_EQ(RequestsWithCode(kStart).size(), 3u);
  EXPECT_THAT(RequestsWithCode(kBlock), IsEmpty());
  EXPECT_THAT(progress_, IsEmpty());
}

TEST_F(Transfer, BlockRejectedFourTimesStillGoesThroughButNotFive) {
  script_.rejectedBlock = 1;
  script_.rejectBlockTimes = 4;
  EXPECT_EQ(Write(test::Build("kind=1,size=5000")), kResultOk);
  EXPECT_EQ(RequestsWithCode(kBlock).size(), 6u);
  EXPECT_EQ(RequestsWithCode(kClose).size(), 1u);

  script_.blocksSeen = 0;
  script_.currentBlockRejections = 0;
  script_.rejectBlockTimes = 5;
  progress_.clear();
  EXPECT_EQ(Write(test::Build("kind=1,size=5000")), kResultNotAccepted);
  EXPECT_EQ(RequestsWithCode(kBlock).size(), 6u + 6u) << "block 0, then five tries of block 1";
  EXPECT_EQ(RequestsWithCode(kClose).size(), 1u) << "no closing request after the failure";
  EXPECT_THAT(progress_, ElementsAre(21, 84)) << "no 100 after a failure";
}

TEST_F(Transfer, LastBlockResultOtherThanZeroFails) {
  script_.lastBlockResult = 1;
  EXPECT_EQ(Write(test::Build("kind=2,size=700")), kResultNotAccepted);
  EXPECT_THAT(RequestsWithCode(kClose), IsEmpty());
}

TEST_F(Transfer, ClosingRequestFailingFiveTimesFails) {
  script_.acceptClose = false;
  EXPECT_EQ(Write(test::Build("kind=4,size=300")), kResultCloseNotAccepted);
  EXPECT_EQ(RequestsWithCode(kClose).size(), 5u);
  EXPECT_THAT(progress_, ElementsAre(21, 98));
}

TEST_F(Transfer, UnplugDuringBlocksGivesLinkStoppedWithoutNotification) {
  script_.unplugAtBlock = 1;
  EXPECT_EQ(Write(test::Build("kind=1,size=9000")), kResultLinkStopped);
  EXPECT_EQ(RequestsWithCode(kBlock).size(), 2u) << "no further try once the link stopped";
  EXPECT_FALSE(link_->TransferActive());
  link_->Close();
  EXPECT_THAT(notifications_.All(), IsEmpty());
}

TEST_F(Transfer, InvalidImagesSendNothing) {
  EXPECT_EQ(Write(test::Build("kind=1,size=600,bad-check")), kResultChecksum);
  EXPECT_EQ(Write(test::Build("kind=raw,size=600")), kResultImageRejected);
  EXPECT_THAT(device_.Requests(), IsEmpty());
  EXPECT_THAT(progress_, IsEmpty());
  Open();
  EXPECT_EQ(WriteFirmwareImage(*link_, nullptr), kResultBadArguments);
}

class SiamTransfer : public Transfer {
 protected:
  int WriteSiam(const Bytes& image, std::vector<std::uint8_t> parameters) {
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
  // A Notice report whose byte 1 is `status` (0 confirms a step).
  static FakeHidInterface::Report NoticeReport(std::uint8_t status) {
    FakeHidInterface::Report notice(65, 0);
    notice[1] = 0x90;
    notice[2] = 4;
    notice[3] = status;
    return notice;
  }
  // Answers a step with its acknowledgement and then the Notice `noticeStatus`.
  void AnswerStepsWithNotice(std::uint8_t noticeStatus) {
    device_.SetResponder([this, noticeStatus](const Bytes& r) -> std::optional<Bytes> {
      if (CodeOf(r) != kSiamStep)
        return script_.Answer(r);
      FakeHidInterface::Report ack(65, 0);
      const Bytes frame = ResponseFrame(1, kSiamStep, r[3], 0);
      ack[1] = 0x83;
      std::copy(frame.begin(), frame.end(), ack.begin() + 2);
      interface_.PushInputReport(ack);
      interface_.PushInputReport(NoticeReport(noticeStatus));
      return std::nullopt;
    });
  }
};

TEST_F(SiamTransfer, CountZeroEndsAfterTheBlocks) {
  EXPECT_EQ(WriteSiam(test::Build("kind=siam,size=5000"), {}), kResultOk);
  const std::vector<Bytes> requests = device_.Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(CodeOf(requests.front()), kSiamStart);
  EXPECT_EQ(requests.front().size(), 14u);
  for (std::size_t i = 1; i < requests.size(); ++i)
    EXPECT_EQ(CodeOf(requests[i]), kSiamBlock);
  EXPECT_EQ(progress_.front(), 21);
  EXPECT_EQ(progress_.back(), 100);
}

TEST_F(SiamTransfer, StepsWaitForTheirNotice) {
  AnswerStepsWithNotice(0);
  EXPECT_EQ(WriteSiam(test::Build("kind=siam,size=300"), {7, 9}), kResultOk);
  const std::vector<Bytes> steps = RequestsWithCode(kSiamStep);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0][3], 7);
  EXPECT_EQ(steps[1][3], 9);
}

TEST_F(SiamTransfer, NoticeWithAFailureOrACountBeyondEightIsRefused) {
  AnswerStepsWithNotice(1);
  EXPECT_EQ(WriteSiam(test::Build("kind=siam,size=300"), {7}), kResultCloseNotAccepted);
  EXPECT_THAT(progress_, ::testing::Not(::testing::Contains(100)));
  EXPECT_EQ(WriteSiam(test::Build("kind=siam,size=300"), std::vector<std::uint8_t>(9, 1)),
            kResultBadArguments);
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
    FakeHidBackend backend;
    FakeHidInterface& device = backend.Add(kUsbVendorId, kProductIdUpdate);
    DeviceLink link(Timing::Shrunk(1000), &backend);
    ASSERT_TRUE(link.Open(kProductIdUpdate));
    if (c.notice)
      device.PushInputReport(NoticeReport(*c.notice));
    if (c.leaves) {
      device.Unplug();
      while (!link.IsStopped())
        std::this_thread::yield();
    }
    EXPECT_EQ(AwaitStepNotice(link), c.expected);
  }
}

}  // namespace
}  // namespace tbr
