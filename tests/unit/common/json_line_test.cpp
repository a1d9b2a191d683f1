/*
 * Pins the exact text DumpJsonLine produces, since a consumer may compare or parse whole lines.
 * Escaping is checked against both literal expectations and JsonString, so the two writers cannot
 * drift apart for valid UTF-8 samples. Further tests cover malformed UTF-8, key order and the two
 * spacing styles.
 */
#include "common/json_line.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json_string.h"

namespace tbr {
namespace {

using Json = nlohmann::ordered_json;

// Strings come out as they always have (the hand-built lines' JsonString): escapes for
// quotation marks, backslashes, control characters and DEL only, UTF-8 kept as it is.
TEST(JsonLineTest, EscapesStringsAsTheLinesAlwaysHave) {
  // The text is a std::string with an explicit length where needed, because one case starts with a
  // NUL that would end a C string.
  const struct {
    const char* name;
    std::string text;
    const char* json;
  } kCases[] = {
      {"plain", "tbr5400kd-cli 1.0.0", R"("tbr5400kd-cli 1.0.0")"},
      {"empty", "", R"("")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"slash", "a/b", R"("a/b")"},
      {"short escapes", "\b\t\n\f\r", R"("\u0008\u0009\u000a\u000c\u000d")"},
      {"other controls", std::string("\0\x01\x1F", 3), R"("\u0000\u0001\u001f")"},
      {"DEL", "\x7F", R"("\u007f")"},
      {"non-ASCII", "\xE6\x9B\xB4 1.05\xC3\xA9 \xF0\x9F\x98\x80",
       "\"\xE6\x9B\xB4 1.05\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"escaped backslash before n", "\\n", R"("\\n")"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DumpJsonLine(Json(c.text)), c.json) << c.name;
    EXPECT_EQ(DumpJsonLine(Json(c.text)), JsonString(c.text)) << c.name;
    // Uses the text as an object key too, as keys must be escaped just like values.
    EXPECT_EQ(DumpJsonLine(Json{{c.text, 1}}), "{" + JsonString(c.text) + ": 1}") << c.name;
  }
  // Covers all 128 ASCII characters, NUL included; the letters on both sides show that nothing
  // next to the character is lost.
  for (int c = 0; c < 0x80; ++c) {
    const std::string text = "x" + std::string(1, static_cast<char>(c)) + "y";
    EXPECT_EQ(DumpJsonLine(Json(text)), JsonString(text)) << c;
  }
}

// Where JsonString passed bytes of another encoding through (and made invalid JSON), each
// bad byte becomes U+FFFD.
TEST(JsonLineTest, ReplacesBytesThatAreNotUtf8) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape.
  EXPECT_EQ(DumpJsonLine(Json("a\xFF"
                              "b")),
            "\"a\xEF\xBF\xBD"
            "b\"");
  EXPECT_EQ(DumpJsonLine(Json("\xC3")), "\"\xEF\xBF\xBD\"");  // cut short
  // E9 opens a three-byte sequence, but the newline cannot continue it. Only E9 is replaced, and
  // the newline is still escaped rather than swallowed.
  EXPECT_EQ(DumpJsonLine(Json{{"k\xE9", "\xE9\n"}}),
            "{\"k\xEF\xBF\xBD\": \"\xEF\xBF\xBD\\u000a\"}");
}

TEST(JsonLineTest, KeepsTheOrderAndTheSpacingOfEachStyle) {
  // The nested keys z and a would swap places if sorted, and the size is the largest 64-bit
  // unsigned value, which a signed integer or a double could not carry exactly.
  const Json value = {{"event", "result"},
                      {"result", 0},
                      {"installed", {"1.05", ""}},
                      {"verified", true},
                      {"detail", Json::object()},
                      {"empty", Json::array()},
                      {"problem", nullptr},
                      {"size", std::uint64_t{18446744073709551615u}},
                      {"offset", -3},
                      {"nested", {{"z", 1}, {"a", Json::array({1, 2})}}}};
  EXPECT_EQ(DumpJsonLine(value),
            R"({"event": "result", "result": 0, "installed": ["1.05", ""], "verified": true, )"
            R"("detail": {}, "empty": [], "problem": null, "size": 18446744073709551615, )"
            R"("offset": -3, "nested": {"z": 1, "a": [1, 2]}})");
  EXPECT_EQ(DumpJsonLine(value, JsonSpacing::kCompact),
            R"({"event":"result","result":0,"installed":["1.05",""],"verified":true,)"
            R"("detail":{},"empty":[],"problem":null,"size":18446744073709551615,)"
            R"("offset":-3,"nested":{"z":1,"a":[1,2]}})");
}

}  // namespace
}  // namespace tbr
