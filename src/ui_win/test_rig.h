#pragma once

#include <string>
#include <vector>

namespace tbr::win {

class CMainDlg;

// The Windows desktop application's own part of the test rig (workflow/test_rig.h has the
// shared part): builds with the test rig (CMake option TBR_TEST_RIG) compile
// test_rig.cpp; the program users download compiles no_test_rig.cpp, where none of this
// exists.
struct RigSettings {
  std::string faults;            // --sim-faults PLAN, for the bootstrap
  bool exitAfterUpdate = false;  // --exit-after-update
  std::string units;             // --sim-units N, for the bootstrap
};

// How many arguments from args[i] on are a rig option with its value (0: none).
// `error` is set when the option lacks its value.
std::size_t TakeRigOption(const std::vector<std::string>& args, std::size_t i,
                          RigSettings& settings, std::string& error);
// The rig's lines of --help ("" without the rig).
const char* RigUsage();

// --exit-after-update plays the user: it accepts the license and every question (call
// before the main window is created), presses Start once the device's versions are
// shown, and ends the program once the update is done, with 0 when it succeeded and 1
// when it failed (call once the main window has started).
void PrepareUnattended(const RigSettings& settings);
void StartUnattended(const RigSettings& settings, CMainDlg& dialog);

}  // namespace tbr::win
