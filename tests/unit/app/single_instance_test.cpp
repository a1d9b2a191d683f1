/*
 * Checks that one process at a time holds the marker, and that its directory is refused when
 * others can write to it or a link stands in its place. A helper program started with fork and
 * exec plays the other process and reports its outcome as one line on a pipe. Reading that line
 * also waits until the helper has made its claim, so the tests need no sleeps.
 */
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tbr {
namespace {

// A real second process holding (or trying to hold) the marker.
class Holder {
 public:
  // Each side closes the pipe ends it does not use. If the parent kept out[1], Outcome() would
  // never see the end of the pipe when the child dies without a word, as it does with exit code
  // 127 after a failed execl.
  Holder() {
    int in[2];
    int out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(HOLDER_PATH, HOLDER_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Holder() {
    if (pid_ > 0) {
      Kill();
    }
    close(stdin_);
    close(stdout_);
  }
  std::string Outcome() {
    std::string line;
    char c;
    while (read(stdout_, &c, 1) == 1 && c != '\n') {
      line += c;
    }
    return line;
  }
  // waitpid returns only once the process has ended, so a claim made right afterwards meets no
  // live holder. Setting pid_ to -1 keeps the destructor from signalling again.
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

TEST(SingleInstance, ASecondProcessFindsTheMarkerHeld) {
  SingleInstance first;
  ASSERT_EQ(first.Claim(), SingleInstance::Result::kClaimed);
  Holder second;
  EXPECT_EQ(second.Outcome(), "running");
  first.Release();
  Holder third;
  EXPECT_EQ(third.Outcome(), "claimed");
}

TEST(SingleInstance, TheMarkerGoesWithAKilledProcess) {
  Holder holder;
  ASSERT_EQ(holder.Outcome(), "claimed");
  // The same object claims twice: a refused claim must not stop a later one from succeeding.
  SingleInstance self;
  EXPECT_EQ(self.Claim(), SingleInstance::Result::kAlreadyRunning);
  holder.Kill();
  EXPECT_EQ(self.Claim(), SingleInstance::Result::kClaimed);
}

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; string literals do.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) {
      old_ = old;
    }
    setenv(name, value.c_str(), 1);
  }
  // Delegates first so that the old value is saved, then removes the variable.
  ScopedEnv(const char* name, std::nullptr_t) : ScopedEnv(name, std::string()) { unsetenv(name); }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// mkdtemp writes the final name into its argument, hence the array, and creates the folder with
// mode 0700.
std::string MakeTempDir() {
  char templ[] = "/tmp/tbr-si-XXXXXX";
  return mkdtemp(templ);
}

TEST(SingleInstance, RefusesARuntimeDirectoryOthersCanWrite) {
  const std::string dir = MakeTempDir();
  chmod(dir.c_str(), 0777);
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir);
  SingleInstance instance;
  EXPECT_EQ(instance.Claim(), SingleInstance::Result::kFailed);
  EXPECT_FALSE(std::filesystem::exists(dir + "/" + kSingleInstanceName));
  std::filesystem::remove_all(dir);
}

TEST(SingleInstance, WithoutRuntimeDirectoryUsesAPrivateDirectory) {
  const std::string tmp = MakeTempDir();
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmpdir("TMPDIR", tmp);
  SingleInstance instance;
  ASSERT_EQ(instance.Claim(), SingleInstance::Result::kClaimed);
  const std::string dir = SingleInstance::MarkerDirectory();
  EXPECT_EQ(dir, tmp + "/tbr5400kd-" + std::to_string(geteuid()));
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  instance.Release();
  std::filesystem::remove_all(tmp);
}

// The link leads to a 0700 folder of the same user, so the refusal is due to the link alone.
TEST(SingleInstance, RefusesAPrivateDirectoryPathTakenByALink) {
  const std::string tmp = MakeTempDir();
  const std::string other = MakeTempDir();
  std::filesystem::create_directory_symlink(other, tmp + "/tbr5400kd-" + std::to_string(geteuid()));
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmpdir("TMPDIR", tmp);
  SingleInstance instance;
  EXPECT_EQ(instance.Claim(), SingleInstance::Result::kFailed);
  std::filesystem::remove_all(tmp);
  std::filesystem::remove_all(other);
}

}  // namespace
}  // namespace tbr
