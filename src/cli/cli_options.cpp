/*
 * Turns the argument list into checked CliOptions or into one error text for the user. A first
 * pass sorts the arguments into the command, operands and name/value pairs, using each option's
 * rule to see whether it takes a value. A second pass, when the command is known, checks that it
 * accepts each option and applies the value. Rules that span several options, such as --sim-*
 * needing --simulate, are checked after that, so the order on the line does not matter to them.
 * The first problem found ends the parse.
 */
#include "cli/cli_options.h"

#include <map>
#include <string_view>

#include "cli/hex_bytes.h"
#include "cli/test_rig.h"
#include "link/command_args.h"

namespace tbr::cli {
namespace {

const std::map<std::string_view, CliCommand>& Commands() {
  static const std::map<std::string_view, CliCommand> kCommands = {
      {"status", CliCommand::kStatus},   {"info", CliCommand::kInfo},
      {"update", CliCommand::kUpdate},   {"command", CliCommand::kCommand},
      {"help", CliCommand::kHelp},       {"history", CliCommand::kHistory},
      {"devices", CliCommand::kDevices},
  };
  return kCommands;
}

// Options that take a value, and the commands that accept each option.
struct OptionRule {
  bool takesValue;
  std::vector<CliCommand> commands;  // empty: every command
};

const std::map<std::string_view, OptionRule>& Rules() {
  using C = CliCommand;
  // Built once, on first use. The keys are views, so the names in the rig tables must outlive this
  // map. A new option needs an entry here and a branch in ApplyOption: without the entry it is
  // unknown, without the branch it is accepted and has no effect.
  static const std::map<std::string_view, OptionRule> kRules = [] {
    std::map<std::string_view, OptionRule> rules = {
        {"--json",
         {false, {C::kStatus, C::kInfo, C::kUpdate, C::kCommand, C::kHistory, C::kDevices}}},
        {"--yes", {false, {C::kUpdate}}},
        {"--ignore-power", {false, {C::kUpdate}}},
        {"--reinstall", {false, {C::kUpdate}}},
        {"--allow-older", {false, {C::kUpdate}}},
        {"--package", {true, {C::kStatus, C::kInfo, C::kUpdate}}},
        {"--set", {true, {C::kCommand}}},
        {"--data", {true, {C::kCommand}}},
        {"--lang", {true, {}}},
        {"--device", {true, {C::kStatus, C::kUpdate, C::kCommand}}},
        {"--simulate", {false, {C::kStatus, C::kUpdate, C::kCommand, C::kDevices}}},
        {"--sim-mode", {true, {C::kStatus, C::kUpdate, C::kCommand, C::kDevices}}},
        {"--sim-versions", {true, {C::kStatus, C::kUpdate, C::kCommand, C::kDevices}}},
        {"--sim-state", {true, {C::kStatus, C::kUpdate, C::kCommand, C::kDevices}}},
        {"--record", {true, {C::kStatus, C::kUpdate, C::kCommand}}},
    };
    const std::vector<C> deviceCommands = {C::kStatus, C::kUpdate, C::kCommand, C::kDevices};
    // The rig's options come from its own tables, so one added there is accepted here without a
    // further entry. emplace leaves an existing rule as it is if a name occurs twice.
    for (const RigOption& option : RigSimulationOptions())
      rules.emplace(option.name, OptionRule{true, deviceCommands});
    for (const RigOption& option : RigDeviceOptions())
      rules.emplace(option.name, OptionRule{true, deviceCommands});
    return rules;
  }();
  return kRules;
}

// Looks the name up backwards for error messages; a command that has no word of its own, such as
// kVersion, gives an empty string.
std::string CommandName(CliCommand command) {
  for (const auto& [name, value] : Commands()) {
    if (value == command)
      return std::string(name);
  }
  return "";
}

bool Accepts(const OptionRule& rule, CliCommand command) {
  if (rule.commands.empty())
    return true;
  for (const CliCommand c : rule.commands) {
    if (c == command)
      return true;
  }
  return false;
}

// Parses one POS=HEXBYTES pair and appends it to the settings, or returns the error text and
// leaves the options unchanged.
std::optional<std::string> ApplySet(const std::string& value, CliOptions& options) {
  const auto equals = value.find('=');
  if (equals == std::string::npos)
    return "--set needs POS=HEXBYTES, got '" + value + "'";
  const auto position =
      ParseNumber(std::string_view(value).substr(0, equals), kCommandArgsSize - 1);
  if (!position)
    return "--set: position must be 0 to " + std::to_string(kCommandArgsSize - 1) + ", got '" +
           value.substr(0, equals) + "'";
  auto bytes = ParseHexBytes(std::string_view(value).substr(equals + 1));
  // An empty run is refused as well, since a setting without bytes would change nothing.
  if (!bytes || bytes->empty())
    return "--set: '" + value.substr(equals + 1) + "' is not a run of hex bytes";
  // The position is already limited, so this checks the end of the run: at the last position,
  // kCommandArgsSize - 1, one byte fits and two are refused.
  if (*position + bytes->size() > kCommandArgsSize)
    return "--set " + value + " reaches past byte " + std::to_string(kCommandArgsSize - 1) +
           " of the argument block";
  // Repeated --set options add up in the order given, unlike --data or --package, where the last
  // one replaces those before.
  options.settings.push_back({*position, std::move(*bytes)});
  return std::nullopt;
}

bool IsRigOption(std::string_view name, std::span<const RigOption> options) {
  for (const RigOption& option : options) {
    if (option.name == name)
      return true;
  }
  return false;
}

// Stores one option's value, or returns the text of what is wrong with it. Flags arrive with an
// empty value. --simulate has no branch here, because ParseCommandLine notes it itself.
std::optional<std::string> ApplyOption(std::string_view name, const std::string& value,
                                       CliOptions& options, SimulationOptions& simulation,
                                       bool& simulationGiven) {
  if (name == "--json") {
    options.json = true;
  } else if (name == "--yes") {
    options.yes = true;
  } else if (name == "--ignore-power") {
    options.ignorePower = true;
  } else if (name == "--reinstall") {
    options.reinstall = true;
  } else if (name == "--allow-older") {
    options.allowOlder = true;
  } else if (name == "--package") {
    if (value.empty())
      return "--package needs a file name";
    options.packagePath = value;
  } else if (name == "--set") {
    return ApplySet(value, options);
  } else if (name == "--data") {
    auto bytes = ParseHexBytes(value);
    // Tells a failed parse from an empty result; an empty run, if the parser yields one, is
    // accepted here, unlike for --set.
    if (!bytes)
      return "--data: '" + value + "' is not a run of hex bytes";
    options.data = std::move(*bytes);
  } else if (name == "--lang") {
    options.language = ParseLanguage(value);
    if (!options.language)
      return "--lang must be en, ja or zh, got '" + value + "'";
  } else if (name == "--sim-mode") {
    if (value != "normal" && value != "update" && value != "absent")
      return "--sim-mode must be normal, update or absent, got '" + value + "'";
    simulation.mode = value;
    // Remembers that a simulation setting was used, so that the caller can refuse it when
    // --simulate is missing.
    simulationGiven = true;
  } else if (name == "--device") {
    if (value.empty())
      return "--device needs a unit's id or serial number (see 'devices')";
    options.device = value;
  } else if (name == "--sim-versions") {
    simulation.versions = value;
    simulationGiven = true;
  } else if (name == "--sim-state") {
    if (value.empty())
      return "--sim-state needs a file name";
    simulation.stateFile = value;
    simulationGiven = true;
  } else if (name == "--record") {
    if (value.empty())
      return "--record needs a file name";
    options.recordPath = value;
  } else if (IsRigOption(name, RigSimulationOptions())) {
    // Stored unchecked, even when empty; for the device options below an empty value is refused,
    // because they name files.
    simulation.rig[std::string(name)] = value;
    simulationGiven = true;
  } else if (IsRigOption(name, RigDeviceOptions())) {
    if (value.empty())
      return std::string(name) + " needs a file name";
    options.rigDevice[std::string(name)] = value;
  }
  return std::nullopt;
}

}  // namespace

// Besides the language codes this takes the UiLanguage numbers themselves; "3" is the one way to
// ask for kUiOther. The comparison is exact, so "JA" is refused.
std::optional<UiLanguage> ParseLanguage(const std::string& text) {
  if (text == "en" || text == "0")
    return kUiEnglish;
  if (text == "ja" || text == "1")
    return kUiJapanese;
  if (text == "zh" || text == "2")
    return kUiSimplifiedChinese;
  if (text == "3")
    return kUiOther;
  return std::nullopt;
}

ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
  CliOptions options;
  std::optional<CliCommand> command;
  std::vector<std::string> operands;
  // Options come as "--name VALUE" or "--name=VALUE", before or after the command.
  struct Given {
    std::string name;
    std::string value;
  };
  // Collected first and applied later: an option may stand before the command, and whether it
  // applies is unknown until the command is found.
  std::vector<Given> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Arguments before this one have already been checked, so an unknown option ahead of --help
    // still ends in an error. After an option that needs a value, "--help" is taken as that value
    // and does not get here.
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      options.command = arg == "--version" ? CliCommand::kVersion : CliCommand::kHelp;
      // The help speaks a --lang given anywhere on the line; nothing else is checked.
      for (std::size_t j = 0; j < args.size(); ++j) {
        // A language that does not parse leaves the field empty instead of failing, so the help
        // still appears, in the environment's language. With several --lang the last one counts.
        if (args[j].rfind("--lang=", 0) == 0)
          options.language = ParseLanguage(args[j].substr(7));
        else if (args[j] == "--lang" && j + 1 < args.size())
          options.language = ParseLanguage(args[j + 1]);
      }
      return {options, ""};
    }
    // A lone "-" and a minus followed by a digit, such as "-5", are not options; they go on as the
    // command or an operand.
    if (arg.size() > 1 && arg[0] == '-' && !(arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9')) {
      std::string name = arg;
      std::optional<std::string> value;
      // Cuts at the first equals sign, so "--set=2=0aff" gives the name "--set" and the value
      // "2=0aff", which ApplySet cuts again.
      if (const auto equals = arg.find('='); equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      }
      const auto rule = Rules().find(name);
      if (rule == Rules().end())
        return {std::nullopt, "unknown option " + name};
      if (rule->second.takesValue && !value) {
        if (i + 1 >= args.size())
          return {std::nullopt, name + " needs a value"};
        // Takes the next argument whatever it looks like, even one that begins with a dash, and
        // moves the index on so that it is not read twice.
        value = args[++i];
      } else if (!rule->second.takesValue && value) {
        return {std::nullopt, name + " takes no value"};
      }
      given.push_back({name, value.value_or("")});
    } else if (!command) {
      const auto found = Commands().find(arg);
      if (found == Commands().end())
        return {std::nullopt, "unknown command '" + arg + "'"};
      command = found->second;
    } else {
      operands.push_back(arg);
    }
  }
  if (!command)
    return {std::nullopt, "no command given"};
  options.command = *command;
  if (options.command == CliCommand::kHelp)
    return {options, ""};

  SimulationOptions simulation;
  bool simulationGiven = false;
  bool simulate = false;
  for (const Given& g : given) {
    // The lookup cannot fail, because the first pass kept no name without a rule.
    if (!Accepts(Rules().at(g.name), options.command))
      return {std::nullopt, g.name + " does not apply to '" + CommandName(options.command) + "'"};
    simulate = simulate || g.name == "--simulate";
    if (auto error = ApplyOption(g.name, g.value, options, simulation, simulationGiven))
      return {std::nullopt, *error};
  }
  // Refused rather than ignored: otherwise a user who forgot --simulate would reach a real device
  // while expecting a simulated one.
  if (simulationGiven && !simulate)
    return {std::nullopt, "the --sim-* options need --simulate"};
  // The presence of this value is what tells the rest of the program to simulate, so --simulate
  // alone sets it with the default settings.
  if (simulate)
    options.simulation = simulation;
  if (simulate && !options.rigDevice.empty())
    return {std::nullopt, options.rigDevice.begin()->first + " and --simulate exclude each other"};

  if (options.command == CliCommand::kCommand) {
    if (operands.size() != 1)
      return {std::nullopt, "command needs exactly one NUMBER"};
    // A command number has to fit in one byte, so 255 is the highest accepted.
    const auto number = ParseNumber(operands[0], 0xFF);
    if (!number)
      return {std::nullopt, "command: '" + operands[0] + "' is not a command number"};
    options.number = *number;
  } else if (!operands.empty()) {
    return {std::nullopt, "unexpected argument '" + operands[0] + "'"};
  }
  // Options present and an empty error mean success; each failure above returns no options and a
  // text.
  return {options, ""};
}

}  // namespace tbr::cli
