/*
 * Supplies the default version texts and parses a comma-separated list that overrides them. The
 * parser collects its entries in a map of its own and merges them into the caller's only at the
 * end, so a bad entry leaves the caller's map as it was.
 */
#include "sim/device_config.h"

#include <charconv>

namespace tbr::sim {

std::map<std::uint8_t, VersionText> DeviceConfig::DefaultVersions() {
  std::map<std::uint8_t, VersionText> versions;
  for (const std::uint8_t selector : {0x00, 0x01, 0x20, 0x21, 0x22}) {
    versions[selector] = MakeVersionText("1.00");
  }
  return versions;
}

std::optional<std::string> ParseVersions(std::string_view text,
                                         std::map<std::uint8_t, VersionText>* versions) {
  std::map<std::uint8_t, VersionText> parsed;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    // A single trailing comma ends the loop quietly, but an empty entry between two commas fails
    // for want of '='.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) {
      return "expected SELECTOR=TEXT, found \"" + std::string(entry) + "\"";
    }
    std::string_view number = entry.substr(0, eq);
    const std::string_view version = entry.substr(eq + 1);
    int base = 10;
    if (number.size() > 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) {
      number.remove_prefix(2);
      base = 16;
    }
    unsigned selector = 0;
    const auto [end, ec] =
        std::from_chars(number.data(), number.data() + number.size(), selector, base);
    // from_chars stops at the first character that is no digit, so "1z" parses as 1 and only the
    // end check refuses it.
    if (ec != std::errc{} || end != number.data() + number.size() || selector > 0xFF) {
      return "\"" + std::string(entry.substr(0, eq)) + "\" is not a selector (0 to 0xFF)";
    }
    if (version.size() > 16) {
      return "version text \"" + std::string(version) + "\" is longer than 16 characters";
    }
    parsed[static_cast<std::uint8_t>(selector)] = MakeVersionText(version);
  }
  for (const auto& [selector, version] : parsed) {
    (*versions)[selector] = version;
  }
  return std::nullopt;
}

}  // namespace tbr::sim
