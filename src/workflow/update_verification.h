#pragma once

#include <array>
#include <string>
#include <vector>

namespace tbr {

// Names of the six component kinds ("?" for anything else).
const char* ComponentName(int kind);

// A written component whose version read back from the device is not the package's.
struct VersionMismatch {
  int kind;
  std::string installed;
  std::string package;
};

// The components among `written` (indexed by kind) whose installed text does not read as
// the package's version value: an older one, a newer one (a downgrade the device did not
// take) and one that could not be read all count.
std::vector<VersionMismatch> FindMismatches(const std::array<bool, 6>& written,
                                            const std::array<std::string, 6>& installed,
                                            const std::array<std::string, 6>& package);

// True when some mismatch is a version the device did not answer yet ("---" or nothing):
// a device just back may need another moment before it answers every query.
bool AnyUnread(const std::vector<VersionMismatch>& mismatches);

}  // namespace tbr
