/*
 * Feeds the environment's messages locale into the locale name mapping.
 */
#include "app/ui_language.h"

namespace tbr {

UiLanguage UiLanguageFromEnvironment() {
  return UiLanguageFromLocale(MessagesLocaleFromEnvironment());
}

}  // namespace tbr
