#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_options.h"
#include "cli/hex_bytes.h"
#include "cli/progress_display.h"

namespace tbr::cli {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

CliOptions Parse(std::vector<std::string> args) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  EXPECT_TRUE(parsed.options) << parsed.error;
  return parsed.options.value_or(CliOptions{});
}

std::string Error(std::vector<std::string> args) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  EXPECT_FALSE(parsed.options);
  return parsed.error;
}

TEST(CliOptions, OptionsGoBeforeOrAfterTheCommandWithOrWithoutEquals) {
  const CliOptions a = Parse({"--simulate", "update", "--package=p.bin", "--yes", "--lang", "ja"});
  EXPECT_EQ(a.command, CliCommand::kUpdate);
  EXPECT_EQ(a.packagePath, "p.bin");
  EXPECT_TRUE(a.yes);
  EXPECT_EQ(a.language, kUiJapanese);
  ASSERT_TRUE(a.simulation);
  EXPECT_EQ(a.simulation->mode, "normal");

  const CliOptions c =
      Parse({"command", "0x1F", "--set", "0=02", "--set=1=40", "--data", "0a:0b", "--json"});
  EXPECT_EQ(c.number, 0x1Fu);
  ASSERT_EQ(c.settings.size(), 2u);
  EXPECT_EQ(c.settings[1].position, 1u);
  EXPECT_THAT(c.settings[1].bytes, ElementsAre(0x40));
  EXPECT_THAT(*c.data, ElementsAre(0x0A, 0x0B));
  EXPECT_FALSE(c.simulation);

  EXPECT_EQ(Parse({"status", "--help"}).command, CliCommand::kHelp);
  EXPECT_EQ(Parse({"--version"}).command, CliCommand::kVersion);
}

TEST(CliOptions, MistakesAreNamed) {
  EXPECT_THAT(Error({}), HasSubstr("no command"));
  EXPECT_THAT(Error({"status", "--package", "x"}), HasSubstr("does not apply to 'status'"));
  EXPECT_THAT(Error({"update", "--json=1"}), HasSubstr("takes no value"));
  EXPECT_THAT(Error({"command", "0x100"}), HasSubstr("not a command number"));
  EXPECT_THAT(Error({"command", "1", "2"}), HasSubstr("exactly one NUMBER"));
  EXPECT_THAT(Error({"command", "1", "--set", "187=0000"}), HasSubstr("reaches past byte 187"));
  EXPECT_THAT(Error({"command", "1", "--set", "188=00"}), HasSubstr("position must be"));
  EXPECT_THAT(Error({"update", "--sim-faults", "drop"}), HasSubstr("need --simulate"));
  EXPECT_THAT(Error({"info", "extra"}), HasSubstr("unexpected argument"));
}

TEST(HexBytes, ParsesRunsAndRefusesAnythingElse) {
  EXPECT_THAT(*ParseHexBytes("0x0aFF"), ElementsAre(0x0A, 0xFF));
  EXPECT_THAT(*ParseHexBytes("de:ad be-ef"), ElementsAre(0xDE, 0xAD, 0xBE, 0xEF));
  EXPECT_TRUE(ParseHexBytes("")->empty());
  for (const char* bad : {"abc", "0g", "a:b", "12 3"})
    EXPECT_FALSE(ParseHexBytes(bad)) << bad;
  EXPECT_EQ(HexText(std::vector<std::uint8_t>{0x00, 0xAB}), "00ab");
  EXPECT_EQ(ParseNumber("0xA4", 0xFF), 0xA4u);
  EXPECT_FALSE(ParseNumber("256", 0xFF));
  EXPECT_FALSE(ParseNumber("-1", 0xFF));
}

TEST(ProgressBar, ShowsPhasePercentAndTimes) {
  EXPECT_EQ(FormatProgressBar("writing", 45, seconds(12), seconds(15), 20),
            "[#########...........]  45%  writing  0:12 elapsed  0:15 left");
  EXPECT_EQ(FormatProgressBar("entering update mode", 0, seconds(75), std::nullopt, 4),
            "[....]   0%  entering update mode  1:15 elapsed");
  EXPECT_EQ(FormatProgressBar("writing", 150, seconds(0), seconds(0), 4),
            "[####] 100%  writing  0:00 elapsed  0:00 left");
  EXPECT_EQ(EstimateRemaining(25, seconds(10)), seconds(30));
  EXPECT_FALSE(EstimateRemaining(0, seconds(10)));
}

}  // namespace
}  // namespace tbr::cli
