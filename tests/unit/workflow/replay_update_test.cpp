// A whole update recorded against the simulated device (with a fault plan) and played
// back through the controller: the replay must give the same result, and a recording
// whose host side was edited must fail at the edited event.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "link/result_code.h"
#include "recording/conversation_reader.h"
#include "recording/conversation_recorder.h"
#include "recording/recording_backend.h"
#include "recording/replay_backend.h"
#include "sim/in_process_backend.h"
#include "sim/sim_clock.h"
#include "sim/simulated_device.h"
#include "test_images.h"
#include "update_run.h"
#include "workflow/conversation_on_failure.h"
#include "workflow/update_detail.h"
#include "workflow/update_history.h"

namespace tbr {
namespace {

using test::UpdateRun;
using ::testing::HasSubstr;

class ReplayUpdate : public ::testing::Test {
 protected:
  // Records an update against the simulated device with `faults`; returns its result.
  // With a history, a failed update keeps its conversation beside its entry.
  int Record(const char* faults, const std::shared_ptr<UpdateHistory>& history = nullptr) {
    sim::DeviceConfig config;
    EXPECT_FALSE(config.faults.Parse(faults).has_value());
    config.modeSwitchDelay = sim::SimMillis{5};
    auto device =
        std::make_shared<sim::SimulatedDevice>(config, std::make_shared<sim::SteadySimClock>());
    sim::InProcessBackend simulated(device);
    ConversationRecorder recorder(ProgramConversationHeader("replay-test"));
    RecordingBackend recording(simulated, recorder);
    std::string error;
    EXPECT_TRUE(recorder.StartFile(path_, error)) << error;
    // The replay's durations here too: its countdown leaves the window's version reads on
    // the update-mode device time to end before the writing begins, as a real countdown
    // does (both share the channel, and a replay needs the order of its requests).
    UpdateRun run(recording, ReplayBackend::HostTiming());
    if (history) {
      history->SetFailureDump(KeepConversationOnFailure(recorder));
      run.controller.SetHistory(history, true);
    }
    const int result = run.Run(package_);
    detail_ = DetailJson(run.controller.LastDetail());
    if (history)
      history->SetFailureDump(nullptr);  // the recorder ends here
    return result;
  }

  static std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Replays `text` through a fresh controller; returns its result.
  int Replay(const std::string& text, ReplayBackend** replay = nullptr) {
    std::string error;
    auto conversation = ParseConversation(text, error);
    EXPECT_TRUE(conversation) << error;
    if (!conversation)
      return 1;
    replay_ = std::make_unique<ReplayBackend>(std::move(*conversation));
    if (replay)
      *replay = replay_.get();
    UpdateRun run(*replay_, ReplayBackend::HostTiming());
    const int result = run.Run(package_);
    replayDetail_ = DetailJson(run.controller.LastDetail());
    return result;
  }

  void TearDown() override { std::filesystem::remove(path_); }

  std::string path_ = (std::filesystem::temp_directory_path() /
                       ("tbr-replay-update-" + std::to_string(::getpid()) + ".jsonl"))
                          .string();
  std::vector<std::uint8_t> package_ =
      test::BuildPackage({"kind=1,size=4096,version=1.05", "kind=2,size=2048,version=1.05"});
  std::unique_ptr<ReplayBackend> replay_;
  std::string detail_;        // of the last recorded update
  std::string replayDetail_;  // of the last replayed one
};

TEST_F(ReplayUpdate, ReplayGivesTheRecordedResult) {
  const struct {
    const char* faults;
    int result;
  } kCases[] = {
      {"", kResultOk},
      {"reject-block block=0 times=all", kResultNotAccepted},
      {"reject-start skip=1 times=3", kResultNotAccepted},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.faults);
    ASSERT_EQ(Record(c.faults), c.result);
    ReplayBackend* replay = nullptr;
    EXPECT_EQ(Replay(Text(), &replay), c.result) << replay->Progress();
    EXPECT_EQ(replayDetail_, detail_);
    EXPECT_EQ(detail_ == "{}", c.result == kResultOk) << detail_;
    EXPECT_EQ(replay->Failure().value_or(""), "");
  }
}

TEST_F(ReplayUpdate, EditedRecordingFailsAtTheEditedEvent) {
  ASSERT_EQ(Record(""), kResultOk);
  std::vector<std::string> lines;
  std::istringstream in(Text());
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  // An output report in the middle of the writing (line i holds event i): its first
  // payload byte changed.
  std::size_t edited = lines.size() / 2;
  while (lines[edited].find("\"event\":\"out\"") == std::string::npos)
    ++edited;
  const std::size_t data = lines[edited].find("\"data\":\"") + 10;
  lines[edited][data] = lines[edited][data] == 'f' ? '0' : 'f';
  std::string text;
  for (const std::string& l : lines)
    text += l + "\n";

  ReplayBackend* replay = nullptr;
  EXPECT_NE(Replay(text, &replay), kResultOk);
  const auto failure = replay->Failure();
  ASSERT_TRUE(failure);
  EXPECT_THAT(*failure,
              HasSubstr("event " + std::to_string(edited) + ": expected the output report"));
}

TEST_F(ReplayUpdate, FailedUpdateKeepsItsConversationBesideItsHistoryEntry) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tbr-replay-history-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  auto history = std::make_shared<UpdateHistory>(folder.string(), "replay-test");
  ASSERT_EQ(Record("", history), kResultOk);
  ASSERT_EQ(Record("reject-block block=0 times=all", history), kResultNotAccepted);

  const HistoryContents contents = ReadHistory(folder.string());
  ASSERT_EQ(contents.attempts.size(), 2u);
  EXPECT_EQ(contents.attempts[0].recording, "") << "a good update keeps none";
  const std::string kept = contents.attempts[1].recording;
  EXPECT_EQ(std::filesystem::path(kept).parent_path(), folder / "recordings");
  EXPECT_EQ(std::filesystem::path(kept).stem(), contents.attempts[1].id);
  // The whole of this short conversation fits the ring, so it replays to the same result.
  ReplayBackend* replay = nullptr;
  EXPECT_EQ(Replay(Text(kept), &replay), kResultNotAccepted);
  EXPECT_EQ(replay->Failure().value_or(""), "");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tbr
