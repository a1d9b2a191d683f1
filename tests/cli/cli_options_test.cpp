/*
 * Checks the text handling of the command-line tool: parsing arguments and hex bytes, laying out
 * the progress line, filling and padding texts, and wording a deferred signal. The tests call
 * these functions directly with literal input and compare the results, so no device or child
 * process takes part. Expected texts are spelled out in full or as fragments, so a change of
 * wording in the tool has to be made here too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_options.h"
#include "cli/hex_bytes.h"
#include "cli/progress_display.h"
#include "cli/text_format.h"
#include "cli/update_phases.h"
#include "cli/version_table.h"

namespace tbr::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Uses EXPECT because ASSERT macros need a void function. After a failure the default options are
// returned, so the caller's remaining checks still run.
CliOptions Parse(std::vector<std::string> args) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  EXPECT_TRUE(parsed.options) << parsed.error;
  return parsed.options.value_or(CliOptions{});
}

// Expects a refusal. If parsing succeeds by mistake, the failure is recorded here and the message
// is still returned for the caller's check.
std::string Error(std::vector<std::string> args) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  EXPECT_FALSE(parsed.options);
  return parsed.error;
}

TEST(CliOptions, OptionsGoBeforeOrAfterTheCommandWithOrWithoutEquals) {
  // The word after --simulate is the command, not a simulation mode, so the mode stays at
  // "normal".
  const CliOptions a = Parse({"--simulate", "update", "--package=p.bin", "--yes", "--lang", "ja"});
  EXPECT_EQ(a.command, CliCommand::kUpdate);
  EXPECT_EQ(a.packagePath, "p.bin");
  EXPECT_TRUE(a.yes);
  EXPECT_EQ(a.language, kUiJapanese);
  ASSERT_TRUE(a.simulation);
  EXPECT_EQ(a.simulation->mode, "normal");
  EXPECT_FALSE(a.reinstall || a.allowOlder);

  const CliOptions u =
      Parse({"update", "--allow-older", "--simulate", "--sim-state=s", "--reinstall"});
  EXPECT_TRUE(u.reinstall && u.allowOlder);
  EXPECT_EQ(u.simulation->stateFile, "s");

  // In --set=1=40 the first equals sign ends the option name and the second parts position from
  // bytes: position 1, byte 0x40. The values are hex even without 0x, and repeated --set options
  // keep their order.
  const CliOptions c =
      Parse({"command", "0x1F", "--set", "0=02", "--set=1=40", "--data", "0a:0b", "--json"});
  EXPECT_EQ(c.number, 0x1Fu);
  ASSERT_EQ(c.settings.size(), 2u);
  EXPECT_EQ(c.settings[1].position, 1u);
  EXPECT_THAT(c.settings[1].bytes, ElementsAre(0x40));
  EXPECT_THAT(*c.data, ElementsAre(0x0A, 0x0B));
  EXPECT_FALSE(c.simulation);

  // Help wins over a command that was already given.
  EXPECT_EQ(Parse({"status", "--help"}).command, CliCommand::kHelp);
  EXPECT_EQ(Parse({"--version"}).command, CliCommand::kVersion);
}

TEST(CliOptions, MistakesAreNamed) {
  EXPECT_THAT(Error({}), HasSubstr("no command"));
  EXPECT_THAT(Error({"status", "--yes"}), HasSubstr("does not apply to 'status'"));
  EXPECT_THAT(Error({"info", "--reinstall"}), HasSubstr("does not apply to 'info'"));
  EXPECT_THAT(Error({"update", "--json=1"}), HasSubstr("takes no value"));
  EXPECT_THAT(Error({"command", "0x100"}), HasSubstr("not a command number"));
  EXPECT_THAT(Error({"command", "1", "2"}), HasSubstr("exactly one NUMBER"));
  // Two bytes from position 187 would fill 187 and 188, and 187 is the last one. Starting at 188
  // is refused as a bad position instead, with a different message.
  EXPECT_THAT(Error({"command", "1", "--set", "187=0000"}), HasSubstr("reaches past byte 187"));
  EXPECT_THAT(Error({"command", "1", "--set", "188=00"}), HasSubstr("position must be"));
  EXPECT_THAT(Error({"update", "--sim-faults", "drop"}), HasSubstr("need --simulate"));
  EXPECT_THAT(Error({"update", "--sim-state", "unit.state"}), HasSubstr("need --simulate"));
  EXPECT_THAT(Error({"info", "extra"}), HasSubstr("unexpected argument"));
  EXPECT_THAT(Error({"devices", "--device", "x"}), HasSubstr("does not apply to 'devices'"));
  EXPECT_THAT(Error({"info", "--device", "x"}), HasSubstr("does not apply to 'info'"));
  // An empty value after the equals sign counts as a missing one.
  EXPECT_THAT(Error({"update", "--device="}), HasSubstr("--device needs"));
  EXPECT_THAT(Error({"devices", "--sim-units", "2"}), HasSubstr("need --simulate"));
}

TEST(HexBytes, ParsesRunsAndRefusesAnythingElse) {
  EXPECT_THAT(*ParseHexBytes("0x0aFF"), ElementsAre(0x0A, 0xFF));
  EXPECT_THAT(*ParseHexBytes("de:ad be-ef"), ElementsAre(0xDE, 0xAD, 0xBE, 0xEF));
  EXPECT_TRUE(ParseHexBytes("")->empty());
  // In turn: an odd number of digits, a letter that is not hex, a separator inside a byte, and a
  // last byte with one digit. Separators may stand only between whole bytes.
  for (const char* bad : {"abc", "0g", "a:b", "12 3"})
    EXPECT_FALSE(ParseHexBytes(bad)) << bad;
  EXPECT_EQ(HexText(std::vector<std::uint8_t>{0x00, 0xAB}), "00ab");
  // The second argument is the largest number accepted, so 256 fails against 0xFF.
  EXPECT_EQ(ParseNumber("0xA4", 0xFF), 0xA4u);
  EXPECT_FALSE(ParseNumber("256", 0xFF));
  EXPECT_FALSE(ParseNumber("-1", 0xFF));
}

TEST(ProgressLine, FitsTheTerminalAndNeverWraps) {
  // At 45 percent, 30 cells give 13.5, rounded down to 13 filled; ten cells give 4.
  const ProgressLine english{45, "writing component 1 of 2: UAMC, 4096 bytes", "0:12 elapsed",
                             "0:15 left"};
  EXPECT_EQ(FormatProgressLine(english, 120),
            "[#############.................]  45%  writing component 1 of 2: UAMC, 4096 bytes  "
            "0:12 elapsed  0:15 left");
  // Narrower: the bar shrinks to ten cells, then goes, then the line's end is cut.
  EXPECT_EQ(FormatProgressLine(english, 87),
            "[####......]  45%  writing component 1 of 2: UAMC, 4096 bytes  0:12 elapsed  "
            "0:15 left");
  EXPECT_EQ(FormatProgressLine(english, 86),
            " 45%  writing component 1 of 2: UAMC, 4096 bytes  0:12 elapsed  0:15 left");
  EXPECT_EQ(FormatProgressLine(english, 40), " 45%  writing component 1 of 2: UAMC, 4");
  // A percentage above 100 is held at 100, and empty parts leave no separators behind.
  EXPECT_EQ(FormatProgressLine({150, "", "", ""}, 40), "[##############################] 100%");
  // Two columns for each wide character; a character is never split.
  const ProgressLine japanese{5, "カウントダウン中: 残り 9 秒", "経過 0:01", ""};
  // Of 19 usable columns the percentage and its gap take 6 and six wide characters take 12. The
  // seventh would need two more, so one column stays unused.
  EXPECT_EQ(FormatProgressLine(japanese, 20), "  5%  カウントダウ");
  // The limit is at least 2, so a one-column terminal may still get one column of text.
  for (int columns = 1; columns <= 130; ++columns) {
    for (const ProgressLine* line : {&english, &japanese})
      EXPECT_LT(DisplayWidth(FormatProgressLine(*line, columns)), std::max(columns, 2)) << columns;
  }
}

TEST(TextFormat, FillsNumberedPlaceholdersInAnyOrder) {
  // A placeholder without an argument, here {3}, stays as written.
  EXPECT_EQ(FillText("{2} of {1}, {3}", {"a", "b"}), "b of a, {3}");
  EXPECT_EQ(DisplayWidth("ab確認"), 6);
  EXPECT_EQ(PadToWidth("確認", 6), "確認  ");
}

// Version texts come from the device and the package: every byte that could speak to the
// terminal becomes one '?', printable text of any script stays.
TEST(TextFormat, PrintableTextReplacesWhatATerminalWouldObey) {
  // A valid multi-byte control character yields a single '?', while bytes that are not UTF-8 yield
  // one each. Some literals are split because a hex escape takes in every hex digit after it:
  // "\x9b" directly followed by "31m" would read as one oversized escape.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"1.05", "1.05"},
      {"\x1b[2J", "?[2J"},           // ESC: clear the screen
      {"\a\b\r\n\t\x7f", "??????"},  // C0 controls and DEL
      {"\xc2\x9b"
       "31m",
       "?31m"},                 // C1 CSI, as a Latin-1 byte 0x9B arrives
      {"\x9b\xff\xc3", "???"},  // no UTF-8: byte by byte
      {"a\xe2\x80\xae"
       "b",
       "a?b"},  // right-to-left override
      {"\xc3\xa9t\xc3\xa9 \xe7\xa2\xba", "\xc3\xa9t\xc3\xa9 \xe7\xa2\xba"},  // été 確
  };
  for (const auto& c : cases)
    EXPECT_EQ(PrintableText(c.text), c.shown) << ::testing::PrintToString(c.text);
}

// A signal during the update is deferred; in the countdown the device is already in
// update mode with nothing written, and the line must not claim a write.
TEST(DeferredSignal, TheLineSaysWhereTheUpdateStands) {
  const struct {
    UpdatePhase phase;
    const char* says;
  } cases[] = {
      {UpdatePhase::kWaitingForUpdateMode, "SIGINT received: the update is writing to the device"},
      {UpdatePhase::kCountdown,
       "SIGINT received: the TBR-5400KD is already in update mode and nothing has been written "
       "yet; the update will finish first"},
      {UpdatePhase::kWriting, "SIGINT received: the update is writing to the device"},
      {UpdatePhase::kSwitchingBack, "SIGINT received: the update is writing to the device"},
  };
  // Only the start of the sentence is fixed; whatever follows may change freely. The phase number
  // in the failure message tells which case broke.
  for (const auto& c : cases)
    EXPECT_THAT(DeferredSignalText(c.phase, "SIGINT", kUiEnglish), ::testing::StartsWith(c.says))
        << static_cast<int>(c.phase);
}

}  // namespace
}  // namespace tbr::cli
