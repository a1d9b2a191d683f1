// A failed update's recording never leaves the user's own state folder: a `recordings`
// that is a link is refused, and the folder it points to keeps every file it had.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "recording/failed_conversation.h"

namespace tbr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(FailedConversation, ARecordingsLinkIsRefusedAndItsTargetKeepsItsFiles) {
  std::random_device random;
  const fs::path root =
      fs::temp_directory_path() / ("tbr-recordings-link-" + std::to_string(random()));
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  // As many as pruning keeps: one more recording there would remove the oldest.
  for (std::size_t i = 0; i < kKeptFailedConversations; ++i)
    std::ofstream(elsewhere / ("old-" + std::to_string(i) + ".jsonl")) << i;
  fs::create_directory(root / "state");
  fs::permissions(root / "state", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(elsewhere, root / "state" / "recordings");

  ConversationRecorder recorder(ProgramConversationHeader("tbr5400kd-test"));
  std::string error;
  EXPECT_FALSE(KeepFailedConversation(recorder, (root / "state").string(), "attempt-1", error));
  EXPECT_THAT(error, HasSubstr((root / "state" / "recordings").string() +
                               ": is a symbolic link; not followed"));

  std::size_t files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(elsewhere)) {
    ++files;
    EXPECT_EQ(entry.path().stem().string().rfind("old-", 0), 0u) << entry.path();
  }
  EXPECT_EQ(files, kKeptFailedConversations);
  std::ifstream first(elsewhere / "old-0.jsonl");
  std::stringstream text;
  text << first.rdbuf();
  EXPECT_EQ(text.str(), "0");
  fs::remove_all(root);
}

}  // namespace
}  // namespace tbr
