/*
 * Runs whole update attempts through the history in a temporary folder, then checks both the raw
 * lines in the file and what the reader makes of them. An attempt is begun, ended and, if wanted,
 * completed with the versions read afterwards, and its id ties these lines together. Other tests
 * feed the reader damaged or mistyped lines, make writing fail, prune old attempts and let several
 * writers share one file. The folder on disk is the only state that passes from one history object
 * to another.
 */
#include "workflow/update_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "history_folder.h"

namespace tbr {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A start with every part filled in, so that the first test can find each one again in the file.
// The version lists are indexed alike: entry 1 is 1.00 on the device and 1.05 in the package.
AttemptStart SomeStart() {
  AttemptStart start;
  // The three bytes abc are the standard SHA-256 example, so the digest expected below can be
  // checked against any other implementation.
  const std::vector<std::uint8_t> package = {'a', 'b', 'c'};
  start.package = IdentifyPackage(package, "/tmp/some package.bin");
  start.vendorId = 0x1209;
  start.productId = 0x0001;
  start.before = {"1.00", "1.00", "1.00", "1.00", "1.00", "1.00"};
  start.packageVersions = {"", "1.05", "1.05", "", "", ""};
  return start;
}

// Throws on a line that is not JSON, so it suits only files that the history wrote alone. The
// tests with damaged lines use the reader instead.
std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(Json::parse(line));
  return lines;
}

