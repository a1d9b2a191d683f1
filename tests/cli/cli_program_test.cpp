// The command-line updater run as a program against the in-process simulated device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "fwpack/image_builder.h"
#include "program_runner.h"

namespace tbr {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;
using test::ProgramRun;

// Durations shrunk enough that no run waits long, and not so far that a busy machine
// could miss a command's time-out.
const std::string kShrink = "TBR5400KD_CLI_TEST_TIME_DIVISOR=20";

std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> objects;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    objects.push_back(Json::parse(line));  // throws (and fails the test) on a bad line
  return objects;
}

class CliProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tbr-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // A small package of two images at 1.05, so an update takes moments.
    std::string error;
    std::vector<fwpack::ImageDescription> images;
    for (const char* text : {"kind=1,size=4096,version=1.05", "kind=2,size=2048,version=1.05"})
      images.push_back(*fwpack::ParseImageDescription(text, error));
    const auto bytes = fwpack::BuildPackage(images, error);
    ASSERT_TRUE(bytes) << error;
    package_ = dir_ + "/small.bin";
    std::ofstream(package_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<long>(bytes->size()));
    broken_ = dir_ + "/broken.bin";
    std::ofstream(broken_, std::ios::binary) << std::string(3000, 'x');
  }
  void TearDown() override {
    std::remove(package_.c_str());
    std::remove(broken_.c_str());
    rmdir(dir_.c_str());
  }

  static ProgramRun Cli(std::vector<std::string> args,
                        const std::function<void(pid_t, const std::string&)>& onOutput = nullptr) {
    args.insert(args.begin(), TBR_CLI_PATH);
    return test::RunProgram(args, {kShrink}, onOutput);
  }

  std::string dir_;
  std::string package_;
  std::string broken_;
};

TEST_F(CliProgram, VersionShowsTheDeviceIdentity) {
  const ProgramRun run = Cli({"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, HasSubstr("TBR-5400KD FW-Updater 1.01"));
  EXPECT_THAT(run.out, HasSubstr("\nvendor ID: 0x1209\nnormal-mode product ID: 0x0001\n"
                                 "update-mode product ID: 0x0002\n"));
}

TEST_F(CliProgram, BadArgumentsExitWithTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {"flash"},
           {"status", "--yes"},
           {"update", "--package"},
           {"command"},
           {"command", "0x25", "--set", "200=00"},
           {"command", "0x25", "--set", "186=000000"},
           {"command", "0x01", "--set", "0=xyz"},
           {"status", "--sim-mode", "update"},
           {"status", "--lang", "fr"},
       }) {
    const ProgramRun run = Cli(args);
    EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_THAT(run.err, HasSubstr("tbr5400kd-cli: ")) << ::testing::PrintToString(args);
  }
}

TEST_F(CliProgram, InfoPrintsWhatThePackageToolPrints) {
  const ProgramRun cli = Cli({"info", "--json"});
  const ProgramRun tool = test::RunProgram({TBR_FWPACK_PATH, "info", "--json", "--builtin"});
  EXPECT_EQ(cli.exitCode, 0);
  EXPECT_EQ(cli.out, tool.out);
  const Json report = Json::parse(cli.out);
  EXPECT_EQ(report["result"], 1);
  ASSERT_EQ(report["images"].size(), 2u);
  EXPECT_EQ(report["images"][0]["version"], "1.05");

  const ProgramRun file = Cli({"info", "--package", package_});
  EXPECT_EQ(file.exitCode, 0);
  EXPECT_THAT(file.out, HasSubstr("2 image(s), result 1"));

  const ProgramRun broken = Cli({"info", "--json", "--package", broken_});
  EXPECT_EQ(broken.exitCode, 2);
  EXPECT_EQ(Json::parse(broken.out)["result"], 0);
  EXPECT_THAT(broken.err, HasSubstr("no component image found"));

  EXPECT_EQ(Cli({"info", "--package", dir_ + "/missing.bin"}).exitCode, 2);
}

