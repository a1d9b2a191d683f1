/*
 * Maps the language identifier inside the user's default locale identifier.
 */
#include <windows.h>

#include "app/ui_language.h"

namespace tbr {

UiLanguage UiLanguageFromEnvironment() {
  return UiLanguageFromLanguageId(LANGIDFROMLCID(GetUserDefaultLCID()));
}

}  // namespace tbr
