// libFuzzer target: the update history's reader on arbitrary text (history.jsonl lives in
// the user's folder, where anything may have edited it), and the pruning that rewrites it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "workflow/update_history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tbr::HistoryContents contents = tbr::ParseHistory(text);
  // Every attempt has an id and at least one of its lines.
  for (const tbr::HistoryAttempt& attempt : contents.attempts) {
    if (attempt.id.empty() ||
        (attempt.startLine.empty() && attempt.resultLine.empty() && attempt.afterLine.empty()))
      std::abort();
  }
  // Pruning only ever drops lines.
  if (tbr::PruneHistoryText(text, 1).size() > text.size() + 1)
    std::abort();
  return 0;
}