TEST(UpdateHistory, AnAttemptLeavesAStartAResultAndAnAfterLine) {
  test::HistoryFolder folder;
  UpdateHistory history(folder.State(), "tbr5400kd-cli");
  const std::string id = history.BeginAttempt(SomeStart());
  // The third value is JSON in text form. It has to land in the line as an object, not as a quoted
  // string, which the lookup of block 17 below proves.
  history.EndAttempt({5, "Failed to update firmware.", R"({"block": 17})"});
  history.RecordVersionsAfter({"1.00", "1.05", "1.00", "1.00", "1.00", "1.00"});
  history.RecordVersionsAfter({"x", "x", "x", "x", "x", "x"});  // once per attempt

  const std::vector<Json> lines = JsonLines(folder.Text());
  ASSERT_EQ(lines.size(), 3u);
  const Json& start = lines[0];
  EXPECT_EQ(start["event"], "start");
  EXPECT_EQ(start["attempt"], id);
  EXPECT_EQ(start["format"], 1);
  EXPECT_TRUE(std::regex_match(start["time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_EQ(start["program"], "tbr5400kd-cli");
  // Only its presence is checked, because the value changes with the program.
  EXPECT_FALSE(start["version"].get<std::string>().empty());
  EXPECT_EQ(start["package"]["file"], "/tmp/some package.bin");
  EXPECT_EQ(start["package"]["size"], 3);
  EXPECT_EQ(start["package"]["sha256"],
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Ids are written as hex text with four digits and turned back into numbers by the reader, which
  // gives 1 for the product id further down.
  EXPECT_EQ(start["device"]["vendor_id"], "0x1209");
  EXPECT_EQ(start["device"]["product_id"], "0x0001");
  EXPECT_EQ(start["before"][1], "1.00");
  EXPECT_EQ(start["package_versions"][1], "1.05");

  const Json& result = lines[1];
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["attempt"], id);
  EXPECT_EQ(result["result"], 5);
  EXPECT_EQ(result["text"], "Failed to update firmware.");
  EXPECT_EQ(result["detail"]["block"], 17);
  EXPECT_GE(result["duration_ms"].get<int>(), 0);
  // The attempt failed, but no dump was set, so there is no recording and the key is left out
  // altogether.
  EXPECT_FALSE(result.contains("recording"));

  EXPECT_EQ(lines[2]["event"], "after");
  EXPECT_EQ(lines[2]["after"][1], "1.05");

  const HistoryContents read = ReadHistory(folder.State());
  ASSERT_EQ(read.attempts.size(), 1u);
  EXPECT_EQ(read.skipped, 0u);
  const HistoryAttempt& attempt = read.attempts[0];
  EXPECT_EQ(attempt.productId, 1);
  EXPECT_EQ(attempt.package.size, 3u);
  EXPECT_EQ(attempt.result, 5);
  ASSERT_TRUE(attempt.after.has_value());
  EXPECT_EQ((*attempt.after)[1], "1.05");
  // The ignored second set of versions is no problem to report either.
  EXPECT_THAT(history.TakeProblem(), IsEmpty());
}

TEST(UpdateHistory, AKilledAttemptStillLeavesItsStart) {
  test::HistoryFolder folder;
  {
    // Ending this scope destroys the history with its attempt still open. The destructor must not
    // make up a result, or a killed program would look like one that finished.
    UpdateHistory history(folder.State(), "tbr5400kd-updater");
    history.BeginAttempt(SomeStart());
  }  // the program ends here without a result
  UpdateHistory next(folder.State(), "tbr5400kd-updater");
  next.BeginAttempt(SomeStart());
  next.EndAttempt({0, "Firmware has been updated."});

  const HistoryContents read = ReadHistory(folder.State());
  ASSERT_EQ(read.attempts.size(), 2u);
  // The start line was on disk before the update ended, and the next program's attempt is kept
  // apart from it.
  EXPECT_FALSE(read.attempts[0].startLine.empty());
  EXPECT_TRUE(read.attempts[0].resultLine.empty());
  EXPECT_FALSE(read.attempts[0].result.has_value());
  EXPECT_EQ(read.attempts[1].result, 0);
}

TEST(UpdateHistory, AFailedAttemptNamesTheDumpOfItsConversation) {
  test::HistoryFolder folder;
  UpdateHistory history(folder.State(), "tbr5400kd-cli");
  std::vector<AttemptInfo> dumped;
  // Stands in for the real dump and writes no file. The path it returns is what must appear in the
  // history and come back from EndAttempt.
  history.SetFailureDump([&](const AttemptInfo& attempt, std::string&) {
    dumped.push_back(attempt);
    return attempt.folder + "/recordings/" + attempt.id + ".jsonl";
  });
  // A result of 0 is not enough to count as good. The verified flag must be set as well, and left
  // alone it reads back as false.
  AttemptResult verified{0, "Firmware has been updated."};
  verified.verified = true;
  const std::string good = history.BeginAttempt(SomeStart());
  EXPECT_EQ(history.EndAttempt(verified), "");
  const std::string bad = history.BeginAttempt(SomeStart());
  history.EndAttempt({std::nullopt, "Failed to update firmware."});
  // Written, but the device does not report the package's versions: kept as well.
  AttemptResult unverified{0, "Failed to update firmware."};
  // The result is 0, yet the missing verification alone makes the history ask for a dump.
  unverified.verifyReason = "component 1 reads back 1.01";
  const std::string written = history.BeginAttempt(SomeStart());
  EXPECT_EQ(history.EndAttempt(unverified), folder.State() + "/recordings/" + written + ".jsonl");

  ASSERT_EQ(dumped.size(), 2u);  // only for the failed and the unverified one
  EXPECT_EQ(dumped[0].id, bad);
  // The dump is told the folder of the history, so it can place its file there without knowing the
  // settings.
  EXPECT_EQ(dumped[0].folder, folder.State());
  EXPECT_EQ(dumped[1].id, written);
  const HistoryContents read = ReadHistory(folder.State());
  ASSERT_EQ(read.attempts.size(), 3u);
  EXPECT_EQ(read.attempts[0].recording, "");
  EXPECT_EQ(read.attempts[0].verified, true);
  EXPECT_EQ(read.attempts[0].verifyReason, "");
  EXPECT_EQ(read.attempts[1].recording, folder.State() + "/recordings/" + bad + ".jsonl");
  EXPECT_FALSE(read.attempts[1].result.has_value());  // "result": null: it did not start
  EXPECT_EQ(read.attempts[1].verified, false);
  EXPECT_EQ(read.attempts[2].result, 0);
  EXPECT_EQ(read.attempts[2].verified, false);
  EXPECT_EQ(read.attempts[2].verifyReason, "component 1 reads back 1.01");
}

// Damaged lines, lines of another version and a line cut short by a crash are skipped
// when reading and counted; appending never rewrites or joins them.
TEST(UpdateHistory, ForeignAndDamagedLinesAreSkippedAndKept) {
  test::HistoryFolder folder;
  // Four of these lines count as skipped: the plain text, the one of format 2, the array and the
  // last one, which has no line break at its end. The blank line does not.
  const std::string old =
      "not json at all\n"
      "{\"format\": 2, \"event\": \"start\", \"attempt\": \"future\", \"new\": true}\n"
      "[1, 2, 3]\n"
      "\n"
      "{\"format\": 1, \"event\": \"start\", \"attempt\": \"cut";
  folder.Write(old);
  UpdateHistory history(folder.State(), "tbr5400kd-cli");
  history.BeginAttempt(SomeStart());
  history.EndAttempt({0, "Firmware has been updated."});

  const std::string text = folder.Text();
  // Compares byte by byte, so a rewrite that only tidied the old lines would fail here.
  EXPECT_EQ(text.substr(0, old.size()), old);
  EXPECT_EQ(text[old.size()], '\n');  // the cut line stays apart from the new one
  const HistoryContents read = ReadHistory(folder.State());
  EXPECT_EQ(read.skipped, 4u);  // the blank line is not counted
  ASSERT_EQ(read.attempts.size(), 1u);
  EXPECT_EQ(read.attempts[0].result, 0);
}

// A field of a type it cannot have (a hand-edited line) makes the whole line one that is
// skipped and counted; what other lines said of the same attempt stays.
TEST(ParseHistory, LinesWithAFieldOfTheWrongTypeAreSkipped) {
  // One wrong field in each line, all for the attempt that the good line below also names. The
  // sizes -1 and 1e300 are numbers, but neither can be a size, so checking for a number alone
  // would not do.
  const char* const mistyped[] = {
      R"({"format": "1", "event": "start", "attempt": "a"})",
      R"({"format": 1, "event": "start", "attempt": "a", "package": "x.bin"})",
      R"({"format": 1, "event": "start", "attempt": "a", "package": {"size": "big"}})",
      R"({"format": 1, "event": "start", "attempt": "a", "package": {"size": -1}})",
      R"({"format": 1, "event": "start", "attempt": "a", "package": {"size": 1e300}})",
      R"({"format": 1, "event": "start", "attempt": "a", "device": {"simulated": "yes"}})",
      R"({"format": 1, "event": "start", "attempt": "a", "device": [1]})",
  };
  const std::string result =
      R"({"format": 1, "event": "result", "attempt": "a", "result": 0, "text": "done"})";
  for (const char* line : mistyped) {
    SCOPED_TRACE(line);
    // Alone, the line must not leave an empty attempt behind, even though its attempt id may be
    // readable.
    const HistoryContents alone = ParseHistory(std::string(line) + "\n");
    EXPECT_EQ(alone.skipped, 1u);
    EXPECT_THAT(alone.attempts, IsEmpty());

    // The good line comes first, so a reader that filled in fields before it had checked them all
    // would damage an attempt that already exists.
    const HistoryContents beside = ParseHistory(result + "\n" + line + "\n");
    EXPECT_EQ(beside.skipped, 1u);
    ASSERT_EQ(beside.attempts.size(), 1u);
    // The reader keeps the line exactly as it stood in the file, next to the values taken from it.
    EXPECT_EQ(beside.attempts[0].resultLine, result);
    EXPECT_EQ(beside.attempts[0].result, 0);
    EXPECT_THAT(beside.attempts[0].startLine, IsEmpty());
  }
}

TEST(UpdateHistory, AMissingFileIsAnEmptyHistory) {
  test::HistoryFolder folder;
  const HistoryContents read = ReadHistory(folder.State());
  // A history that was never written is no error: only the found flag tells it from one that could
  // be read.
  EXPECT_FALSE(read.found);
  EXPECT_THAT(read.error, IsEmpty());
  EXPECT_THAT(read.attempts, IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(folder.State())) << "made only to look into it";
}

// Where the folder cannot be made, every write fails; the first failure is told once.
TEST(UpdateHistory, AFailureToWriteIsReportedOnce) {
  test::HistoryFolder folder;
  // A plain file takes the place of the folder. This makes the creation fail for every user, even
  // one whom permissions would not stop.
  std::ofstream(folder.Root() / "state") << "a file where the folder should be";
  UpdateHistory history(folder.State(), "tbr5400kd-cli");
  history.BeginAttempt(SomeStart());
  EXPECT_THAT(history.TakeProblem(), HasSubstr("state"));
  // Two more writes fail here, the result and a second start, and neither brings the problem back
  // after it was taken.
  history.EndAttempt({0, "Firmware has been updated."});
  history.BeginAttempt(SomeStart());
  EXPECT_THAT(history.TakeProblem(), IsEmpty());

  UpdateHistory nowhere("", "tbr5400kd-cli");
  nowhere.BeginAttempt(SomeStart());
  EXPECT_THAT(nowhere.TakeProblem(), HasSubstr("no folder"));
}

// Gives a start and a result line for each id, a plus the number, so AttemptLines(1, 2) is the
// four lines of a1 and a2.
std::string AttemptLines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    const std::string id = "\"attempt\": \"a" + std::to_string(i) + "\"";
    text += "{\"format\": 1, \"event\": \"start\", " + id + "}\n";
    text += "{\"format\": 1, \"event\": \"result\", " + id + ", \"result\": 0}\n";
  }
  return text;
}

TEST(PruneHistoryText, KeepsTheNewestAttemptsAndWhatLiesBetweenThem) {
  // Nothing to prune: the text is returned as it is, cut line and all.
  const std::string few = AttemptLines(0, 3) + "garbage";
  EXPECT_EQ(PruneHistoryText(few, 3), few);

  // Five attempts, three kept: a damaged line among the old ones goes with them, one
  // among the kept stays, and so does a line of another kind; a late line of a dropped
  // attempt goes.
  const std::string text = AttemptLines(0, 1) + "damaged old\n" + AttemptLines(1, 2) +
                           "damaged new\n" + "{\"note\": \"no attempt\"}\n" + AttemptLines(3, 2) +
                           "{\"format\": 1, \"event\": \"after\", \"attempt\": \"a0\"}\n" +
                           "{\"format\": 1, \"event\": \"after\", \"attempt\": \"a4\"}";
  // The attempts are a0 to a4 and the last three stay, so the text is cut just before the start of
  // a2. The late line of a0 lies behind that cut and still goes, because its attempt was dropped.
  // The last line gains the line break that it lacked.
  const std::string expected = AttemptLines(2, 1) + "damaged new\n" +
                               "{\"note\": \"no attempt\"}\n" + AttemptLines(3, 2) +
                               "{\"format\": 1, \"event\": \"after\", \"attempt\": \"a4\"}\n";
  EXPECT_EQ(PruneHistoryText(text, 3), expected);
}

TEST(UpdateHistory, KeepsTheNewestHundredAttempts) {
  test::HistoryFolder folder;
  // Fills the file exactly to the limit with a0 to a99. The new attempt is number 101, so just one
  // old attempt, a0, has to go.
  folder.Write(AttemptLines(0, 100));
  UpdateHistory history(folder.State(), "tbr5400kd-cli");
  const std::string id = history.BeginAttempt(SomeStart());
  history.EndAttempt({0, "Firmware has been updated."});

  const HistoryContents read = ReadHistory(folder.State());
  ASSERT_EQ(read.attempts.size(), kHistoryKeptAttempts);
  EXPECT_EQ(read.attempts.front().id, "a1");
  // The newest attempt must survive the pruning that it causes itself.
  EXPECT_EQ(read.attempts.back().id, id);
  EXPECT_EQ(read.skipped, 0u);
}

// Writers with histories of their own (as separate programs have) append and prune at
// once: no line is lost, so every attempt left has both its lines.
TEST(UpdateHistory, ConcurrentWritersLoseNoLine) {
  test::HistoryFolder folder;
  constexpr int kWriters = 4;
  constexpr int kAttempts = 30;  // 120 in all: pruning runs while others append
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&folder] {
      // Each thread has its own object, so a lock inside the object would protect nothing.
      // Whatever keeps the writers apart has to work through the folder they share.
      UpdateHistory history(folder.State(), "tbr5400kd-cli");
      for (int i = 0; i < kAttempts; ++i) {
        history.BeginAttempt(SomeStart());
        history.EndAttempt({0, "Firmware has been updated."});
      }
    });
  }
  for (std::thread& writer : writers)
    writer.join();
  // One more attempt after all the writers have ended. It runs alone, so the file is checked after
  // a write that nothing overlapped.
  UpdateHistory last(folder.State(), "tbr5400kd-cli");
  last.BeginAttempt(SomeStart());
  last.EndAttempt({0, "Firmware has been updated."});

  const HistoryContents read = ReadHistory(folder.State());
  // Lines written into each other would not parse and would be counted here.
  EXPECT_EQ(read.skipped, 0u);
  ASSERT_EQ(read.attempts.size(), kHistoryKeptAttempts);
  // Collects the ids to show that they are distinct across the writers. If two attempts shared an
  // id, the set would be smaller than the number kept.
  std::set<std::string> ids;
  for (const HistoryAttempt& attempt : read.attempts) {
    // An attempt with only one of its lines would mean that a pruning writer replaced the file
    // while another was adding to it, or cut between the two lines.
    EXPECT_FALSE(attempt.startLine.empty()) << attempt.id;
    EXPECT_FALSE(attempt.resultLine.empty()) << attempt.id;
    ids.insert(attempt.id);
  }
  EXPECT_EQ(ids.size(), kHistoryKeptAttempts);
}

}  // namespace
}  // namespace tbr
