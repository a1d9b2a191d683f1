#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "workflow/attached_units.h"

namespace tbr::cli {

// One attached unit as `devices` shows it: what the system tells of it, and for a unit in
// normal mode the versions it reports ("---" for a component that answered none).
struct ListedUnit {
  AttachedUnit unit;
  std::optional<std::vector<std::string>> installed;  // by component kind; normal mode only
};

// Reads what each unit reports, each through a filter that reaches that unit only
// (context.allUnits; nothing is written).
std::vector<ListedUnit> DescribeUnits(const std::vector<AttachedUnit>& units,
                                      const CliContext& context);

// The units as JSON: [{"id","serial","state","mode","product_id","installed"?},...].
nlohmann::ordered_json UnitsJson(const std::vector<ListedUnit>& units);

// The units as text (one block per unit) or as one JSON line:
// {"units":[{"id","serial","state","mode","product_id","installed"?},...]}.
void PrintUnits(std::ostream& out, const std::vector<ListedUnit>& units, bool json,
                UiLanguage language);

// The unit --device names (by id or serial number) among `units`; nullopt when none does.
std::optional<AttachedUnit> FindUnit(const std::vector<AttachedUnit>& units, const std::string& id);

}  // namespace tbr::cli
