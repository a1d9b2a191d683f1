// The state folder is used only when it is the user's own and no one else may write to
// it; below it nothing is reached through a link.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "app/private_file.h"
#include "app/private_folder.h"

namespace tbr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class PrivateFolderTest : public ::testing::Test {
 protected:
  // The random number in the name keeps test processes that run at the same time out of each
  // other's folders.
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("tbr-private-folder-" + std::to_string(random()));
    fs::create_directories(root_);
  }
  // remove_all deletes a symbolic link itself and does not descend into its target, so the links
  // these tests plant are harmless here.
  void TearDown() override { fs::remove_all(root_); }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  // Follows links, as ifstream does, and gives an empty string for a file that cannot be opened.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
};

// The rows run in order and share root_: the "link" row points at the folder that the "private"
// row made, so it must stay below it. Its target would be accepted by itself, which leaves the
// link as the reason for the refusal. Modes wider than 0700 are set with chmod because mkdir's
// mode is cut by the umask: under 022, a 0770 would become 0750 and the group-writable row would
// test nothing.
TEST_F(PrivateFolderTest, OnlyTheUsersOwnFolderThatOthersCannotWriteToIsOpened) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* refusal;  // nullptr: opened
  } kCases[] = {
      {"missing", [](const std::string&) {}, nullptr},
      {"private", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, nullptr},
      {"group-readable",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0700);
         ::chmod(p.c_str(), 0755);
       },
       nullptr},
      {"group-writable",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0700);
         ::chmod(p.c_str(), 0770);
       },
       "others may write to this folder (mode 0770)"},
      {"world-writable",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0700);
         ::chmod(p.c_str(), 01777);
       },
       "others may write to this folder (mode 1777)"},
      {"link", [this](const std::string& p) { fs::create_directory_symlink(root_ / "private", p); },
       "is a symbolic link"},
      {"file", [](const std::string& p) { std::ofstream(p) << "x"; }, "not a folder"},
  };
  for (const auto& c : kCases) {
    const std::string path = Path(c.name);
    c.make(path);
    std::string error;
    const auto folder = PrivateFolder::Open(path, error);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(folder) << c.name << ": " << error;
    } else {
      EXPECT_FALSE(folder) << c.name;
      // The message has to name the full path as well as the reason, so that a user can tell which
      // folder is meant.
      EXPECT_THAT(error, HasSubstr(path + ": ")) << c.name;
      EXPECT_THAT(error, HasSubstr(c.refusal)) << c.name;
    }
  }
}

// The mode is 0700, which the "private" case above shows to be accepted, so only the owner can
// cause this refusal. The uid 4242 needs no account, since chown takes any number.
TEST_F(PrivateFolderTest, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can give a folder away";
  const std::string path = Path("theirs");
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
  std::string error;
  EXPECT_FALSE(PrivateFolder::Open(path, error));
  EXPECT_THAT(error, HasSubstr("belongs to another user (uid 4242)"));
}

// Plants links inside a folder that is already open, then tries each operation on them. The target
// lies in a sibling folder under root_, so the test can read it at the end and see whether
// anything got through.
TEST_F(PrivateFolderTest, NothingBelowIsReachedThroughALink) {
  const std::string elsewhere = Path("elsewhere");
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere + "/old.jsonl") << "theirs";
  std::string error;
  auto folder = PrivateFolder::Open(Path("state"), error);
  ASSERT_TRUE(folder) << error;
  fs::create_directory_symlink(elsewhere, Path("state/recordings"));
  fs::create_symlink(elsewhere + "/old.jsonl", Path("state/link.jsonl"));

  EXPECT_FALSE(folder->Subfolder("recordings", error));
  EXPECT_THAT(error, HasSubstr("state/recordings: is a symbolic link; not followed"));
  // The name is taken by the link, so creating a new file must fail rather than open the target.
  EXPECT_EQ(folder->CreateNew("link.jsonl", error), nullptr);
  EXPECT_FALSE(folder->Read("link.jsonl", 100, error));
  EXPECT_FALSE(AppendPrivateLine(*folder, "link.jsonl", "{}", error));
  PrivateReplacement replacement(*folder, "link.jsonl");
  ASSERT_TRUE(replacement.Write("new", error)) << error;
  ASSERT_TRUE(replacement.Commit(error)) << error;  // replaces the link itself
  // Listing leaves links out, and removing one removes the link alone.
  std::FILE* made = folder->CreateNew("made.jsonl", error);
  ASSERT_NE(made, nullptr) << error;
  std::fclose(made);
  fs::create_symlink(elsewhere + "/old.jsonl", Path("state/second.jsonl"));
  std::vector<std::string> names;
  // link.jsonl is listed because Commit has made it a regular file by now; second.jsonl is still a
  // link and is left out.
  for (const auto& entry : folder->Files(".jsonl"))
    names.push_back(entry.name);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("made.jsonl", "link.jsonl"));
  EXPECT_TRUE(folder->Remove("second.jsonl"));

  // The target still has its first content after the append, the replacement and the removal.
  // Slurp follows links, so reading "new" on the next line also shows that the link is gone:
  // through it the text would be "theirs".
  EXPECT_EQ(Slurp(elsewhere + "/old.jsonl"), "theirs");
  EXPECT_EQ(Slurp(Path("state/link.jsonl")), "new");
}

// With the umask at 0, the modes checked below are those the code itself asks for. Under a mask of
// 077, a file created with 0666 would come out as 0600 too and the test could not tell the
// difference.
TEST_F(PrivateFolderTest, NewFilesArePrivateFromTheStartAndNeverAnExistingOne) {
  const mode_t oldMask = ::umask(0);
  std::string error;
  auto folder = PrivateFolder::Open(Path("state"), error);
  ASSERT_TRUE(folder) << error;
  auto sub = folder->Subfolder("recordings", error);
  ASSERT_TRUE(sub) << error;
  std::FILE* made = sub->CreateNew("a.jsonl", error);
  ::umask(oldMask);
  ASSERT_NE(made, nullptr) << error;
  std::fputs("first", made);
  std::fclose(made);
  // A second creation under the same name fails and leaves the first content as it was.
  EXPECT_EQ(sub->CreateNew("a.jsonl", error), nullptr);
  EXPECT_THAT(error, HasSubstr("recordings/a.jsonl: "));
  EXPECT_EQ(Slurp(Path("state/recordings/a.jsonl")), "first");
  struct stat st {};
  ASSERT_EQ(::stat(Path("state/recordings").c_str(), &st), 0);
  // The mask 07777 takes in the set-id and sticky bits, so none of them may be set either.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(Path("state/recordings/a.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The flag lets a caller tell an absent file from one that could not be read.
  bool missing = false;
  EXPECT_FALSE(sub->Read("none.jsonl", 100, error, &missing));
  EXPECT_TRUE(missing);
  EXPECT_THAT(sub->Read("a.jsonl", 100, error).value_or(std::vector<std::uint8_t>{}),
              ::testing::ElementsAre('f', 'i', 'r', 's', 't'));
  // The file holds five bytes, so a limit of 4 refuses it as a whole instead of returning the
  // first four.
  EXPECT_FALSE(sub->Read("a.jsonl", 4, error));
  EXPECT_THAT(error, HasSubstr("too large"));
}

}  // namespace
}  // namespace tbr
