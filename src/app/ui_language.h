#pragma once

#include <cstdint>
#include <string_view>

namespace tbr {

// 0 English, 1 Japanese, 2 Simplified Chinese, 3 any other language (English texts).
using UiLanguage = std::int32_t;
inline constexpr UiLanguage kUiEnglish = 0;
inline constexpr UiLanguage kUiJapanese = 1;
inline constexpr UiLanguage kUiSimplifiedChinese = 2;
inline constexpr UiLanguage kUiOther = 3;

// Maps a POSIX locale name ("ja_JP.UTF-8", "zh_CN", "zh_Hans_CN", "C", ...) to the UI
// language: only Chinese of the People's Republic gets Simplified Chinese texts.
UiLanguage UiLanguageFromLocale(std::string_view locale);

// The locale that decides the language of messages, in POSIX order: LC_ALL, then
// LC_MESSAGES, then LANG; the first one set and non-empty wins.
std::string_view MessagesLocaleFromEnvironment();

// Maps a Windows language identifier (the low 16 bits of a locale identifier) to the UI
// language: primary language in the low 10 bits, sublanguage above them.
UiLanguage UiLanguageFromLanguageId(std::uint16_t languageId);

// The user's UI language: from the messages locale on Linux, from the user's default
// locale (GetUserDefaultLCID) on Windows.
UiLanguage UiLanguageFromEnvironment();

}  // namespace tbr
