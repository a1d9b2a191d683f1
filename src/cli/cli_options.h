#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/ui_language.h"

namespace tbr::cli {

enum class CliCommand { kHelp, kVersion, kStatus, kInfo, kUpdate, kCommand, kHistory, kDevices };

// One --set POS=HEXBYTES: bytes written into CommandArgs from `position` on.
struct ArgsSetting {
  std::size_t position = 0;
  std::vector<std::uint8_t> bytes;
};

// What to simulate with --simulate (the --sim-* options).
struct SimulationOptions {
  std::string mode = "normal";             // normal, update or absent
  std::string versions;                    // "SELECTOR=TEXT,..." for the simulator
  std::string stateFile;                   // keeps its versions between runs ("": none)
  std::map<std::string, std::string> rig;  // the test rig's options given, by name
};

struct CliOptions {
  CliCommand command = CliCommand::kHelp;
  bool json = false;
  bool yes = false;
  bool ignorePower = false;  // update: start even on a nearly empty battery
  // update: write when nothing needs the update (the same versions again; an older one)
  bool reinstall = false;
  bool allowOlder = false;
  std::optional<UiLanguage> language;
  std::optional<std::string> packagePath;  // info, update: nothing is the built-in package
  // command
  std::uint32_t number = 0;
  std::vector<ArgsSetting> settings;
  std::optional<std::vector<std::uint8_t>> data;
  // --simulate
  std::optional<SimulationOptions> simulation;
  // --device ID: the unit to reach, by its id or serial number (`devices` lists them).
  std::optional<std::string> device;
  // --record FILE: the device conversation is written there.
  std::optional<std::string> recordPath;
  // The test rig's options that replace the device, by name (they exclude --simulate).
  std::map<std::string, std::string> rigDevice;
};

// The command line (without the program name) as options, or one line saying what is
// wrong with it.
struct ParsedCommandLine {
  std::optional<CliOptions> options;
  std::string error;
};

ParsedCommandLine ParseCommandLine(std::span<const std::string> args);

// "en", "ja", "zh" (or the numbers 0 to 3).
std::optional<UiLanguage> ParseLanguage(const std::string& text);

}  // namespace tbr::cli
