// The measurement options: the application plays its user and ends by itself.
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/product_data.h"
#include "res/builtin_package.h"
#include "sim/in_process_backend.h"
#include "ui/unattended_run.h"
#include "ui/updater_app.h"

namespace tbr {
namespace {

using namespace std::chrono_literals;

struct UnattendedCase {
  const char* name;
  UnattendedMode mode;
  const char* versions;  // installed on the device, or nullptr for the defaults
  const char* faults;
  int exitCode;
  int imagesClosed;  // closing requests the device received
};

class UnattendedRunTest : public ::testing::TestWithParam<UnattendedCase> {};

// The real windows and message boxes: nothing answers them but the application itself.
TEST_P(UnattendedRunTest, EndsByItselfWithTheOutcome) {
  const UnattendedCase& c = GetParam();
  sim::DeviceConfig config;
  config.modeSwitchDelay = 5ms;
  if (c.versions != nullptr) {
    ASSERT_FALSE(sim::ParseVersions(c.versions, &config.versions));
  }
  if (c.faults != nullptr) {
    ASSERT_FALSE(config.faults.Parse(c.faults));
  }
  auto device =
      std::make_shared<sim::SimulatedDevice>(config, std::make_shared<sim::SteadySimClock>());
  sim::InProcessBackend backend(device);

  MainDlgOptions options;
  options.product = BuiltInProductData();
  options.timing.probeInterval = 2ms;
  options.timing.countdownStep = 1ms;
  options.timing.updateModePoll = 1ms;
  options.backend = &backend;
  options.simulated = true;
  options.package = [] { return BuiltinPackage(); };
  CUpdaterApp app(options, std::make_unique<UnattendedRun>(c.mode));
  EXPECT_EQ(app.Run(), c.exitCode);
  EXPECT_EQ(device->CountRequests(0x0903), c.imagesClosed);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UnattendedRunTest,
    ::testing::Values(UnattendedCase{"ReadyWritesNothing", UnattendedMode::kExitWhenReady, nullptr,
                                     nullptr, kExitUpdated, 0},
                      UnattendedCase{"WholeUpdate", UnattendedMode::kExitAfterUpdate, nullptr,
                                     nullptr, kExitUpdated, 2},
                      // The "No update needed" question is answered with OK.
                      UnattendedCase{"UpToDateDeviceAfterTheQuestion",
                                     UnattendedMode::kExitAfterUpdate, "0x21=1.05,0x20=1.05",
                                     nullptr, kExitUpdated, 2},
                      UnattendedCase{"FailedUpdate", UnattendedMode::kExitAfterUpdate, nullptr,
                                     "reject-block block=0 times=all", kExitUpdateFailed, 0}),
    [](const ::testing::TestParamInfo<UnattendedCase>& run) { return run.param.name; });

}  // namespace
}  // namespace tbr
