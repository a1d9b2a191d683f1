#include "app/ui_language.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <cstdint>
#include <ios>

namespace tbr {
namespace {

struct LocaleCase {
  const char* locale;
  UiLanguage expected;
};

TEST(UiLanguage, FromLocaleName) {
  const LocaleCase cases[] = {
      {"ja_JP.UTF-8", kUiJapanese},
      {"ja", kUiJapanese},
      {"zh_CN.UTF-8", kUiSimplifiedChinese},
      {"zh_Hans_CN", kUiSimplifiedChinese},
      {"zh_CN.GB18030@stroke", kUiSimplifiedChinese},
      {"zh_TW.UTF-8", kUiOther},
      {"zh_HK", kUiOther},
      {"zh_SG.GBK", kUiOther},
      {"zh_MO", kUiOther},
      {"zh", kUiOther},
      {"en_US.UTF-8", kUiEnglish},
      {"en_GB", kUiEnglish},
      {"en", kUiEnglish},
      {"de_DE.UTF-8", kUiOther},
      {"C", kUiOther},
      {"POSIX", kUiOther},
      {"", kUiOther},
      {"english", kUiOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UiLanguageFromLocale(c.locale), c.expected) << c.locale;
  }
}

TEST(UiLanguage, FromWindowsLanguageId) {
  const struct {
    std::uint16_t languageId;
    UiLanguage expected;
  } cases[] = {
      {0x0411, kUiJapanese},           // Japanese
      {0x0804, kUiSimplifiedChinese},  // Chinese, People's Republic of China
      {0x0404, kUiOther},              // Chinese, Taiwan
      {0x1004, kUiOther},              // Chinese, Singapore
      {0x0C04, kUiOther},              // Chinese, Hong Kong
      {0x0409, kUiEnglish},            // English, United States
      {0x0809, kUiEnglish},            // English, United Kingdom
      {0x0407, kUiOther},              // German
      {0x0000, kUiOther},              // neutral
      {0x0C09, kUiEnglish},            // English, Australia
      {0x0811, kUiJapanese},           // any sublanguage of Japanese
      {0x0204, kUiOther},              // primary 0x204 is not Chinese: 10 bits, not 8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UiLanguageFromLanguageId(c.languageId), c.expected) << std::hex << c.languageId;
  }
}

}  // namespace
}  // namespace tbr
