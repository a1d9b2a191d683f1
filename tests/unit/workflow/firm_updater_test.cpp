#include "workflow/firm_updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "common/device_ids.h"
#include "fake_hid_backend.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"
#include "recording_sink.h"
#include "workflow/device_state.h"

namespace tbr {
namespace {

using test::RecordingSink;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Values = std::vector<std::intptr_t>;

// What the sequence dispatched, and how the stand-in commands answer. The handlers are
// plain functions, so they reach the script of the running test through one pointer.
struct Script {
  std::mutex mutex;
  std::vector<std::string> calls;
  int switchResult = kResultOk;
  bool switchEntersUpdateMode = true;  // the device re-appears at once
  std::vector<int> writeResults;       // per entry; missing: 0
  std::vector<std::uint32_t> sizes;
};
Script* gScript = nullptr;

int SwitchHandler(DeviceLink&, CommandArgs* args) {
  std::lock_guard lock(gScript->mutex);
  const int mode = (*args)[0];
  gScript->calls.push_back("switch " + std::to_string(mode));
  if (mode == 0 && gScript->switchEntersUpdateMode) {
    DeviceState().store(kDeviceStateUpdate);
  }
  return mode == 0 ? gScript->switchResult : kResultOk;
}

int WriteHandler(DeviceLink&, CommandArgs* args) {
  const FirmwareImageArgs f = FirmwareImageArgs::LoadFrom(*args);
  std::size_t index = 0;
  {
    std::lock_guard lock(gScript->mutex);
    index = gScript->sizes.size();
    gScript->calls.push_back("write " + std::to_string(f.image[0]));
    gScript->sizes.push_back(f.size);
  }
  const int result = index < gScript->writeResults.size() ? gScript->writeResults[index] : 0;
  if (f.callback != nullptr) {
    f.callback(21, f.userData);
    if (result == kResultOk)
      f.callback(100, f.userData);
  }
  return result;
}

const CommandEntry kTable[] = {{0x01, SwitchHandler}, {0x88, WriteHandler}};

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    gScript = &script_;
    backend_.Add(kUsbVendorId, kProductIdUpdate);
    ASSERT_TRUE(channel_->Open(CDeviceCommApp::kModeUpdate));
    DeviceState().store(kDeviceStateNormal);
  }
  void TearDown() override {
    updater_.reset();
    gScript = nullptr;
  }

  // Entries whose images start with 1, 2, 3, ...
  UpdateRequest Request(int count) {
    UpdateRequest request;
    for (int i = 0; i < count; ++i) {
      std::shared_ptr<std::uint8_t[]> image(new std::uint8_t[10 + i]{});
      image[0] = static_cast<std::uint8_t>(i + 1);
      request.entries[i] = {std::shared_ptr<const std::uint8_t>(image, image.get()),
                            static_cast<std::uint32_t>(10 + i), OnUpdateProgress, updater_.get()};
    }
    request.count = static_cast<std::uint32_t>(count);
    request.target = sink_;
    return request;
  }
  // Runs one update to its completion message; returns its ResultCode.
  std::intptr_t RunUpdate(int entries, bool withChannel = true) {
    if (withChannel)
      updater_->SetChannel(channel_);
    updater_->SetRequest(Request(entries));
    EXPECT_TRUE(updater_->Start("CFirmUpdater", 0));
    EXPECT_TRUE(sink_->WaitFor(kMsgUpdateFinished, 1));
    updater_->Stop(Millis{10000});
    return sink_->Values(kMsgUpdateFinished).at(0);
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(script_.mutex);
    return script_.calls;
  }

  Script script_;
  FakeHidBackend backend_;
  Timing timing_ = Timing::Shrunk(1000);
  std::shared_ptr<CDeviceCommApp> channel_ =
      std::make_shared<CDeviceCommApp>(CommandTable(kTable), timing_, &backend_);
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::shared_ptr<CFirmUpdater> updater_ = std::make_shared<CFirmUpdater>(timing_);
};

