/*
 * Checks the access rights around the update history with real folders and stat. New folders and
 * the file must come out private, an existing folder must keep its mode, and a folder that group
 * or others may write to must be refused for writing and for reading.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "history_folder.h"
#include "workflow/update_history.h"

namespace tbr {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type bits and keeps the permissions together with the setuid, setgid and sticky
  // bits, so a stray one of those fails the comparison too.
  return st.st_mode & 07777;
}

// One complete attempt that must go through without a problem, so that a mode checked afterwards
// belongs to something really written.
void Attempt(const std::string& folder) {
  UpdateHistory history(folder, "tbr5400kd-cli");
  history.BeginAttempt(AttemptStart{});
  history.EndAttempt({0, "Firmware has been updated."});
  EXPECT_TRUE(history.TakeProblem().empty());
}

TEST(UpdateHistoryPermissions, NewFoldersAndTheFileArePrivate) {
  // The mask belongs to the whole process, so it is put back as soon as the attempt has run.
  const mode_t oldMask = ::umask(0);  // even a permissive umask gives private files
  test::HistoryFolder folder;
  const std::string nested = folder.State() + "/deeper";
  Attempt(nested);
  ::umask(oldMask);
  EXPECT_EQ(ModeOf(folder.State()), 0700u);
  // Both missing levels are made by the history, and the outer one must be as private as the inner
  // one.
  EXPECT_EQ(ModeOf(nested), 0700u);
  EXPECT_EQ(ModeOf(nested + "/history.jsonl"), 0600u);
}

TEST(UpdateHistoryPermissions, AnExistingFolderKeepsItsPermissions) {
  test::HistoryFolder folder;
  std::filesystem::create_directories(folder.State());
  ASSERT_EQ(::chmod(folder.State().c_str(), 0750), 0);
  Attempt(folder.State());
  EXPECT_EQ(ModeOf(folder.State()), 0750u);
  EXPECT_EQ(ModeOf(folder.File()), 0600u);
}

// A folder that others may write to could have the history swapped or redirected under
// the program: nothing is written there, and the reason is told once.
TEST(UpdateHistoryPermissions, AFolderOthersMayWriteToKeepsNothing) {
  test::HistoryFolder folder;
  std::filesystem::create_directories(folder.State());
  // The write bit of the group is enough to refuse the folder. The reading test below uses 0757,
  // where it is the bit of the others.
  ASSERT_EQ(::chmod(folder.State().c_str(), 0775), 0);
  UpdateHistory history(folder.State(), "tbr5400kd-cli");
  // A second cause of trouble: the dump gives no path and a reason. The later empty problem shows
  // that this one is not told after the first.
  history.SetFailureDump([](const AttemptInfo&, std::string& why) {
    why = "the recording is refused as well";
    return std::string();
  });
  history.BeginAttempt(AttemptStart{});
  EXPECT_THAT(history.TakeProblem(),
              ::testing::HasSubstr(folder.State() + ": others may write to this folder"));
  history.EndAttempt({std::nullopt, "Failed to update firmware."});
  EXPECT_TRUE(history.TakeProblem().empty());
  EXPECT_FALSE(std::filesystem::exists(folder.File()));
  // The folder is refused before even the lock file is made in it.
  EXPECT_FALSE(std::filesystem::exists(folder.State() + "/history.lock"));
}

// Read back only from a folder it could have been written in.
TEST(UpdateHistoryPermissions, IsNotReadFromAFolderOthersMayWriteTo) {
  test::HistoryFolder folder;
  Attempt(folder.State());
  // Shows that the history can be read at first, so the empty result below comes from the changed
  // mode alone.
  ASSERT_EQ(ReadHistory(folder.State()).attempts.size(), 1u);
  ASSERT_EQ(::chmod(folder.State().c_str(), 0757), 0);
  const HistoryContents read = ReadHistory(folder.State());
  EXPECT_FALSE(read.found);
  EXPECT_THAT(read.attempts, ::testing::IsEmpty());
  EXPECT_THAT(read.error,
              ::testing::HasSubstr(folder.State() + ": others may write to this folder"));
}

}  // namespace
}  // namespace tbr
