// A whole update through the controller and the real hidraw backend, against the
// simulated device on a umockdev pty: the mode switch removes the node and a new one
// appears under the update-mode product ID, as on a real bus.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "fake_view.h"
#include "fast_timing.h"
#include "hid/hidraw_backend.h"
#include "hid/unit_filter_backend.h"
#include "link/result_code.h"
#include "queue_sink.h"
#include "sim/pty_attachment.h"
#include "sim/sim_clock.h"
#include "sim/simulated_device.h"
#include "sim/umockdev_node_host.h"
#include "sim/unit_identity.h"
#include "test_images.h"
#include "umockdev_testbed.h"
#include "workflow/attached_units.h"
#include "workflow/update_detail.h"
#include "workflow/updater_controller.h"

namespace tbr {
namespace {

using test::FakeView;
using test::FastTiming;
using test::QueueSink;

std::string VersionOf(sim::SimulatedDevice& device, std::uint8_t selector) {
  const auto text = device.Version(selector);
  return text ? std::string(reinterpret_cast<const char*>(text->data()), 4) : std::string();
}

class WholeUpdateOverHidraw : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::UmockdevTestbed::InMockEnvironment()) {
      GTEST_SKIP() << "needs umockdev-wrapper";
    }
  }
  void TearDown() override {
    controller_.reset();
    attachment_.reset();
  }
  void Start(const char* faults) {
    sim::DeviceConfig config;
    ASSERT_FALSE(config.faults.Parse(faults).has_value());
    config.modeSwitchDelay = sim::SimMillis{20};
    device_ = std::make_shared<sim::SimulatedDevice>(config, clock_);
    attachment_ = std::make_unique<sim::PtyAttachment>(device_, host_);
    attachment_->Start();
    controller_ = std::make_unique<UpdaterController>(view_, sink_, timing_, &hidraw_);
    controller_->BeginStartUp();
    ASSERT_TRUE(controller_->CompleteStartUp(test::Parsed(package_)));
    PumpUntil([&] { return controller_->StartEnabled(); });
  }
  void PumpUntil(const std::function<bool()>& done) {
    while (!done()) {
      QueueSink::Message m;
      ASSERT_TRUE(sink_.Take(&m)) << "nothing more was posted";
      controller_->HandleMessage(m.message, m.wParam, 0);
    }
  }
  int Update() {
    controller_->OnStart();
    EXPECT_EQ(controller_->State(), DialogState::kUpdating);
    PumpUntil([&] { return controller_->State() == DialogState::kFinished; });
    return view_.results.empty() ? 1 : view_.results.back();
  }

  FakeView view_;
  QueueSink sink_;
  Timing timing_ = FastTiming();
  HidrawBackend hidraw_;
  sim::UmockdevNodeHost host_;
  std::vector<std::uint8_t> package_ =
      test::BuildPackage({"kind=1,size=9000,version=1.05", "kind=2,size=5000,version=1.05"});
  std::shared_ptr<sim::SteadySimClock> clock_ = std::make_shared<sim::SteadySimClock>();
  std::shared_ptr<sim::SimulatedDevice> device_;
  std::unique_ptr<sim::PtyAttachment> attachment_;
  std::unique_ptr<UpdaterController> controller_;
};

TEST_F(WholeUpdateOverHidraw, NormalModeDeviceEndsAtThePackageVersions) {
  Start("");
  EXPECT_EQ(Update(), kResultOk);
  EXPECT_EQ(controller_->StatusId(), 4005);
  EXPECT_EQ(VersionOf(*device_, 0x21), "1.05");
  EXPECT_EQ(VersionOf(*device_, 0x20), "1.05");
}

TEST_F(WholeUpdateOverHidraw, ARejectedStartFailsWithoutSuccessText) {
  Start("reject-start times=3");
  EXPECT_EQ(Update(), kResultNotAccepted);
  EXPECT_EQ(controller_->StatusId(), 4006);
  EXPECT_EQ(VersionOf(*device_, 0x21), "1.00");
}

// Through the real backend the failure keeps where it happened, and the window's
// reason names it.
TEST_F(WholeUpdateOverHidraw, ARefusedBlockKeepsItsBlockInTheDetail) {
  Start("reject-block block=1 times=all");
  EXPECT_EQ(Update(), kResultNotAccepted);
  EXPECT_EQ(controller_->StatusId(), 4006);
  const UpdateDetail& detail = controller_->LastDetail();
  EXPECT_EQ(detail.result, kResultNotAccepted);
  EXPECT_EQ(detail.step, UpdateStep::kWrite);
  EXPECT_EQ(detail.transfer.block, 1);
  EXPECT_GT(detail.transfer.offset, 0u);
  const std::string reason = DetailReason(detail, kUiEnglish);
  EXPECT_NE(reason.find("block 1 "), std::string::npos) << reason;
  EXPECT_NE(DetailJson(detail).find("\"block\": 1,"), std::string::npos) << DetailJson(detail);
}

// Two units on the testbed, both in normal mode: through the real hidraw backend each has
// its own unit id from HID_PHYS and HID_UNIQ, and an update of the second through a filter
// on its id follows it through both node changes and leaves the first untouched.
TEST_F(WholeUpdateOverHidraw, OnlyTheChosenOfTwoUnitsIsWritten) {
  sim::DeviceConfig config;
  config.modeSwitchDelay = sim::SimMillis{20};
  device_ = std::make_shared<sim::SimulatedDevice>(config, clock_);
  attachment_ = std::make_unique<sim::PtyAttachment>(device_, host_);
  attachment_->Start();
  sim::UmockdevNodeHost secondHost(host_, 1);
  auto second = std::make_shared<sim::SimulatedDevice>(config, clock_);
  sim::PtyAttachment secondAttachment(second, secondHost);
  secondAttachment.Start();

  const std::vector<AttachedUnit> units = ListAttachedUnits(hidraw_);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].id, sim::UnitId(0));
  EXPECT_EQ(units[1].id, sim::UnitId(1));
  EXPECT_EQ(units[1].serial, sim::UnitSerial(1));

  UnitFilterBackend chosen(hidraw_, units[1].id);
  controller_ = std::make_unique<UpdaterController>(view_, sink_, timing_, &chosen);
  controller_->BeginStartUp();
  ASSERT_TRUE(controller_->CompleteStartUp(test::Parsed(package_)));
  PumpUntil([&] { return controller_->StartEnabled(); });
  EXPECT_EQ(Update(), kResultOk);
  EXPECT_EQ(VersionOf(*second, 0x21), "1.05");
  EXPECT_EQ(VersionOf(*device_, 0x21), "1.00");
  for (const sim::TranscriptEntry& entry : device_->TranscriptEntries())
    EXPECT_EQ(entry.kind, sim::TranscriptKind::kEvent) << "a request reached the other unit";
  controller_.reset();
  secondAttachment.Stop();
}

}  // namespace
}  // namespace tbr
