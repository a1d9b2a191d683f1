#include "common/utf8.h"

#include <gtest/gtest.h>

#include "common/json_string.h"

namespace tbr {
namespace {

struct Utf8Case {
  const char* name;
  std::u16string utf16;  // the text as UTF-16 (a Windows wchar_t text)
  std::u32string utf32;  // the same text as code points (a Linux wchar_t text)
  const char* utf8;
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, EncodesEveryCodePoint) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(ToUtf8(c.utf16), c.utf8);
  EXPECT_EQ(ToUtf8(c.utf32), c.utf8);
  // Wide text is UTF-16 where wchar_t has 16 bits (Windows), UTF-32 elsewhere.
  const std::wstring wide = sizeof(wchar_t) == 2 ? std::wstring(c.utf16.begin(), c.utf16.end())
                                                 : std::wstring(c.utf32.begin(), c.utf32.end());
  EXPECT_EQ(ToUtf8(std::wstring_view(wide)), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Test,
    ::testing::Values(Utf8Case{"Ascii", u"1.05", U"1.05", "1.05"},
                      Utf8Case{"TwoBytes", u"\u00E9\u07FF", U"\u00E9\u07FF", "\xC3\xA9\xDF\xBF"},
                      Utf8Case{"ThreeBytes", u"\u0800\u66F4\uFFFD", U"\u0800\u66F4\uFFFD",
                               "\xE0\xA0\x80\xE6\x9B\xB4\xEF\xBF\xBD"},
                      // Above U+FFFF: a surrogate pair in UTF-16, one code point of four bytes.
                      Utf8Case{"FourBytes", u"\U0001F600\U0010FFFF", U"\U0001F600\U0010FFFF",
                               "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"}),
    [](const ::testing::TestParamInfo<Utf8Case>& row) { return row.param.name; });

// What UTF-8 cannot carry becomes U+FFFD, so the output stays valid.
TEST(Utf8Test, UnencodableCodePointsBecomeReplacementCharacters) {
  EXPECT_EQ(ToUtf8(std::u16string(u"a") + char16_t{0xD83D} + u"b"),
            "a\xEF\xBF\xBD"
            "b")
      << "a high surrogate without its pair";
  EXPECT_EQ(ToUtf8(std::u16string(1, char16_t{0xDE00})), "\xEF\xBF\xBD") << "a lone low one";
  EXPECT_EQ(ToUtf8(std::u32string{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");
  if (sizeof(wchar_t) == 4) {  // a 32-bit wchar_t can hold what no code point is
    EXPECT_EQ(ToUtf8(std::wstring(1, static_cast<wchar_t>(-1))), "\xEF\xBF\xBD");
  }
  EXPECT_EQ(Latin1ToUtf8("A\xE9\xFF"), "A\xC3\xA9\xC3\xBF");
}

// JSON carries UTF-8 as it is (a Japanese text is not encoded twice) and escapes what
// JSON must.
TEST(Utf8Test, JsonStringKeepsUtf8AndEscapesControlCharacters) {
  EXPECT_EQ(JsonString("\xE6\x9B\xB4\"\\\n\x7F"), "\"\xE6\x9B\xB4\\\"\\\\\\u000a\\u007f\"");
  EXPECT_EQ(JsonString(std::wstring_view(L"1.05\u00E9")), "\"1.05\xC3\xA9\"");
}

}  // namespace
}  // namespace tbr
