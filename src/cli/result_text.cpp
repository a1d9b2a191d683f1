/*
 * Finds a result code's position in a table and uses it as the offset of its text; a code not in
 * the table gets the text for unknown ones.
 */
#include "cli/result_text.h"

#include <array>

#include "app/ui_strings.h"
#include "cli/cli_context.h"
#include "link/result_code.h"

namespace tbr::cli {
namespace {

// The codes in the order of their texts, which start at kTextCliResultFirst.
constexpr auto kDescribedCodes = std::to_array<int>({
    kResultOk,
    kResultEmptyRequest,
    kResultNoUpdateMode,
    kResultNoLink,
    kResultNoCommand,
    kResultTimeout,
    kResultImageRejected,
    kResultBadArguments,
    kResultLinkStopped,
    kResultWrongResponse,
    kResultDeviceStatus,
    kResultChecksum,
    kResultNotAccepted,
    kResultCloseNotAccepted,
});
// Adding a code without its text, or the reverse, stops the build. Only the number is checked, so
// the order must be kept by hand.
static_assert(kTextCliResultFirst + static_cast<int>(kDescribedCodes.size()) ==
              kTextCliResultUnknown);

}  // namespace

// For example, kResultEmptyRequest stands at index 1 and gives kTextCliResultFirst + 1.
std::string DescribeResultCode(int code, UiLanguage language) {
  for (std::size_t i = 0; i < kDescribedCodes.size(); ++i) {
    if (kDescribedCodes[i] == code)
      return ConsoleText(kTextCliResultFirst + static_cast<int>(i), language);
  }
  return ConsoleText(kTextCliResultUnknown, language);
}

}  // namespace tbr::cli
