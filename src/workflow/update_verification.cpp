/*
 * Compares the versions read back after an update with the package's by parsed value, not by text,
 * and tells versions still unread from real differences so that the caller can read again.
 */
#include "workflow/update_verification.h"

#include "firmware/image_format.h"
#include "workflow/version_text.h"

namespace tbr {
namespace {

bool Unread(const std::string& installed) {
  return installed.empty() || installed == "---";
}

// Widens byte by byte without decoding, so a multi-byte character becomes several wide ones.
std::int32_t VersionValueOf(const std::string& utf8) {
  // Version texts that parse are ASCII; anything else parses to 0 either way.
  return ParseVersionText(std::wstring(utf8.begin(), utf8.end()));
}

}  // namespace

const char* ComponentName(int kind) {
  static const char* const kNames[kComponentKindCount] = {"TIPA", "UAMC",  "FWUP",
                                                          "FQI",  "AGPF2", "AGPF3"};
  // A kind of -1, VerifyDetail's default, gives "?" instead of indexing the table.
  return kind >= 0 && kind < kComponentKindCount ? kNames[kind] : "?";
}

std::vector<VersionMismatch> FindMismatches(const std::array<bool, 6>& written,
                                            const std::array<std::string, 6>& installed,
                                            const std::array<std::string, 6>& package) {
  std::vector<VersionMismatch> mismatches;
  // Ascending kinds: CheckVerification reports only the front entry, hence the lowest mismatching
  // kind.
  for (std::size_t kind = 0; kind < written.size(); ++kind) {
    // Without the unread test, a missing version would match a package text that also parses to 0.
    if (written[kind] && (Unread(installed[kind]) ||
                          VersionValueOf(installed[kind]) != VersionValueOf(package[kind])))
      mismatches.push_back(VersionMismatch{static_cast<int>(kind), installed[kind], package[kind]});
  }
  return mismatches;
}

bool AnyUnread(const std::vector<VersionMismatch>& mismatches) {
  for (const VersionMismatch& m : mismatches) {
    if (Unread(m.installed))
      return true;
  }
  return false;
}

}  // namespace tbr
