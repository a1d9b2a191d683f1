// The command-line updater's --record and --replay as programs: recorded updates replay to
// the same result, an edited recording fails at the edited event, and a recording that is
// cut short, malformed, oversized or not a file is refused without a crash or a hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fwpack/image_builder.h"
#include "package_signing.h"
#include "program_runner.h"

namespace tbr {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;
using test::ProgramRun;

// A file that cannot be opened gives an empty string rather than an error, so the caller's check
// on the text is what fails.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The "result" object of a --json run, without what depends on the run's timing.
Json ResultLine(const std::string& out) {
  std::istringstream lines(out);
  Json result;
  for (std::string line; std::getline(lines, line);) {
    // Parsing without exceptions turns a line that is not JSON into a discarded value, which fails
    // is_object() and is passed over. If several result lines appear, the last one wins.
    const Json object = Json::parse(line, nullptr, false);
    if (object.is_object() && object.value("event", "") == "result")
      result = object;
  }
  // Without a result line the value is still null here and is returned so; the caller asserts
  // is_object() before it reads fields.
  if (result.is_object() && result.contains("detail") && result["detail"].is_object())
    result["detail"].erase("duration_ms");
  return result;
}

// Gives each test a fresh temporary folder with a signed package in it, and runs the updater with
// its runtime and state folders inside. No history or recording carries over from one test to the
// next, which the count of kept files below relies on.
class CliRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tbr-cli-recording-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The package the shipped recordings were made with.
    std::string error;
    std::vector<fwpack::ImageDescription> images;
    for (const char* text : {"kind=1,size=4096,version=1.05", "kind=2,size=2048,version=1.05"})
      images.push_back(*fwpack::ParseImageDescription(text, error));
    const auto bytes = fwpack::BuildPackage(images, error);
    ASSERT_TRUE(bytes) << error;
    package_ = dir_ + "/small.bin";
    // The stream is a temporary that closes at the end of this statement, so the whole package is
    // on disk before SignPackageFile opens it by path.
    std::ofstream(package_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<long>(bytes->size()));
    ASSERT_TRUE(test::SignPackageFile(package_, error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Takes the arguments by value because the program's path is inserted in front of them, where
  // RunProgram expects it.
  ProgramRun Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), TBR_CLI_PATH);
    return test::RunProgram(args, {"TBR5400KD_CLI_TEST_TIME_DIVISOR=20", "XDG_RUNTIME_DIR=" + dir_,
                                   "XDG_STATE_HOME=" + dir_ + "/state"});
  }
  // The recording takes the place of the device, so --simulate is not given. The package has to
  // match the recorded one, since what the host writes is compared with the recorded output
  // reports.
  ProgramRun ReplayUpdate(const std::string& recording, bool json = false) const {
    std::vector<std::string> args = {"update",    "--replay", recording,
                                     "--package", package_,   "--yes"};
    if (json)
      args.push_back("--json");
    return Cli(args);
  }

  std::string dir_;
  std::string package_;
};

TEST_F(CliRecording, ShippedRecordingsReplayToTheirResults) {
  const struct {
    const char* file;
    int exitCode;
    const char* says;
  } kCases[] = {
      {"good-update.jsonl", 0, "Firmware has been updated."},
      {"refused-block.jsonl", 1, "update failed with result -15"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const ProgramRun run = ReplayUpdate(std::string(TBR_RECORDINGS_DIR) + "/" + c.file);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(c.says));
    // An exit code of 1 alone could also come from a replay that left the recording. The absence
    // of "replay:" shows that the failure is the recorded one.
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("replay:")));
  }
}

TEST_F(CliRecording, RecordedFailureReplaysToTheSameResultLine) {
  const std::string recording = dir_ + "/refused.jsonl";
  const ProgramRun recorded =
      Cli({"update", "--simulate", "--sim-faults", "reject-block block=0 times=all", "--package",
           package_, "--yes", "--json", "--record", recording});
  ASSERT_EQ(recorded.exitCode, 1) << recorded.err;
  // The failed update also kept its newest events beside its history entry, which names
  // that file.
  const std::filesystem::path kept = dir_ + "/state/tbr5400kd/recordings";
  // Listed before the replay below, which runs with the same state folder and adds a file of its
  // own there.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kept))
    files.push_back(entry.path());
  // Has to be an assertion that stops the test, as files[0] is read from here on.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(Slurp(dir_ + "/state/tbr5400kd/history.jsonl"),
              HasSubstr("\"recording\":\"" + files[0].string() + "\""));
  EXPECT_THAT(Slurp(files[0].string()), HasSubstr("\"event\":\"in\""));
  // Run with --json as the recorded update was, since ResultLine finds nothing in plain text
  // output.
  const ProgramRun replayed = ReplayUpdate(recording, true);
  EXPECT_EQ(replayed.exitCode, 1) << replayed.err;
  EXPECT_THAT(replayed.err, ::testing::Not(HasSubstr("replay:")));
  Json result = ResultLine(recorded.out);
  ASSERT_TRUE(result.is_object()) << recorded.out;
  EXPECT_EQ(result["result"], -15);
  // The result and the reason lines name the kept file, as the history does.
  EXPECT_EQ(result["recording"], files[0].string());
  EXPECT_THAT(recorded.err, HasSubstr("tbr5400kd-cli: The device conversation of this update is "
                                      "kept in " +
                                      files[0].string() + ".\n"));
  // The replay keeps a file of its own; everything else is the same.
  Json replayedResult = ResultLine(replayed.out);
  result.erase("recording");
  replayedResult.erase("recording");
  EXPECT_EQ(replayedResult, result);
}

