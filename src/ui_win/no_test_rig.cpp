/*
 * Implements the rig's functions as no-ops: no option is consumed, the usage text is empty,
 * nothing is automated.
 */
#include "ui_win/test_rig.h"

namespace tbr::win {

std::size_t TakeRigOption(const std::vector<std::string>&, std::size_t, RigSettings&,
                          std::string&) {
  return 0;
}

const char* RigUsage() {
  return "";
}

void PrepareUnattended(const RigSettings&) {}

void StartUnattended(const RigSettings&, CMainDlg&) {}

}  // namespace tbr::win
