// tbr5400kd-updater as a program: a child process with its own command line, environment
// and signals.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct ProgramRun {
  int exitCode = -1;  // 128 + N when it died of signal N
  std::string out;
  std::string err;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the updater with `args`, the test's environment without the variables named in
// `unset` and with `set` ("NAME=value") added. `whileRunning` sees the child's pid.
ProgramRun RunUpdater(const std::vector<std::string>& args, const std::vector<std::string>& set,
                      const std::vector<std::string>& unset = {},
                      const std::function<void(pid_t)>& whileRunning = nullptr) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool dropped = false;
    for (const std::string& name : unset) {
      dropped = dropped || entry.rfind(name + "=", 0) == 0;
    }
    if (!dropped) {
      environment.push_back(entry);
    }
  }
  environment.insert(environment.end(), set.begin(), set.end());
  std::vector<std::string> argvStrings{TBR_UPDATER_PATH};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStrings) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  char dir[] = "/tmp/tbr-updater-run-XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    return {};
  }
  const std::string outPath = std::string(dir) + "/out";
  const std::string errPath = std::string(dir) + "/err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (whileRunning) {
    whileRunning(pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadWhole(outPath);
  run.err = ReadWhole(errPath);
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  ::rmdir(dir);
  return run;
}

// True once a thread of `pid` carries `name` (false when the process has gone).
bool HasThread(pid_t pid, const std::string& name) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) {
    return false;
  }
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    std::string comm = ReadWhole(tasks + "/" + entry->d_name + "/comm");
    found = found || comm == name + "\n";
  }
  ::closedir(dir);
  return found;
}

const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM=offscreen"};

// What a terminal user asks before anything else needs no display at all.
TEST(UpdaterProgramTest, HelpVersionAndBadOptionsNeedNoDisplay) {
  const ProgramRun help = RunUpdater({"--help"}, {}, kNoDisplay);
  EXPECT_EQ(help.exitCode, 0) << help.err;
  for (const char* option : {"--simulate", "--package FILE", "--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const ProgramRun version = RunUpdater({"--version"}, {}, kNoDisplay);
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out.rfind("tbr5400kd-updater (TBR-5400KD FW-Updater ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("vendor ID: 0x"), std::string::npos);

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--package"}}) {
    const ProgramRun run = RunUpdater(bad, {}, kNoDisplay);
    EXPECT_EQ(run.exitCode, 64) << bad[0];
    EXPECT_NE(run.err.find("Usage:"), std::string::npos);
  }
}

// A package file the user names is the package, or the program ends with 3: the built-in
// package never takes its place (the program plays its user, so the 5002 box is answered).
TEST(UpdaterProgramTest, AnUnusablePackageFileEndsTheProgram) {
  const ProgramRun run =
      RunUpdater({"--simulate", "--exit-when-ready", "--package", "/nonexistent.pkg"}, kOffscreen);
  EXPECT_EQ(run.exitCode, 3) << run.err;
}

// --record writes the conversation with the device; a file that cannot be made ends the
// program with 3 before a window opens.
TEST(UpdaterProgramTest, RecordWritesTheConversation) {
  char pattern[] = "/tmp/tbr-updater-record-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/conversation.jsonl";
  const ProgramRun run =
      RunUpdater({"--simulate", "--exit-after-update", "--record", path},
                 {"QT_QPA_PLATFORM=offscreen", "TBR5400KD_UPDATER_TEST_TIME_DIVISOR=10"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::ifstream file(path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("{\"format\":\"tbr5400kd-conversation\",\"version\":1,\"program\":"
                      "\"tbr5400kd-updater "),
            std::string::npos)
      << text.substr(0, 200);
  EXPECT_NE(text.find("\"event\":\"out\",\"data\":\"00"), std::string::npos);
  std::remove(path.c_str());
  ::rmdir(pattern);

  const ProgramRun refused =
      RunUpdater({"--simulate", "--exit-when-ready", "--record", "/nonexistent/dir/r"}, kOffscreen);
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_NE(refused.err.find("--record: /nonexistent/dir/r"), std::string::npos) << refused.err;
}

// Outside an update the session's signals end the program as they end any program.
TEST(UpdaterProgramTest, SignalOutsideAnUpdateEndsTheProgram) {
  const ProgramRun run =
      RunUpdater({"--simulate"}, kOffscreen, {}, [](pid_t pid) { ::kill(pid, SIGHUP); });
  EXPECT_EQ(run.exitCode, 128 + SIGHUP);
}

// A session that ends while the firmware is written: the update finishes, then the
// program ends with its outcome. The durations are a tenth of the real ones, so the
// signal lands in the second-long countdown of the update thread.
TEST(UpdaterProgramTest, TermDuringAnUpdateIsDeferredUntilItHasFinished) {
  bool signalled = false;
  const ProgramRun run =
      RunUpdater({"--simulate", "--exit-after-update"},
                 {"QT_QPA_PLATFORM=offscreen", "TBR5400KD_UPDATER_TEST_TIME_DIVISOR=10"}, {},
                 [&signalled](pid_t pid) {
                   const auto deadline = std::chrono::steady_clock::now() + 60s;
                   while (std::chrono::steady_clock::now() < deadline) {
                     if (HasThread(pid, "CFirmUpdater")) {
                       signalled = ::kill(pid, SIGTERM) == 0;
                       return;
                     }
                     std::this_thread::sleep_for(1ms);
                   }
                 });
  ASSERT_TRUE(signalled) << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("SIGTERM received while the firmware is written"), std::string::npos)
      << run.err;
}

}  // namespace
