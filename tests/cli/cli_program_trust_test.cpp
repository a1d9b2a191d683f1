// What the command-line updater keeps can neither be redirected nor emptied by another
// instance: a state folder that others may write to is skipped, a link is never followed,
// and --record is opened only once the program is the one updater running.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/single_instance.h"
#include "cli_program_fixture.h"

namespace tbr::cli_test {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(CliProgram, AStateFolderOthersMayWriteToIsSkippedAndTheUpdateGoesOn) {
  const std::string state = dir_ + "/state/tbr5400kd";
  std::filesystem::create_directories(state);
  ASSERT_EQ(::chmod(state.c_str(), 0770), 0);
  const ProgramRun run = Cli({"update", "--yes", "--simulate", "--package", package_,
                              "--sim-faults", "reject-start times=all"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const std::string told =
      "cannot keep the update history: " + state + ": others may write to this folder";
  ASSERT_THAT(run.err, HasSubstr(told));
  EXPECT_EQ(run.err.find("cannot keep"), run.err.rfind("cannot keep"));
  EXPECT_TRUE(std::filesystem::is_empty(state));

  EXPECT_EQ(Cli({"update", "--yes", "--simulate", "--package", package_}).exitCode, 0);
}

// The history is listed only from a folder it could have been written in: one that others
// may write to, or a history that is a link, could show attempts that never happened.
TEST_F(CliProgram, HistoryIsNotListedFromAFolderOthersMayWriteTo) {
  ASSERT_EQ(Cli({"update", "--yes", "--simulate", "--package", package_}).exitCode, 0);
  const std::string state = dir_ + "/state/tbr5400kd";
  ASSERT_EQ(::chmod(state.c_str(), 0770), 0);
  for (const bool json : {false, true}) {
    const ProgramRun run = json ? Cli({"history", "--json"}) : Cli({"history"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string told = "cannot read the update history: " + state +
                             ": others may write to this folder (mode 0770); not used";
    EXPECT_THAT(run.err, HasSubstr(told));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("Firmware has been updated.")));
  }
}

TEST_F(CliProgram, HistoryNeverReadsThroughALink) {
  const std::string state = dir_ + "/state/tbr5400kd";
  std::filesystem::create_directories(state);
  ASSERT_EQ(::chmod(state.c_str(), 0700), 0);
  const std::string elsewhere = dir_ + "/elsewhere.jsonl";
  ASSERT_EQ(Cli({"update", "--yes", "--simulate", "--package", package_}).exitCode, 0);
  std::filesystem::rename(HistoryFile(), elsewhere);
  std::filesystem::create_symlink(elsewhere, HistoryFile());

  const ProgramRun run = Cli({"history"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("cannot read the update history: " + HistoryFile() + ": "));
  EXPECT_THAT(run.out, Not(HasSubstr("Firmware has been updated.")));
}

TEST_F(CliProgram, AFailedUpdateNeverWritesOrPrunesThroughARecordingsLink) {
  const std::string elsewhere = dir_ + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  for (int i = 0; i < 100; ++i)  // as many as are kept: one more would prune the oldest
    std::ofstream(elsewhere + "/old-" + std::to_string(i) + ".jsonl") << i;
  const std::string state = dir_ + "/state/tbr5400kd";
  std::filesystem::create_directories(state);
  ASSERT_EQ(::chmod(state.c_str(), 0700), 0);
  std::filesystem::create_directory_symlink(elsewhere, state + "/recordings");

  const ProgramRun run = Cli({"update", "--yes", "--simulate", "--package", package_,
                              "--sim-faults", "reject-start times=all"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr(state + "/recordings: is a symbolic link; not followed"));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) {
    ++files;
    EXPECT_EQ(entry.path().filename().string().rfind("old-", 0), 0u) << entry.path();
  }
  EXPECT_EQ(files, 100u);
  EXPECT_EQ(Slurp(elsewhere + "/old-0.jsonl"), "0");
  // The history itself is kept; its line names no recording.
  EXPECT_THAT(Slurp(HistoryFile()), HasSubstr("\"event\":\"result\""));
  EXPECT_THAT(Slurp(HistoryFile()), Not(HasSubstr("\"recording\"")));
}

TEST_F(CliProgram, RecordIsANewPrivateFileAndNeverFollowsALink) {
  const mode_t oldMask = ::umask(0);  // the mode is private from the start, whatever the umask
  const std::string recording = dir_ + "/new.jsonl";
  const ProgramRun made = Cli({"status", "--simulate", "--record", recording});
  ::umask(oldMask);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  struct stat st {};
  ASSERT_EQ(::stat(recording.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_THAT(Slurp(recording), HasSubstr("\"program\""));

  const std::string target = dir_ + "/target";
  std::ofstream(target) << "not to be touched";
  const std::string link = dir_ + "/link.jsonl";
  std::filesystem::create_symlink(target, link);
  const ProgramRun refused = Cli({"status", "--simulate", "--record", link});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_THAT(refused.err, HasSubstr("--record: " + link +
                                     ": cannot be created for the "
                                     "recording (a symbolic link, not followed)"));
  EXPECT_EQ(Slurp(target), "not to be touched");
}

TEST_F(CliProgram, ASecondInstanceLeavesTheRecordFileAlone) {
  const std::string recording = dir_ + "/earlier.jsonl";
  std::ofstream(recording) << "an earlier recording\n";
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  SingleInstance other;
  ASSERT_EQ(other.Claim(), SingleInstance::Result::kClaimed);
  const ProgramRun run = Cli({"status", "--simulate", "--record", recording});
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(Slurp(recording), "an earlier recording\n");
}

}  // namespace
}  // namespace tbr::cli_test
