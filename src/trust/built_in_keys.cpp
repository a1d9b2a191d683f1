/*
 * Parses the compiled-in key lines once, on the first call from any thread, and hands out a view
 * of the static list that results.
 */
#include "trust/built_in_keys.h"

#include <mutex>
#include <string>
#include <vector>

namespace tbr {

std::span<const MinisignPublicKey> BuiltInTrustedKeys() {
  static std::once_flag once;
  static std::vector<MinisignPublicKey> keys;
  std::call_once(once, [] {
    for (const std::string_view line : BuiltInKeyLines()) {
      std::string error;
      if (const auto key = ParsePublicKeyLine(line, error)) {
        keys.push_back(*key);
      }
    }
  });
  return keys;
}

}  // namespace tbr
