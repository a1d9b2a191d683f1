// The update history as the command-line updater keeps and lists it (Linux only: the tests
// give each run its own XDG_STATE_HOME).
#include "cli_program_fixture.h"

namespace tbr::cli_test {
namespace {

// The runs share one state directory within the test, so each update adds to the history read
// afterwards. The listing must be checked before any update to see the empty case.
TEST_F(CliProgram, HistoryListsEveryUpdateAttempt) {
  const ProgramRun empty = Cli({"history"});
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_THAT(empty.out, HasSubstr("No update attempt has been recorded yet"));

  EXPECT_EQ(Cli({"update", "--yes", "--simulate", "--package", package_}).exitCode, 0);
  EXPECT_EQ(Cli({"update", "--yes", "--simulate", "--package", package_, "--sim-faults",
                 "reject-start times=all"})
                .exitCode,
            1);
  // Opened for appending, because the default mode would truncate the file and lose both recorded
  // attempts.
  std::ofstream(HistoryFile(), std::ios::app) << "a damaged line\n";

  const ProgramRun json = Cli({"history", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  const Json history = Json::parse(json.out);
  EXPECT_EQ(history["file"], HistoryFile());
  EXPECT_EQ(history["skipped"], 1);
  // An assertion that ends the test, since indexing a const JSON array past its end is undefined
  // behaviour.
  ASSERT_EQ(history["attempts"].size(), 2u);
  const Json& good = history["attempts"][0];
  EXPECT_EQ(good["start"]["program"], "tbr5400kd-cli");
  EXPECT_EQ(good["start"]["package"]["file"], package_);
  EXPECT_EQ(good["start"]["device"]["simulated"], true);
  EXPECT_EQ(good["result"]["result"], 0);
  EXPECT_EQ(good["result"]["verified"], true);
  // Indexed by component kind: entry 2 belongs to the image the fixture builds with kind=2.
  EXPECT_EQ(good["after"]["after"][2], "1.05");
  const Json& bad = history["attempts"][1];
  EXPECT_EQ(bad["result"]["result"], -15);
  EXPECT_EQ(bad["result"]["text"], "Failed to update firmware.");
  EXPECT_EQ(bad["result"]["verified"], false);
  // The failed attempt has no version reading afterwards, so the field is null rather than a list.
  EXPECT_TRUE(bad["after"].is_null());
  // The skip notice goes to stderr, which leaves stdout parseable as one JSON document.
  EXPECT_THAT(json.err, HasSubstr("Skipped 1 unreadable lines"));

  const ProgramRun text = Cli({"history"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_THAT(text.out, HasSubstr("oldest first"));
  EXPECT_THAT(text.out, HasSubstr("Firmware has been updated. (result 0: success"));
  EXPECT_THAT(text.out, HasSubstr("(result -15: the device did not accept the image"));
  EXPECT_THAT(text.out, HasSubstr("package: " + package_));
  EXPECT_THAT(text.out, HasSubstr("2 FWUP: 1.00 -> 1.05 (package 1.05)"));
  // The successful update ran first, so its result must appear earlier in the text.
  EXPECT_LT(text.out.find("result 0"), text.out.find("result -15"));
}

// The device acknowledges every step but keeps its old version: not an update. The ResultCode
// stays 0; the reason names the component and both versions, here and in the history.
TEST_F(CliProgram, AWriteTheDeviceDoesNotTakeIsNotAnUpdate) {
  const ProgramRun run = Cli({"update", "--json", "--yes", "--simulate", "--package", package_,
                              "--sim-faults", "keep-version times=all"});
  EXPECT_EQ(run.exitCode, 1);
  // With --json the update prints one object per line, and the last one carries the outcome.
  const Json result = JsonLines(run.out).back();
  // The exit code is 1 although the result is 0, so a script has to look at the exit code or at
  // "verified", not at "result" alone.
  EXPECT_EQ(result["result"], 0);
  EXPECT_EQ(result["verified"], false);
  EXPECT_EQ(result["text"], "Failed to update firmware.");
  EXPECT_EQ(result["installed"][1], "1.00");
  EXPECT_EQ(result["detail"]["reason"], "version-mismatch");
  // The package holds kinds 1 and 2; the detail names kind 1, matching installed[1] above.
  EXPECT_EQ(result["detail"]["kind"], 1);
  const std::string reason =
      "After the update the TBR-5400KD reports version 1.00 for component 1 (UAMC), but the "
      "package holds 1.05: the update did not take.";
  EXPECT_EQ(result["problem"], reason);
  EXPECT_THAT(run.err, HasSubstr("tbr5400kd-cli: " + reason + "\n"));

  const Json history = Json::parse(Cli({"history", "--json"}).out);
  ASSERT_EQ(history["attempts"].size(), 1u);
  const Json& line = history["attempts"][0]["result"];
  EXPECT_EQ(line["verified"], false);
  EXPECT_EQ(line["verify_reason"], reason);
  // The history must point to the same recording that the run itself reported.
  EXPECT_EQ(line["recording"], result["recording"]) << "the conversation is kept";
  const ProgramRun text = Cli({"history"});
  EXPECT_THAT(text.out, HasSubstr("Failed to update firmware. (result 0: "));
  EXPECT_THAT(text.out, HasSubstr("  not verified: " + reason + "\n"));
}

// A hand-edited line whose field has the wrong type is skipped and counted, not fatal.
TEST_F(CliProgram, HistorySkipsALineWithAFieldOfTheWrongType) {
  EXPECT_EQ(Cli({"update", "--yes", "--simulate", "--package", package_}).exitCode, 0);
  // The first line has its format number as a string. The second is right at the top level but has
  // a string for the nested package size, so nested fields must be checked as well. Both count,
  // giving 2 skipped, and the real attempt before them survives.
  std::ofstream(HistoryFile(), std::ios::app)
      << R"({"format": "1", "event": "start", "attempt": "x"})"
      << "\n"
      << R"({"format": 1, "event": "start", "attempt": "y", "package": {"size": "big"}})"
      << "\n";
  const ProgramRun json = Cli({"history", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  const Json history = Json::parse(json.out);
  EXPECT_EQ(history["skipped"], 2);
  EXPECT_EQ(history["attempts"].size(), 1u);
  const ProgramRun text = Cli({"history"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_THAT(text.out, HasSubstr("Firmware has been updated."));
  EXPECT_THAT(text.err, HasSubstr("Skipped 2 unreadable lines"));
}

TEST_F(CliProgram, AnUnwritableHistoryIsToldOnceAndTheUpdateGoesOn) {
  // A plain file takes the place of the state directory, so no folder can be created beneath it.
  // The temporary stream closes at the end of this statement, before the updater starts.
  std::ofstream(dir_ + "/state") << "a file where the folder should be";
  const ProgramRun run = Cli({"update", "--yes", "--simulate", "--package", package_});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string told = "cannot keep the update history";
  // Must end the test on failure: if the text were missing, find and rfind would both return npos
  // and the next check would pass.
  ASSERT_THAT(run.err, HasSubstr(told));
  // The first and last occurrence coincide only when the message appears exactly once.
  EXPECT_EQ(run.err.find(told), run.err.rfind(told));
}

}  // namespace
}  // namespace tbr::cli_test
