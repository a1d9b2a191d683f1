/*
 * Finds texts by binary search, so the string table must be sorted by id, translations included.
 */
#include "app/ui_strings.h"

#include <algorithm>

#include "app/string_table.h"

namespace tbr {

int LocalizedId(int baseId, UiLanguage language) {
  switch (language) {
    case kUiJapanese:
      // Text 502 is stored as 10502 in Japanese and 20502 in Simplified Chinese.
      return baseId + 10000;
    case kUiSimplifiedChinese:
      return baseId + 20000;
    default:
      return baseId;
  }
}

std::string LoadUiString(int baseId, UiLanguage language) {
  const int id = LocalizedId(baseId, language);
  const auto table = StringTable();
  const auto it = std::lower_bound(table.begin(), table.end(), id,
                                   [](const StringTableEntry& e, int key) { return e.id < key; });
  // The search stops at the first id not below the wanted one, which may be another text's.
  if (it == table.end() || it->id != id) {
    return {};
  }
  return std::string(it->text);
}

std::string ProductCaption(UiLanguage language) {
  return LoadUiString(kTextCaption1, language) + LoadUiString(kTextCaption2, language) +
         LoadUiString(kTextCaption3, language);
}

}  // namespace tbr
