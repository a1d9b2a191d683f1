// The command-line updater run as a program against the in-process simulated device
// (on Linux and under wine64).
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <utility>

#include "cli_program_fixture.h"

namespace tbr::cli_test {
namespace {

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
           {"devices", "--simulate", "--sim-units", "0"},
           {"status", "--simulate", "--sim-units", "17"},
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
  EXPECT_EQ(report["whole"], true);
  EXPECT_TRUE(report["problem"].is_null());
  ASSERT_EQ(report["images"].size(), 2u);
  EXPECT_EQ(report["images"][0]["version"], "1.05");

  const ProgramRun file = Cli({"info", "--package", package_});
  EXPECT_EQ(file.exitCode, 0);
  EXPECT_THAT(file.out, HasSubstr("2 image(s), result 1\nwhole: yes"));

  EXPECT_EQ(Cli({"info", "--package", dir_ + "/missing.bin"}).exitCode, 2);
}

// `info` of either program and `update` judge a package alike: what update refuses, info
// calls not whole (exit 1) and says why, and update names the file and the same reason.
TEST_F(CliProgram, InfoAndUpdateShareOneVerdict) {
  std::string whole;
  {
    std::ifstream in(package_, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  const struct {
    const char* name;
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"trailing.bin", whole + "xyz", "(3 bytes) is not a component image"},
      {"cut.bin", whole.substr(0, whole.size() - 10), "is cut short"},
      {"broken.bin", std::string(3000, 'x'), "no component image starts the file"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_ + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.bytes;
    Sign(path);
    const ProgramRun info = Cli({"info", "--json", "--package", path});
    const ProgramRun tool = test::RunProgram({TBR_FWPACK_PATH, "info", "--json", path});
    EXPECT_EQ(info.exitCode, 1) << c.name;
    EXPECT_EQ(tool.exitCode, 1) << c.name;
    EXPECT_EQ(info.out, tool.out) << c.name;
    const Json report = Json::parse(info.out);
    EXPECT_EQ(report["whole"], false) << c.name;
    EXPECT_THAT(report["problem"].get<std::string>(), HasSubstr(c.problem)) << c.name;

    const ProgramRun update = Cli({"update", "--json", "--yes", "--simulate", "--package", path});
    EXPECT_EQ(update.exitCode, 2) << c.name;
    // The device was not even looked at: the only event is the refusal, with info's
    // reason.
    const std::vector<Json> events = JsonLines(update.out);
    ASSERT_EQ(events.size(), 1u) << c.name << update.out;
    EXPECT_EQ(events[0]["reason"], "package-refused") << c.name;
    EXPECT_THAT(events[0]["problem"].get<std::string>(), HasSubstr(c.problem)) << c.name;
    EXPECT_THAT(update.err, HasSubstr("Failed to format the updating firmware.")) << c.name;
    EXPECT_THAT(update.err, HasSubstr(path + ": ")) << c.name;
    EXPECT_THAT(update.err, HasSubstr(c.problem)) << c.name;
    std::remove(path.c_str());
  }
  const ProgramRun missing = Cli({"update", "--yes", "--simulate", "--package", dir_ + "/no.bin"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_THAT(missing.err, HasSubstr("Failed to format the updating firmware."));
  EXPECT_THAT(missing.err, HasSubstr(dir_ + "/no.bin"));
}

// An outside package is written only when its signature by a trusted key verifies: update
// refuses (exit 2, nothing looked at) and info judges it refused (exit 1) with the
// signature's verdict, each with the reason of its own.
TEST_F(CliProgram, APackageWhoseSignatureIsRefusedIsNotWritten) {
  const auto copy = [&](const char* name) {
    const std::string path = dir_ + "/" + name;
    std::filesystem::copy_file(package_, path);
    return path;
  };
  const std::string unsigned_ = copy("unsigned.bin");
  const std::string otherKey = copy("other-key.bin");
  std::filesystem::create_directory(dir_ + "/keys");
  std::string error;
  const std::string untrusted = test::MakeUntrustedKey(dir_ + "/keys", error);
  ASSERT_NE(untrusted, "") << error;
  ASSERT_TRUE(test::SignPackageFile(otherKey, error, untrusted)) << error;
  // Changed after signing into another whole package (its version raised).
  const std::string changed = copy("changed.bin");
  Sign(changed);
  std::vector<fwpack::ImageDescription> images;
  for (const char* text : {"kind=1,size=4096,version=1.06", "kind=2,size=2048,version=1.06"})
    images.push_back(*fwpack::ParseImageDescription(text, error));
  const auto bytes = fwpack::BuildPackage(images, error);
  ASSERT_TRUE(bytes) << error;
  std::ofstream(changed, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<long>(bytes->size()));
  const struct {
    std::string path;
    std::string reason;   // what update and info say
    const char* problem;  // the start of info's JSON "problem"
  } cases[] = {
      {unsigned_, "it is not signed: there is no signature file " + unsigned_ + ".minisig",
       "no signature file"},
      {otherKey, ", which this program does not trust", "signed by key "},
      {changed, "its signature is not one of this file", ""},
  };
  for (const auto& c : cases) {
    const ProgramRun update = Cli({"update", "--json", "--yes", "--simulate", "--package", c.path});
    EXPECT_EQ(update.exitCode, 2) << c.path;
    // The device was not even looked at; the one JSON line says why.
    const std::vector<Json> events = JsonLines(update.out);
    ASSERT_EQ(events.size(), 1u) << c.path << update.out;
    EXPECT_EQ(events[0]["event"], "not-started") << c.path;
    EXPECT_EQ(events[0]["reason"], "package-refused") << c.path;
    EXPECT_THAT(events[0]["problem"].get<std::string>(), HasSubstr(c.reason)) << c.path;
    EXPECT_THAT(update.err, HasSubstr("Failed to format the updating firmware.\n")) << c.path;
    EXPECT_THAT(update.err, HasSubstr("tbr5400kd-cli: " + c.path + ": ")) << c.path;
    EXPECT_THAT(update.err, HasSubstr(c.reason)) << c.path;

    const ProgramRun info = Cli({"info", "--package", c.path});
    EXPECT_EQ(info.exitCode, 1) << c.path;
    EXPECT_THAT(info.out, HasSubstr("whole: yes")) << c.path;
    EXPECT_THAT(info.out, HasSubstr("signature: not trusted: ")) << c.path;
    EXPECT_THAT(info.err, HasSubstr(c.reason)) << c.path;
    const ProgramRun json = Cli({"info", "--json", "--package", c.path});
    EXPECT_EQ(json.exitCode, 1) << c.path;
    const Json report = Json::parse(json.out);
    EXPECT_EQ(report["whole"], true) << c.path;
    EXPECT_EQ(report["signature"]["trusted"], false) << c.path;
    EXPECT_THAT(report["signature"]["problem"].get<std::string>(), HasSubstr(c.problem)) << c.path;
  }
  // The key that signed the other one is named, and a changed file is not a damaged
  // signature: three different problems.
  std::set<std::string> problems;
  for (const auto& c : cases)
    problems.insert(
        Json::parse(Cli({"info", "--json", "--package", c.path}).out)["signature"]["problem"]);
  EXPECT_EQ(problems.size(), 3u);

  // A signed package: trusted, with its key and comment.
  const ProgramRun good = Cli({"info", "--json", "--package", package_});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  const Json signature = Json::parse(good.out)["signature"];
  EXPECT_EQ(signature["trusted"], true);
  EXPECT_EQ(signature["trusted_comment"], "test package");
  EXPECT_TRUE(signature["problem"].is_null());
  EXPECT_EQ(Cli({"info", "--json", "--package", package_}).out,
            test::RunProgram({TBR_FWPACK_PATH, "info", "--json", package_}).out)
      << "the same report as the package tool's";

  // In the chosen language.
  const ProgramRun ja =
      Cli({"update", "--yes", "--simulate", "--package", unsigned_, "--lang", "ja"});
  EXPECT_THAT(ja.err, HasSubstr(unsigned_ + ": 署名されていません: 署名ファイル " + unsigned_ +
                                ".minisig がありません\n"));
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
    const ProgramRun run =
        Cli({"status", "--json", "--simulate", "--sim-mode", c.mode, "--package", package_});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.mode << run.err;
    const Json status = Json::parse(run.out);
    EXPECT_EQ(status["state"], c.state) << c.mode;
    EXPECT_EQ(status["state_name"], c.mode) << c.mode;
    EXPECT_EQ(status["package"], Json::parse(R"(["", "1.05", "1.05", "", "", ""])")) << c.mode;
    ASSERT_EQ(status["installed"].size(), 6u);
    EXPECT_EQ(status["installed"][1], c.installed) << c.mode;
  }
  const ProgramRun text = Cli({"status", "--simulate", "--sim-versions", "0x21=1.04"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_THAT(text.out, HasSubstr("normal mode"));
  EXPECT_THAT(text.out, HasSubstr("1 UAMC     1.04       1.05"));

  // A device left in update mode: status says how to finish the update.
  const ProgramRun away = Cli({"status", "--simulate", "--sim-mode", "update", "--lang", "zh"});
  EXPECT_EQ(away.exitCode, 0);
  EXPECT_THAT(away.out, HasSubstr("更新模式"));
  EXPECT_THAT(away.out, HasSubstr("运行 'tbr5400kd-cli update' 以完成更新。"));
  const Json awayJson =
      Json::parse(Cli({"status", "--json", "--simulate", "--sim-mode", "update"}).out);
  EXPECT_THAT(awayJson["hint"].get<std::string>(), HasSubstr("'tbr5400kd-cli update'"));

  const ProgramRun absent = Cli({"status", "--simulate", "--sim-mode", "absent"});
  EXPECT_THAT(absent.out, HasSubstr("absent"));
  EXPECT_THAT(absent.err, HasSubstr("no TBR-5400KD is connected"));
}

TEST_F(CliProgram, UpdateRunsToSuccess) {
  const ProgramRun run = Cli({"update", "--json", "--yes", "--simulate", "--package", package_});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<Json> events = JsonLines(run.out);
  ASSERT_FALSE(events.empty());
  // Whether sleep was held off depends on the platform (no system bus here on Linux): the
  // system guard tests check it.
  ASSERT_TRUE(events.back()["sleep_block"]["held"].is_boolean()) << events.back();
  events.back().erase("sleep_block");
  // The versions read back after the update are the package's.
  EXPECT_EQ(events.back(), Json::parse(R"({"event": "result", "result": 0,
                                           "text": "Firmware has been updated.",
                                           "installed": ["1.00", "1.05", "1.05", "1.00",
                                                         "1.00", "1.00"],
                                           "verified": true, "detail": {}})"));
  int lastPercent = -1;
  std::vector<std::string> phases;
  for (const Json& e : events) {
    if (e["event"] == "progress")
      lastPercent = e["percent"];
    if (e["event"] == "phase")
      phases.push_back(e["phase"].get<std::string>() +
                       (e.contains("component") ? std::to_string(e["component"].get<int>()) : ""));
  }
  EXPECT_EQ(lastPercent, 100);
  EXPECT_EQ(phases, (std::vector<std::string>{"entering-update-mode", "countdown", "writing1",
                                              "writing2", "switching-back", "verifying"}));

  // Without --json and without a terminal: a line per phase and per ten percent, the texts
  // in the UI language.
  const ProgramRun text =
      Cli({"update", "--yes", "--simulate", "--package", package_, "--lang", "ja"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_THAT(text.out, HasSubstr("100%\n"));
  EXPECT_THAT(text.out, HasSubstr("コンポーネント 2/2 を書き込み中: FWUP、2048 バイト\n"));
  EXPECT_THAT(text.out, HasSubstr("ファームウェアの書き込みが正常に終了しました。"));
  EXPECT_THAT(text.out, Not(HasSubstr("\r")));
  std::set<int> tens;
  std::istringstream lines(text.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '%') {
      EXPECT_TRUE(tens.insert(std::stoi(line) / 10).second) << "a second line in " << line;
    }
  }
  EXPECT_GE(tens.size(), 3u);
}

// Safe to run again: --yes answers "write this firmware?", never "no update needed?".
// Writing the same versions again takes --reinstall, an older one --allow-older; when
// one component needs the update the whole package is written with --yes alone.
TEST_F(CliProgram, NothingToUpdateIsWrittenOnlyWithTheOptionThatAllowsIt) {
  const std::string same = "0x21=1.05,0x20=1.05";
  const std::string older = "0x21=1.06,0x20=1.05";
  const struct {
    std::string versions;
    std::vector<std::string> flags;
    int exitCode;
    const char* writesAnyway;  // in the plan; nullptr: some component needs the update
  } cases[] = {
      {same, {"--yes"}, 6, "--reinstall"},
      {same, {}, 6, "--reinstall"},  // no terminal: nobody to ask
      {same, {"--reinstall"}, 0, "--reinstall"},
      {same, {"--yes", "--allow-older"}, 0, "--reinstall"},
      {older, {"--yes", "--reinstall"}, 6, "--allow-older"},
      {older, {"--allow-older"}, 0, "--allow-older"},
      {"0x21=1.06,0x20=1.00", {"--yes"}, 0, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"update", "--json",         "--simulate", "--package",
                                     package_, "--sim-versions", c.versions};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const ProgramRun run = Cli(args);
    const std::string name = c.versions + " " + ::testing::PrintToString(c.flags);
    EXPECT_EQ(run.exitCode, c.exitCode) << name << run.err;
    const std::vector<Json> events = JsonLines(run.out);
    ASSERT_GE(events.size(), 3u) << name << run.out;
    // What would be written is listed before anything is.
    const Json& plan = events[1];
    EXPECT_EQ(plan["event"], "plan") << name;
    EXPECT_EQ(plan["needs_update"], c.writesAnyway == nullptr) << name;
    EXPECT_EQ(plan["writes_anyway"], c.writesAnyway ? Json(c.writesAnyway) : Json()) << name;
    ASSERT_EQ(plan["components"].size(), 2u) << name;
    EXPECT_EQ(plan["components"][0]["installed"], c.versions.substr(5, 4)) << name;
    EXPECT_EQ(plan["components"][0]["package"], "1.05") << name;
    const bool wrote = std::any_of(events.begin(), events.end(),
                                   [](const Json& e) { return e["event"] == "progress"; });
    EXPECT_EQ(wrote, c.exitCode == 0) << name;
    if (c.exitCode == 6) {
      EXPECT_EQ(events.back()["event"], "not-started") << name;
      EXPECT_EQ(events.back()["reason"], "nothing-to-do") << name;
      EXPECT_EQ(events.back()["writes_anyway"], c.writesAnyway) << name;
      EXPECT_THAT(run.err, HasSubstr(c.writesAnyway)) << name;
    } else {
      EXPECT_EQ(events.back()["result"], 0) << name;
    }
  }
  const Json mixed = JsonLines(Cli({"update", "--json", "--simulate", "--package", package_,
                                    "--sim-versions", "0x21=1.06,0x20=1.00"})
                                   .out)[1];
  EXPECT_EQ(mixed["components"][0]["change"], "older");
  EXPECT_EQ(mixed["components"][1]["change"], "newer");
}

// --sim-state keeps the simulated device's versions between runs: a script that runs
// the same update twice writes once.
TEST_F(CliProgram, ASimulatedDeviceWithAStateFileIsUpdatedOnce) {
  const std::string state = dir_ + "/device.state";
  const std::vector<std::string> update = {"update", "--yes",       "--simulate", "--package",
                                           package_, "--sim-state", state};
  EXPECT_EQ(Cli(update).exitCode, 0);
  const Json status =
      Json::parse(Cli({"status", "--json", "--simulate", "--sim-state", state}).out);
  EXPECT_EQ(status["installed"][1], "1.05");
  EXPECT_EQ(status["installed"][2], "1.05");
  const ProgramRun again = Cli(update);
  EXPECT_EQ(again.exitCode, 6) << again.err;

  std::ofstream(state) << "0x21=far-too-long-a-version-text\n";
  const ProgramRun damaged = Cli(update);
  EXPECT_EQ(damaged.exitCode, 2);
  EXPECT_THAT(damaged.err, HasSubstr("--sim-state: " + state + ": "));
}

TEST_F(CliProgram, FailedUpdateReportsItsResultCode) {
  const ProgramRun run = Cli({"update", "--json", "--yes", "--simulate", "--package", package_,
                              "--sim-faults", "reject-start times=all"});
  EXPECT_EQ(run.exitCode, 1);
  const Json result = JsonLines(run.out).back();
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["result"], -15);
  EXPECT_EQ(result["text"], "Failed to update firmware.");
  EXPECT_THAT(run.err, HasSubstr("result -15"));
  EXPECT_EQ(result["verified"], false);
  EXPECT_TRUE(result["installed"].is_null());
  // Why: the start request, refused by its status byte on each of its three tries.
  const Json& detail = result["detail"];
  EXPECT_EQ(detail["step"], "write");
  EXPECT_EQ(detail["phase"], "start");
  EXPECT_EQ(detail["tries"], 3);
  EXPECT_EQ(detail["failure"], "device-status");
  EXPECT_EQ(detail["command"], 0x0900);
  EXPECT_TRUE(detail.contains("status"));
  EXPECT_THAT(run.err, HasSubstr("tbr5400kd-cli: " + detail["message"].get<std::string>()));
}

TEST_F(CliProgram, NoDeviceExitsWithThree) {
  const ProgramRun run = Cli({"update", "--yes", "--simulate", "--sim-mode", "absent"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err, HasSubstr("no TBR-5400KD is connected"));
}

// Errors the tool words itself are in the chosen language, whole sentences with the
// values in their place.
TEST_F(CliProgram, ItsOwnErrorsSpeakTheChosenLanguage) {
  const std::vector<std::string> noDevice = {"status", "--simulate", "--sim-mode", "absent"};
  const std::vector<std::string> refused = {"update",
                                            "--yes",
                                            "--simulate",
                                            "--package",
                                            package_,
                                            "--sim-faults",
                                            "reject-start times=all"};
  // A package with five bytes after its images.
  const std::string trailing = dir_ + "/trailing.bin";
  std::filesystem::copy_file(package_, trailing);
  std::ofstream(trailing, std::ios::app) << "extra";
  Sign(trailing);
  const std::string at = std::to_string(std::filesystem::file_size(package_));
  const std::vector<std::string> info = {"info", "--package", trailing};
  const std::vector<std::string> update = {"update", "--yes", "--simulate", "--package", trailing};
  const struct {
    const std::vector<std::string>& args;
    const char* lang;
    std::string text;
  } cases[] = {
      {info, "en",
       ": not a whole package: trailing data at offset " + at +
           " (5 bytes) is not a component image\n"},
      {info, "ja",
       ": 完全なパッケージではありません: オフセット " + at +
           " からの末尾のデータ（5 バイト）はコンポーネントのイメージではありません\n"},
      {update, "zh",
       "：偏移 " + at + " 处的尾随数据（5 字节）不是组件映像（'tbr5400kd-cli info --package " +
           trailing + "' 会列出其中的映像）\n"},
      {noDevice, "ja", "tbr5400kd-cli: TBR-5400KDが接続されていません。\n"},
      {noDevice, "zh", "tbr5400kd-cli: 未连接 TBR-5400KD。\n"},
      {refused, "en", "update failed with result -15 (the device did not accept the image)\n"},
      {refused, "ja",
       "アップデートは結果 -15（デバイスがイメージを受け付けませんでした）で失敗しました\n"},
      {refused, "zh", "更新失败，结果为 -15（设备未接受该映像）\n"},
  };
  // --help in the language given before or after it.
  for (const auto& [args, start] :
       {std::pair<std::vector<std::string>, std::string>{{"--lang", "ja", "--help"}, "使い方: "},
        {{"--help", "--lang=zh"}, "用法："},
        {{"--help"}, "Usage: "}}) {
    std::vector<std::string> line = args;
    line.insert(line.begin(), TBR_CLI_PATH);
    const ProgramRun run = test::RunProgram(line, {"LANG=C", "LC_ALL=", "LC_MESSAGES="});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind(start, 0), 0u) << args[0];
  }
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--lang", c.lang});
    const ProgramRun run = Cli(args);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_THAT(run.err, HasSubstr(c.text)) << c.lang;
  }
}

TEST_F(CliProgram, WithoutATerminalOnlyYesWrites) {
  const ProgramRun run = Cli({"update", "--json", "--simulate", "--package", package_});
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(JsonLines(run.out).back()["event"], "not-started");
  EXPECT_THAT(run.out, Not(HasSubstr("\"phase\"")));
  EXPECT_THAT(run.err, HasSubstr("Pass --yes to write the firmware."));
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

// The raw request carries any frame: one of the firmware transfer is refused as 0x88 is,
// even where a device in update mode would take it.
TEST_F(CliProgram, CommandRefusesFirmwareTransferFramesWhateverNumberCarriesThem) {
  const struct {
    const char* frame;
    const char* code;
  } transfer[] = {
      {"00000900000007000100100000ABCD", "0x0900"},  // start: target, size, Crc16
      {"000109000000070000000000ABCD01", "0x0901"},  // block: offset, Crc16, data
      {"0003090000000000", "0x0903"},                // closing
      {"00080D0000000600001000000000", "0x0D08"},    // "SIAM" start
      {"000B0D0100000000", "0x0D0B"},                // "SIAM" step
      {"0002090000000000", "0x0902"},  // an item of the group the transfer leaves unused
  };
  for (const auto& t : transfer) {
    const ProgramRun refused =
        Cli({"command", "0xA4", "--simulate", "--sim-mode", "update", "--data", t.frame});
    EXPECT_EQ(refused.exitCode, 2) << t.frame;
    EXPECT_THAT(refused.err, HasSubstr(std::string("the frame's code ") + t.code +
                                       " writes firmware; use 'update'"));
    EXPECT_EQ(refused.out, "") << t.frame;
  }
  // Group 0x0D's item 0x00 is an ordinary setting.
  const ProgramRun setting =
      Cli({"command", "0xA4", "--json", "--simulate", "--data", "02000D0100000000"});
  EXPECT_EQ(setting.exitCode, 0) << setting.err;
  EXPECT_EQ(Json::parse(setting.out)["result"], 0);
}

}  // namespace
}  // namespace tbr::cli_test

namespace tbr::cli_test {
namespace {

// Two simulated units: `devices` and `status` list both under distinct ids; `update` and
// `command` write to neither until --device names one (exit 7); an id that names no unit
// is no device (exit 3).
TEST_F(CliProgram, SeveralUnitsAreListedAndOnlyAChosenOneIsReached) {
  const std::vector<std::string> twoUnits = {"--simulate", "--sim-units", "2"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), twoUnits.begin(), twoUnits.end());
    return args;
  };
  const ProgramRun listed = Cli(with({"devices", "--json"}));
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const Json units = Json::parse(listed.out)["units"];
  ASSERT_EQ(units.size(), 2u);
  EXPECT_NE(units[0]["id"], units[1]["id"]);
  for (const Json& unit : units) {
    EXPECT_EQ(unit["state"], 1);
    EXPECT_EQ(unit["mode"], "normal");
    EXPECT_EQ(unit["installed"][1], "1.00");
    EXPECT_FALSE(unit["serial"].get<std::string>().empty());
  }
  const std::string second = units[1]["id"];

  const ProgramRun status = Cli(with({"status"}));
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_THAT(status.out, HasSubstr(units[0]["id"].get<std::string>() + ": normal mode"));
  EXPECT_THAT(status.out, HasSubstr(second + ": normal mode"));

  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"update", "--yes", "--package", package_},
        std::vector<std::string>{"command", "0x01"}}) {
    const ProgramRun run = Cli(with(refused));
    EXPECT_EQ(run.exitCode, 7) << refused[0] << run.err;
    EXPECT_THAT(run.out, HasSubstr(second));
    EXPECT_THAT(run.err, HasSubstr("2 TBR-5400KD units are attached; choose one with --device"));
  }
  const ProgramRun refusedJson = Cli(with({"update", "--json", "--yes", "--package", package_}));
  EXPECT_EQ(refusedJson.exitCode, 7);
  const std::vector<Json> lines = JsonLines(refusedJson.out);
  ASSERT_EQ(lines.size(), 1u) << "one ending event that carries the list";
  EXPECT_EQ(lines[0]["event"], "not-started");
  EXPECT_EQ(lines[0]["reason"], "several-units");
  EXPECT_EQ(lines[0]["units"].size(), 2u);

  const ProgramRun chosen =
      Cli(with({"update", "--json", "--yes", "--package", package_, "--device", second}));
  EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
  EXPECT_EQ(JsonLines(chosen.out).back()["verified"], true);
  const ProgramRun bySerial =
      Cli(with({"status", "--json", "--device", units[0]["serial"].get<std::string>()}));
  EXPECT_EQ(bySerial.exitCode, 0) << bySerial.err;
  EXPECT_EQ(Json::parse(bySerial.out)["state"], 1);

  const ProgramRun unknown = Cli(with({"status", "--device", "no-such-unit"}));
  EXPECT_EQ(unknown.exitCode, 3);
  EXPECT_THAT(unknown.err, HasSubstr("no attached TBR-5400KD unit has the id or serial number "
                                     "no-such-unit"));
  const ProgramRun unknownJson =
      Cli(with({"update", "--json", "--yes", "--package", package_, "--device", "no-such-unit"}));
  EXPECT_EQ(unknownJson.exitCode, 3);
  EXPECT_EQ(JsonLines(unknownJson.out).back()["event"], "no-device");

  // One unit: no list and no refusal, as without the option.
  const ProgramRun one = Cli({"update", "--json", "--yes", "--simulate", "--package", package_});
  EXPECT_EQ(one.exitCode, 0) << one.err;
}

}  // namespace
}  // namespace tbr::cli_test
