/*
 * Checks which variable decides the messages language: a non-empty LC_ALL, then LC_MESSAGES, then
 * LANG. The steps share one process environment, so each relies on what the earlier ones set or
 * removed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/ui_language.h"

namespace tbr {
namespace {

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
