#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tbr {

enum class JsonSpacing {
  kSpaced,   // {"event": "state", "state": 2}: what the programs print
  kCompact,  // {"t":1,"conn":2}: recordings
};

// `value` as one line of JSON text (without a line end), members in their insertion
// order. Strings keep their UTF-8; quotation marks and backslashes are escaped, and
// control characters and DEL are written as \u00XX; bytes that are not valid UTF-8 become
// U+FFFD, so the line is always valid JSON.
std::string DumpJsonLine(const nlohmann::ordered_json& value,
                         JsonSpacing spacing = JsonSpacing::kSpaced);

}  // namespace tbr
