#pragma once

// The command-line updater run as a program against the in-process simulated device:
// what its tests share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fwpack/image_builder.h"
#include "package_signing.h"
#include "program_runner.h"

namespace tbr::cli_test {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;
using test::ProgramRun;

// Durations shrunk enough that no run waits long, and not so far that a busy machine
// could miss a command's time-out.
inline const std::string kShrink = "TBR5400KD_CLI_TEST_TIME_DIVISOR=20";

inline std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> objects;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    objects.push_back(Json::parse(line));  // throws (and fails the test) on a bad line
  return objects;
}

class CliProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new private directory under the temporary one.
    std::random_device random;
    for (int tries = 0; dir_.empty() && tries < 100; ++tries) {
      const auto candidate =
          std::filesystem::temp_directory_path() / ("tbr-cli-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error))
        dir_ = candidate.string();
    }
    ASSERT_FALSE(dir_.empty());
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
    Sign(package_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    dir_.clear();
  }

  // The single-instance marker in the test's own directory, so that updaters run by other
  // tests at the same time do not count as another updater running. (Windows has one
  // marker per session, a named mutex: ctest runs the program tests there one at a time.)
  static std::string PrivateMarker() { return "XDG_RUNTIME_DIR=" + dir_; }
  // The update history in the test's own directory as well (Linux: Windows keeps it in
  // the prefix's local application data).
  static std::string PrivateState() { return "XDG_STATE_HOME=" + dir_ + "/state"; }
  static std::string HistoryFile() { return dir_ + "/state/tbr5400kd/history.jsonl"; }

  static ProgramRun Cli(std::vector<std::string> args,
                        const test::OutputWatcher& onOutput = nullptr,
                        const test::ErrorWatcher& onError = nullptr) {
    args.insert(args.begin(), TBR_CLI_PATH);
    ProgramRun run =
        test::RunProgram(args, {kShrink, PrivateMarker(), PrivateState()}, onOutput, onError);
    LogJsonRun(args, run, onOutput != nullptr);
    return run;
  }
  // Every run with --json, for the test that validates what it printed against the
  // schemas in docs/schemas (TBR_CLI_JSON_LOG: the file, truncated by the first run of
  // this process; empty where no test reads it).
  static void LogJsonRun(const std::vector<std::string>& args, const ProgramRun& run,
                         bool watched) {
    static const char* const kCommands[] = {"status",  "info",    "update",
                                            "command", "history", "devices"};
    const std::string log = TBR_CLI_JSON_LOG;
    if (log.empty() || std::find(args.begin(), args.end(), "--json") == args.end())
      return;
    const auto command = std::find_first_of(args.begin() + 1, args.end(), std::begin(kCommands),
                                            std::end(kCommands));
    if (command == args.end())
      return;
    static bool truncated = false;
    std::ofstream file(log, truncated ? std::ios::app : std::ios::trunc);
    truncated = true;
    const Json record = {{"command", *command},
                         {"args", std::vector<std::string>(args.begin() + 1, args.end())},
                         {"exit", run.exitCode},
                         {"out", run.out},
                         {"watched", watched}};
    file << record.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  }
  // The same on a terminal of `columns` columns; `answer` is typed when the question
  // "[y/N]" appears, and `onOutput` then sees the terminal's output.
  static ProgramRun OnTerminal(std::vector<std::string> args, const std::string& answer,
                               const test::OutputWatcher& onOutput = nullptr, int columns = 80,
                               const test::ErrorWatcher& onError = nullptr) {
    args.insert(args.begin(), TBR_CLI_PATH);
    test::Terminal terminal;
    terminal.columns = columns;
    bool typed = false;
    return test::RunProgramOnTerminal(
        args, {kShrink, PrivateMarker(), PrivateState()}, terminal,
        [&](pid_t pid, const std::string& out) {
          if (!typed && !answer.empty() && out.find("[y/N] ") != std::string::npos) {
            typed = true;
            terminal.type(answer);
          }
          return onOutput && onOutput(pid, out);
        },
        onError);
  }

  // The simulated device stays away after the switch into update mode until Release()
  // (or a minute: a broken test fails instead of hanging), so a test can act while the
  // update is certainly still running.
  std::vector<std::string> HeldUpdate(std::vector<std::string> args) const {
    args.insert(args.end(),
                {"--package", package_, "--sim-faults", "hold-return until=" + dir_ + "/release"});
    return args;
  }
  // FILE.minisig with the test key, which the programs under test trust: an outside
  // package is used only when it is signed.
  static void Sign(const std::string& path) {
    std::string error;
    ASSERT_TRUE(test::SignPackageFile(path, error)) << path << ": " << error;
  }
  static void Release() { std::ofstream(dir_ + "/release").put('\n'); }

  static inline std::string dir_;
  std::string package_;
};

}  // namespace tbr::cli_test
