/*
 * Lists the attached units as text or JSON; finding none is still a success.
 */
#include <ostream>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/unit_listing.h"

namespace tbr::cli {

int RunDevices(const CliOptions& options, CliContext& context) {
  const std::vector<AttachedUnit> units = ListAttachedUnits(*context.allUnits);
  // The sentence for an empty list is not JSON, so with JSON asked for the empty list goes on to
  // PrintUnits.
  if (units.empty() && !options.json) {
    context.out << ConsoleText(kTextCliNoUnits, context.language) << "\n";
    return kExitOk;
  }
  PrintUnits(context.out, DescribeUnits(units, context), options.json, context.language);
  return kExitOk;
}

}  // namespace tbr::cli
