/*
 * Describes attached units and prints them as text or JSON. DescribeUnits takes the enumerated
 * units in order and, for those in normal mode, opens a short controller session to read their
 * versions; the resulting entries feed both output forms. FindUnit works on the plain enumeration
 * and needs no session.
 */
#include "cli/unit_listing.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ostream>
#include <sstream>

#include "app/ui_strings.h"
#include "cli/controller_session.h"
#include "cli/text_format.h"
#include "cli/version_table.h"
#include "common/device_ids.h"
#include "common/json_line.h"
#include "firmware/package.h"
#include "hid/unit_filter_backend.h"
#include "res/builtin_package.h"
#include "workflow/device_state.h"

namespace tbr::cli {
namespace {

constexpr int kComponentKinds = 6;

// The versions a unit in normal mode reports, read as `status` reads them; nothing when
// it could not be reached (gone meanwhile, or held by another program).
std::optional<std::vector<std::string>> ReadInstalled(const AttachedUnit& unit,
                                                      const CliContext& context) {
  // The context is copied so that only this session sees the filtered backend; the caller's
  // context keeps its own. The filter, copy and view are declared before the session and so
  // outlive it, as locals are destroyed in reverse order. context.allUnits must not be null.
  UnitFilterBackend only(*context.allUnits, unit.id);
  CliContext reach = context;
  reach.backend = &only;
  // The session's view writes into this discarded stream, which keeps its messages out of the
  // listing and the JSON line.
  std::ostringstream quiet;
  CliView view(quiet, context.language);
  ControllerSession session(view, reach);
  if (!session.Start(Package::FromBorrowed(BuiltinPackage())))
    return std::nullopt;
  // The unit may have changed since it was enumerated, so its state is checked again: no state,
  // another mode or an unconnected channel all give nothing instead of partial versions.
  const std::optional<int> state = session.WaitForFirstState();
  if (!state || *state != kDeviceStateNormal || !session.Controller().ChannelConnected())
    return std::nullopt;
  std::vector<std::string> installed;
  for (int kind = 0; kind < kComponentKinds; ++kind)
    installed.push_back(session.Controller().InstalledVersion(kind));
  return installed;
}

// Every state other than update counts as normal here, and ProductIdOf follows the same rule, so
// the two fields agree.
std::string ModeName(std::int32_t state) {
  return state == kDeviceStateUpdate ? "update" : "normal";
}

int ProductIdOf(std::int32_t state) {
  return state == kDeviceStateUpdate ? kProductIdUpdate : kProductIdNormal;
}

}  // namespace

std::vector<ListedUnit> DescribeUnits(const std::vector<AttachedUnit>& units,
                                      const CliContext& context) {
  std::vector<ListedUnit> listed;
  for (const AttachedUnit& unit : units) {
    ListedUnit entry{unit, std::nullopt};
    // A unit in update mode is listed without versions, and a failed read also leaves the field
    // empty; neither drops the unit from the list.
    if (unit.state == kDeviceStateNormal)
      entry.installed = ReadInstalled(unit, context);
    listed.push_back(std::move(entry));
  }
  return listed;
}

nlohmann::ordered_json UnitsJson(const std::vector<ListedUnit>& units) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ListedUnit& listed : units) {
    nlohmann::ordered_json entry = {{"id", listed.unit.id},
                                    {"serial", listed.unit.serial},
                                    {"state", listed.unit.state},
                                    {"mode", ModeName(listed.unit.state)},
                                    {"product_id", ProductIdOf(listed.unit.state)}};
    // The key is left out rather than set to null when no versions were read, so readers must test
    // for its presence.
    if (listed.installed)
      entry["installed"] = *listed.installed;
    list.push_back(std::move(entry));
  }
  return list;
}

void PrintUnits(std::ostream& out, const std::vector<ListedUnit>& units, bool json,
                UiLanguage language) {
  if (json) {
    out << DumpJsonLine(nlohmann::ordered_json{{"units", UnitsJson(units)}}) << "\n";
    return;
  }
  for (const ListedUnit& listed : units) {
    char ids[32];
    std::snprintf(ids, sizeof ids, " (product ID 0x%04X)", ProductIdOf(listed.unit.state));
    const int modeText =
        listed.unit.state == kDeviceStateUpdate ? kTextCliStateUpdate : kTextCliStateNormal;
    out << listed.unit.id << ": " << ConsoleText(modeText, language) << ids << "\n";
    if (!listed.unit.serial.empty())
      out << "  " << FillText(ConsoleText(kTextCliUnitSerial, language), {listed.unit.serial})
          << "\n";
    if (listed.installed) {
      // Indexing by kind relies on ReadInstalled having pushed exactly kComponentKinds entries in
      // kind order.
      for (int kind = 0; kind < kComponentKinds; ++kind)
        out << "  " << ComponentName(kind) << " " << (*listed.installed)[kind] << "\n";
    }
  }
}

std::optional<AttachedUnit> FindUnit(const std::vector<AttachedUnit>& units,
                                     const std::string& id) {
  for (const AttachedUnit& unit : units) {
    // Without the check for an empty serial, an empty id would match the first unit that reports
    // none. The first match in list order wins.
    if (unit.id == id || (!unit.serial.empty() && unit.serial == id))
      return unit;
  }
  return std::nullopt;
}

}  // namespace tbr::cli
