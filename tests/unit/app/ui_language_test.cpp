#include "app/ui_language.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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

TEST(UiLanguage, MessagesLocaleFollowsPosixOrder) {
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
  setenv("LC_ALL", "", 1);  // set but empty: skipped
  EXPECT_EQ(UiLanguageFromEnvironment(), kUiJapanese);
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  EXPECT_EQ(UiLanguageFromEnvironment(), kUiSimplifiedChinese);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(UiLanguageFromEnvironment(), kUiOther);
  unsetenv("LANG");
  EXPECT_EQ(MessagesLocaleFromEnvironment(), "");
}

}  // namespace
}  // namespace tbr