TEST_F(Updater, NormalModeDeviceIsSwitchedWrittenAndSwitchedBack) {
  EXPECT_EQ(RunUpdate(2), kResultOk);
  EXPECT_THAT(Calls(), ElementsAre("switch 0", "write 1", "write 2", "switch 1"));
  EXPECT_THAT(script_.sizes, ElementsAre(10u, 11u)) << "each entry's own image and size";

  // Countdown 1..20 through the first entry, then 21 and 100 per component, over 2.
  Values expected;
  for (int i = 1; i <= 20; ++i)
    expected.push_back(i / 2);
  for (int v : {21, 100})
    expected.push_back(v / 2);
  for (int v : {21, 100})
    expected.push_back((v + 100) / 2);
  EXPECT_EQ(sink_->Values(kMsgUpdateProgress), expected);
}

TEST_F(Updater, DeviceAlreadyInUpdateModeIsNotSwitched) {
  DeviceState().store(kDeviceStateUpdate);
  EXPECT_EQ(RunUpdate(1), kResultOk);
  EXPECT_THAT(Calls(), ElementsAre("write 1", "switch 1"));
  EXPECT_EQ(sink_->Values(kMsgUpdateProgress).size(), 20u + 2u) << "the countdown still runs";
}

TEST_F(Updater, SwitchFailingFourTimesPostsItsCode) {
  script_.switchResult = kResultTimeout;
  script_.switchEntersUpdateMode = false;
  EXPECT_EQ(RunUpdate(1), kResultTimeout);
  EXPECT_THAT(Calls(), ElementsAre("switch 0", "switch 0", "switch 0", "switch 0"));
  EXPECT_THAT(sink_->Values(kMsgUpdateProgress), IsEmpty()) << "no countdown";
}

// The device acknowledged and left before the sender saw the answer: the link reports
// itself stopped, and the device's return decides.
TEST_F(Updater, SwitchThatStopsTheLinkCountsAsDone) {
  script_.switchResult = kResultLinkStopped;
  EXPECT_EQ(RunUpdate(1), kResultOk);
  EXPECT_THAT(Calls(), ElementsAre("switch 0", "write 1", "switch 1"));
}

TEST_F(Updater, DeviceThatNeverComesBackGivesMinusTwoWithoutSwitchBack) {
  script_.switchEntersUpdateMode = false;
  EXPECT_EQ(RunUpdate(1), kResultNoUpdateMode);
  EXPECT_THAT(Calls(), ElementsAre("switch 0"));
}

TEST_F(Updater, ChannelNotReopenedInTimeGivesMinusTwo) {
  channel_->SetConnected(false);  // the device is back, but the window has not reopened
  EXPECT_EQ(RunUpdate(1), kResultNoUpdateMode);
  EXPECT_THAT(Calls(), ElementsAre("switch 0"));
}

TEST_F(Updater, LinkOfTheNormalModeDeviceIsNotTakenForTheUpdateModeOne) {
  // The device is back in update mode, but the window has not yet handled its departure:
  // the channel still holds the normal-mode link and its connected flag.
  backend_.Add(kUsbVendorId, kProductIdNormal);
  channel_->Close();
  ASSERT_TRUE(channel_->Open(CDeviceCommApp::kModeNormal));
  EXPECT_EQ(RunUpdate(1), kResultNoUpdateMode);
  EXPECT_THAT(Calls(), ElementsAre("switch 0"));
}

TEST_F(Updater, FailedEntryStopsTheWritingButNotTheSwitchBack) {
  script_.writeResults = {kResultOk, kResultNotAccepted, kResultOk};
  EXPECT_EQ(RunUpdate(3), kResultNotAccepted);
  EXPECT_THAT(Calls(), ElementsAre("switch 0", "write 1", "write 2", "switch 1"));
}

TEST_F(Updater, NoChannelPostsMinusFour) {
  EXPECT_EQ(RunUpdate(1, /*withChannel=*/false), kResultNoLink);
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(Updater, DestructionClosesTheChannelAndOwnerMayLetGoMidUpdate) {
  script_.switchEntersUpdateMode = false;  // the run waits for the device
  updater_->SetChannel(channel_);
  updater_->SetRequest(Request(1));
  ASSERT_TRUE(updater_->Start("CFirmUpdater", 0));
  updater_->Stop(Millis{0});  // abandoned: it may not be cancelled
  updater_.reset();           // the running sequence keeps its object
  EXPECT_TRUE(sink_->WaitFor(kMsgUpdateFinished, 1));
  // The last reference went with the run, and the object's end closed the channel.
  while (channel_->IsOpen())
    std::this_thread::yield();
  EXPECT_EQ(sink_->Values(kMsgUpdateFinished), Values{kResultNoUpdateMode});
}

}  // namespace
}  // namespace tbr
