// A conversation recorded through the real hidraw backend, against the simulated device
// on a umockdev pty, replays through the in-process path to the same result.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "hid/hidraw_backend.h"
#include "link/result_code.h"
#include "recording/conversation_reader.h"
#include "recording/conversation_recorder.h"
#include "recording/recording_backend.h"
#include "recording/replay_backend.h"
#include "sim/pty_attachment.h"
#include "sim/sim_clock.h"
#include "sim/simulated_device.h"
#include "sim/umockdev_node_host.h"
#include "test_images.h"
#include "umockdev_testbed.h"
#include "update_run.h"

namespace tbr {
namespace {

TEST(ReplayOfHidraw, RecordingReplaysToTheSameResult) {
  if (!testing::UmockdevTestbed::InMockEnvironment())
    GTEST_SKIP() << "needs umockdev-wrapper";
  const std::vector<std::uint8_t> package =
      test::BuildPackage({"kind=1,size=4096,version=1.05", "kind=2,size=2048,version=1.05"});
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tbr-replay-hidraw-" + std::to_string(::getpid()) + ".jsonl"))
                               .string();
  for (const char* faults : {"", "reject-block block=0 times=all"}) {
    SCOPED_TRACE(faults);
    int recorded = 1;
    {
      sim::DeviceConfig config;
      ASSERT_FALSE(config.faults.Parse(faults).has_value());
      config.modeSwitchDelay = sim::SimMillis{20};
      auto device =
          std::make_shared<sim::SimulatedDevice>(config, std::make_shared<sim::SteadySimClock>());
      sim::UmockdevNodeHost host;
      sim::PtyAttachment attachment(device, host);
      attachment.Start();
      HidrawBackend hidraw;
      ConversationRecorder recorder(ProgramConversationHeader("replay-test"));
      RecordingBackend recording(hidraw, recorder);
      std::string error;
      ASSERT_TRUE(recorder.StartFile(path, error)) << error;
      test::  // The replay's durations here too: its countdown leaves the window's version reads on
              // the update-mode device time to end before the writing begins, as a real countdown
              // does (both share the channel, and a replay needs the order of its requests).
          UpdateRun run(recording, ReplayBackend::HostTiming());
      recorded = run.Run(package);
    }
    EXPECT_EQ(recorded, faults[0] == '\0' ? kResultOk : kResultNotAccepted);

    std::string error;
    auto conversation = ReadConversationFile(path, error);
    ASSERT_TRUE(conversation) << error;
    EXPECT_EQ(conversation->header.inputReportLength, 65);
    ReplayBackend replay(std::move(*conversation));
    test::UpdateRun run(replay, ReplayBackend::HostTiming());
    EXPECT_EQ(run.Run(package), recorded) << replay.Progress();
    EXPECT_EQ(replay.Failure().value_or(""), "");
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tbr
