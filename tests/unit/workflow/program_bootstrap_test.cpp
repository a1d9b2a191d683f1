// The bootstrap's choices: which device for which options, the durations that go with
// it (a real device is never hurried), and which failure ends a program how.
#include "workflow/program_bootstrap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/device_ids.h"
#include "hid/hid_backend.h"

namespace tbr {
namespace {

using ::testing::StartsWith;

constexpr char kDivisorVariable[] = "TBR5400KD_UPDATER_TEST_TIME_DIVISOR";
constexpr char kSystemDivisorVariable[] = "TBR5400KD_UPDATER_TEST_SYSTEM_TIME_DIVISOR";

class ProgramBootstrapTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv(kDivisorVariable, "10", 1); }
  void TearDown() override {
    unsetenv(kDivisorVariable);
    unsetenv(kSystemDivisorVariable);
  }

  static ProgramDeviceOptions Options() { return ProgramDeviceOptions(); }
  static ProgramDeviceOptions Simulated() {
    ProgramDeviceOptions options = Options();
    options.simulated = sim::DeviceConfig();
    return options;
  }
};

TEST_F(ProgramBootstrapTest, TheTestDivisorShrinksOnlyTheSimulatedDevicesDurations) {
  ProgramBootstrap real("tbr5400kd-test");
  ASSERT_EQ(real.Start(Options()), std::nullopt);
  EXPECT_EQ(real.ProgramTiming().probeInterval, Timing::Production().probeInterval);

  ProgramBootstrap simulated("tbr5400kd-test");
  ASSERT_EQ(simulated.Start(Simulated()), std::nullopt);
  EXPECT_EQ(simulated.ProgramTiming().probeInterval, Timing::Shrunk(10).probeInterval);
  // The program reaches the simulated device, through the recorder.
  const auto present = simulated.Backend()->Enumerate();
  ASSERT_EQ(present.size(), 1u);
  EXPECT_EQ(present[0].productId, kProductIdNormal);
}

// The system's devices have a variable of their own, for a device that a test emulates
// there; it leaves the simulated device's durations to the other.
TEST_F(ProgramBootstrapTest, TheSystemDivisorShrinksOnlyTheSystemDevicesDurations) {
  setenv(kSystemDivisorVariable, "4", 1);
  ProgramBootstrap real("tbr5400kd-test");
  ASSERT_EQ(real.Start(Options()), std::nullopt);
  EXPECT_EQ(real.ProgramTiming().probeInterval, Timing::Shrunk(4).probeInterval);

  ProgramBootstrap simulated("tbr5400kd-test");
  ASSERT_EQ(simulated.Start(Simulated()), std::nullopt);
  EXPECT_EQ(simulated.ProgramTiming().probeInterval, Timing::Shrunk(10).probeInterval);
}

TEST_F(ProgramBootstrapTest, OptionsThatCannotBeUsedSayWhichAndHowTheProgramEnds) {
  struct Case {
    const char* what;
    ProgramDeviceOptions options;
    BootstrapFailure::Kind kind;
    const char* prefix;
  };
  ProgramDeviceOptions faults = Simulated();
  faults.rig.faultPlan = "no-such-fault";
  ProgramDeviceOptions replay = Options();
  replay.rig.replayFile = "/nonexistent/recording.jsonl";
  ProgramDeviceOptions record = Simulated();
  record.recordFile = "/nonexistent/folder/recording.jsonl";
  const Case cases[] = {
      {"fault plan", faults, BootstrapFailure::Kind::kDeviceOption, "--sim-faults: "},
      {"replay", replay, BootstrapFailure::Kind::kDeviceOption, "--replay: "},
      {"record", record, BootstrapFailure::Kind::kRecordFile, "--record: "},
  };
  for (const Case& c : cases) {
    ProgramBootstrap bootstrap("tbr5400kd-test");
    auto failure = bootstrap.Start(c.options);
    // The --record file is opened apart, once the program holds the single-instance marker.
    EXPECT_EQ(failure.has_value(), c.kind == BootstrapFailure::Kind::kDeviceOption) << c.what;
    if (!failure)
      failure = bootstrap.StartRecording();
    ASSERT_TRUE(failure.has_value()) << c.what;
    EXPECT_EQ(failure->kind, c.kind) << c.what;
    EXPECT_THAT(failure->message, StartsWith(c.prefix)) << c.what;
  }
}

}  // namespace
}  // namespace tbr
