/*
 * Checks the order in which the environment decides the state folder: an absolute XDG_STATE_HOME,
 * then .local/state under HOME, then an empty path when neither is set.
 */
#include "app/state_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tbr {
namespace {

TEST(StateFolder, FollowsTheXdgRules) {
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_STATE_HOME", "/var/state", 1);
  EXPECT_EQ(UserStateFolder(), "/var/state/tbr5400kd");
  setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
  EXPECT_EQ(UserStateFolder(), "/home/someone/.local/state/tbr5400kd");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(UserStateFolder(), "/home/someone/.local/state/tbr5400kd");
  unsetenv("HOME");
  EXPECT_EQ(UserStateFolder(), "");
}

}  // namespace
}  // namespace tbr