TEST_F(CliProgram, StatusInEachMode) {
  const struct {
    const char* mode;
    int state;
    int exitCode;
    const char* installed;
  } cases[] = {
      {"normal", 1, 0, "1.00"},
      {"update", 2, 0, "1.00"},
      {"absent", 0, 3, ""},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Cli({"status", "--json", "--simulate", "--sim-mode", c.mode});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.mode << run.err;
    const Json status = Json::parse(run.out);
    EXPECT_EQ(status["state"], c.state) << c.mode;
    ASSERT_EQ(status["installed"].size(), 6u);
    EXPECT_EQ(status["installed"][1], c.installed) << c.mode;
  }
  const ProgramRun text = Cli({"status", "--simulate", "--sim-versions", "0x21=1.04"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_THAT(text.out, HasSubstr("normal mode"));
  EXPECT_THAT(text.out, HasSubstr("1 UAMC     1.04       1.05"));

  const ProgramRun absent = Cli({"status", "--simulate", "--sim-mode", "absent"});
  EXPECT_THAT(absent.out, HasSubstr("absent"));
  EXPECT_THAT(absent.err, HasSubstr("no TBR-5400KD is connected"));
}

TEST_F(CliProgram, UpdateRunsToSuccess) {
  const ProgramRun run = Cli({"update", "--json", "--simulate", "--package", package_});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<Json> events = JsonLines(run.out);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), Json::parse(R"({"event": "result", "result": 0,
                                           "text": "Firmware has been updated."})"));
  int lastPercent = -1;
  for (const Json& e : events) {
    if (e["event"] == "progress")
      lastPercent = e["percent"];
  }
  EXPECT_EQ(lastPercent, 100);

  // Without --json and without a terminal: plain lines, the result in the UI language.
  const ProgramRun text = Cli({"update", "--simulate", "--package", package_, "--lang", "ja"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_THAT(text.out, HasSubstr("100%\n"));
  EXPECT_THAT(text.out, HasSubstr("ファームウェアの書き込みが正常に終了しました。"));
  EXPECT_THAT(text.out, Not(HasSubstr("\r")));
}

TEST_F(CliProgram, NoUpdateNeededWritesNothingUnlessConfirmed) {
  const std::vector<std::string> current = {"update", "--simulate",     "--package",
                                            package_, "--sim-versions", "0x21=1.05,0x20=1.05"};
  std::vector<std::string> asked = current;
  asked.push_back("--json");
  const ProgramRun declined = Cli(asked);
  EXPECT_EQ(declined.exitCode, 5);
  const std::vector<Json> events = JsonLines(declined.out);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event"], "not-started");
  for (const Json& e : events)
    EXPECT_NE(e["event"], "progress");
  EXPECT_THAT(declined.err, HasSubstr("No update needed."));
  EXPECT_THAT(declined.err, HasSubstr("--yes"));

  asked.push_back("--yes");
  const ProgramRun confirmed = Cli(asked);
  EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err;
  EXPECT_EQ(JsonLines(confirmed.out).back()["result"], 0);
}

TEST_F(CliProgram, FailedUpdateReportsItsResultCode) {
  const ProgramRun run = Cli({"update", "--json", "--simulate", "--package", package_,
                              "--sim-faults", "reject-start times=all"});
  EXPECT_EQ(run.exitCode, 1);
  const Json result = JsonLines(run.out).back();
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["result"], -15);
  EXPECT_EQ(result["text"], "Failed to update firmware.");
  EXPECT_THAT(run.err, HasSubstr("result -15"));

  // A package that does not validate is refused before the device is touched.
  EXPECT_EQ(Cli({"update", "--simulate", "--package", broken_}).exitCode, 2);
}

TEST_F(CliProgram, NoDeviceExitsWithThree) {
  const ProgramRun run = Cli({"update", "--simulate", "--sim-mode", "absent"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err, HasSubstr("no TBR-5400KD is connected"));
}

TEST_F(CliProgram, InterruptsDuringTheUpdateAreIgnoredUntilItEnds) {
  int sent = 0;
  const ProgramRun run = Cli({"update", "--json", "--simulate", "--package", package_},
                             [&](pid_t pid, const std::string& out) {
                               // Twice, once the writing has begun.
                               if (sent < 2 && out.find("\"progress\"") != std::string::npos) {
                                 kill(pid, SIGINT);
                                 ++sent;
                               }
                             });
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(JsonLines(run.out).back()["result"], 0);
  EXPECT_THAT(run.err, HasSubstr("will finish first"));
}

TEST_F(CliProgram, AHeldMarkerMeansAnotherUpdaterRuns) {
  SingleInstance other;
  ASSERT_EQ(other.Claim(), SingleInstance::Result::kClaimed);
  const ProgramRun run = Cli({"status", "--simulate"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_THAT(run.err, HasSubstr("TBR-5400KD FW-Updater is already running."));
}

TEST_F(CliProgram, CommandDispatchesWithTheToolsOwnBuffers) {
  // 0x01 (set, param a[0]) then nothing to read back but the result.
  const ProgramRun get = Cli({"command", "0x02", "--json", "--simulate"});
  EXPECT_EQ(get.exitCode, 0) << get.err;
  const Json reply = Json::parse(get.out);
  EXPECT_EQ(reply["result"], 0);
  EXPECT_EQ(reply["args"].get<std::string>().size(), 188u * 2);
  EXPECT_TRUE(reply["buffer"].is_null());

  // A block read: the buffer is sized from the count in bytes 8-9 (here 16), whatever
  // address bytes the user put where the pointer field lies.
  const ProgramRun read = Cli({"command", "0x77", "--json", "--simulate", "--set", "8=1000",
                               "--set", "12=4141414141414141"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  const Json block = Json::parse(read.out);
  EXPECT_EQ(block["result"], 0);
  EXPECT_EQ(block["buffer"].get<std::string>().size(), 32u);
  EXPECT_EQ(block["args"].get<std::string>().substr(24, 16), "0000000000000000");

  for (const char* firmware : {"0x88", "0x9F"}) {
    const ProgramRun refused = Cli({"command", firmware, "--simulate"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("use 'update'"));
  }
  // The raw request's frame must hold what its length field announces.
  EXPECT_EQ(Cli({"command", "0xA4", "--simulate", "--data", "0201000000000400"}).exitCode, 2);
}

}  // namespace
}  // namespace tbr
