/*
 * Reduces a POSIX locale name or a Windows language identifier to one of the four UI languages.
 * Both mappings compare exact values and fall back to kUiOther, so "C", an empty locale and
 * Chinese of other territories all end there.
 */
#include "app/ui_language.h"

#include <cstdlib>

namespace tbr {

namespace {

// Splits "language[_territory][.codeset][@modifier]" and, for "zh_Hans_CN" style
// names, "language_script_territory".
struct LocaleParts {
  std::string_view language;
  std::string_view territory;
};

LocaleParts Split(std::string_view locale) {
  const auto end = locale.find_first_of(".@");
  if (end != std::string_view::npos) {
    locale = locale.substr(0, end);
  }
  // Without a separator the whole name is the language and the territory stays empty, so plain
  // "zh" is not taken as Simplified Chinese.
  LocaleParts parts;
  const auto sep = locale.find_first_of("_-");
  parts.language = locale.substr(0, sep);
  if (sep != std::string_view::npos) {
    const auto rest = locale.substr(sep + 1);
    const auto last = rest.find_last_of("_-");
    // For "zh_Hans_CN" the rest is "Hans_CN", and the part after its last separator, "CN", is the
    // territory.
    parts.territory = last == std::string_view::npos ? rest : rest.substr(last + 1);
  }
  return parts;
}

}  // namespace

UiLanguage UiLanguageFromLocale(std::string_view locale) {
  const LocaleParts parts = Split(locale);
  if (parts.language == "en") {
    return kUiEnglish;
  }
  if (parts.language == "ja") {
    return kUiJapanese;
  }
  if (parts.language == "zh" && parts.territory == "CN") {
    return kUiSimplifiedChinese;
  }
  return kUiOther;
}

UiLanguage UiLanguageFromLanguageId(std::uint16_t languageId) {
  constexpr unsigned kPrimaryEnglish = 0x09;
  constexpr unsigned kPrimaryJapanese = 0x11;
  constexpr unsigned kPrimaryChinese = 0x04;
  constexpr unsigned kSubPeoplesRepublic = 0x02;
  const unsigned primary = languageId & 0x3FFu;
  // 0x0804 splits into primary 0x04 and sublanguage 0x02, which is Simplified Chinese.
  const unsigned sub = languageId >> 10;
  if (primary == kPrimaryEnglish) {
    return kUiEnglish;
  }
  if (primary == kPrimaryJapanese) {
    return kUiJapanese;
  }
  if (primary == kPrimaryChinese && sub == kSubPeoplesRepublic) {
    return kUiSimplifiedChinese;
  }
  return kUiOther;
}

std::string_view MessagesLocaleFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return {};
}

}  // namespace tbr
