#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/app_driver.h"

namespace tbr {

// The desktop application's own part of the test rig (workflow/test_rig.h has the shared
// part): the unattended measurement options. Builds with the test rig (CMake option
// TBR_TEST_RIG) compile test_rig.cpp; the installed program compiles no_test_rig.cpp,
// where these options do not exist.
class AppRigOptions {
 public:
  // Takes `arg` when it is one of the rig's options.
  bool Take(std::string_view arg);
  // The rig's part of --help ("" without the rig).
  static const char* Usage();
  // Why the options taken cannot be used, or nothing.
  std::optional<std::string> Check(bool simulated) const;
  // What plays the user for the options taken, or nullptr (a person does).
  std::unique_ptr<AppDriver> MakeDriver() const;
  // --sim-units=N as given (empty: not given), for the bootstrap.
  const std::string& UnitCount() const { return unitCount_; }

 private:
  int mode_ = 0;  // the rig's own meaning; 0 is none
  std::string unitCount_;
};

}  // namespace tbr
