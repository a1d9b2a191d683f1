// The installed application: a person plays its user; there are no measurement options.
#include "ui/test_rig.h"

namespace tbr {

bool AppRigOptions::Take(std::string_view) {
  return false;
}

const char* AppRigOptions::Usage() {
  return "";
}

std::optional<std::string> AppRigOptions::Check(bool) const {
  return std::nullopt;
}

std::unique_ptr<AppDriver> AppRigOptions::MakeDriver() const {
  return nullptr;
}

}  // namespace tbr