TEST_F(CliRecording, EditedRecordingFailsAtTheEditedEvent) {
  std::vector<std::string> lines;
  std::istringstream in(Slurp(std::string(TBR_RECORDINGS_DIR) + "/good-update.jsonl"));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // An output report while writing (line i holds event i - 1): one payload byte changed.
  std::size_t edited = lines.size() / 2;
  // Starts at the middle of the file and moves on to the next output report, because input events
  // are not compared with what the host writes.
  while (lines[edited].find("\"event\":\"out\"") == std::string::npos)
    ++edited;
  // The marker is 8 characters long, so 12 lands four characters into the data. That leaves the
  // leading 00 alone, which both halves of the expected message show.
  const std::size_t at = lines[edited].find("\"data\":\"") + 12;
  // Swapping to '0' when the character is already 'f' makes sure that the line really changes.
  lines[edited][at] = lines[edited][at] == 'f' ? '0' : 'f';
  const std::string recording = dir_ + "/edited.jsonl";
  std::ofstream out(recording);
  for (const std::string& line : lines)
    out << line << "\n";
  // Flushes the edited text to disk before the child process reads it.
  out.close();

  const ProgramRun run = ReplayUpdate(recording);
  EXPECT_EQ(run.exitCode, 1);
  // The header is lines[0], so the index of a line equals the event number printed, counted from
  // 1: lines[1] is event 1.
  EXPECT_THAT(run.err, HasSubstr("tbr5400kd-cli: replay: event " + std::to_string(edited) +
                                 ": expected the output report 00 "));
  EXPECT_THAT(run.err, HasSubstr(", the host wrote 00 "));
}

TEST_F(CliRecording, BadRecordingsAreRefusedWithTheirReason) {
  const std::string good = Slurp(std::string(TBR_RECORDINGS_DIR) + "/good-update.jsonl");
  const auto write = [this](const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    return dir_ + "/" + name;
  };
  const std::string cut = write("cut.jsonl", good.substr(0, good.size() / 2));
  // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
  // and the E of ELF is one.
  const std::string binary = write("binary.jsonl", std::string("\x7f"
                                                               "ELF\x02\x01\x01",
                                                               7));
  const std::string huge = write("huge.jsonl", "");
  // One byte more than 64 MiB, that is 67,108,865 bytes, to land just past the limit.
  std::filesystem::resize_file(huge, 64ull * 1024 * 1024 + 1);  // sparse
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
  // RunProgram has no time-out, so a program that waited would hang the test too.
  const std::string fifo = dir_ + "/fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const struct {
    std::string path;
    const char* why;
  } kCases[] = {
      {cut, ": cut short"},
      {binary, "line 1 (header): not a JSON object"},
      {huge, "larger than a recording may be"},
      {fifo, "not a regular file"},
      {dir_, "not a regular file"},
      {dir_ + "/missing.jsonl", "missing.jsonl"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const ProgramRun run = Cli({"status", "--replay", c.path});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("tbr5400kd-cli: --replay: "));
    EXPECT_THAT(run.err, HasSubstr(c.why));
  }
  EXPECT_EQ(Cli({"status", "--replay", cut, "--simulate"}).exitCode, 2);
}

TEST_F(CliRecording, RecordWritesTheConversationOrRefusesAnUnwritableFile) {
  const std::string recording = dir_ + "/status.jsonl";
  const ProgramRun run = Cli({"status", "--simulate", "--record", recording});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string text = Slurp(recording);
  EXPECT_THAT(text, HasSubstr("{\"format\":\"tbr5400kd-conversation\",\"version\":1,"
                              "\"program\":\"tbr5400kd-cli "));
  EXPECT_THAT(text, HasSubstr("\"event\":\"open\",\"vendorId\":4617,\"productId\":1"));
  // The same command against its own recording.
  const ProgramRun replayed = Cli({"status", "--replay", recording});
  EXPECT_EQ(replayed.exitCode, 0) << replayed.err;
  // Standard output has to match byte for byte, so nothing in it may depend on whether the device
  // was simulated or replayed.
  EXPECT_EQ(replayed.out, run.out);

  // The parent folders do not exist and are not created for the recording; the command is refused
  // with exit code 2.
  const ProgramRun refused = Cli({"status", "--simulate", "--record", dir_ + "/no/such/dir/r"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_THAT(refused.err, HasSubstr("--record: "));
}

}  // namespace
}  // namespace tbr
