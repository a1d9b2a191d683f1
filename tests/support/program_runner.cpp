/*
 * Runs a program as a child process and gathers its output. Both entry points prepare descriptors
 * and a ChildArgs, fork, and hand the parent's reading ends to Collect, which polls them, calls
 * the watchers, closes them and finally reaps the child. If the pipes or terminal cannot be
 * created, the run returns with exitCode still -1; if execve fails, the child exits with 127.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tbr::test {
namespace {

// Argument and environment arrays for execve. The pointers refer to the caller's `args` and to
// envStrings, so both must outlive the execve call and stay unmodified.
struct ChildArgs {
  std::vector<std::string> envStrings;
  std::vector<char*> argv;
  std::vector<char*> envp;

  ChildArgs(const std::vector<std::string>& args, std::vector<std::string> environment) {
    // The test's own entries replace inherited ones of the same name.
    const auto named = [](const std::string& entry, const std::string& other) {
      // The comparison includes the '=', so "PATH=/x" replaces "PATH=/bin" but not "PATHEXT=1". An
      // entry without '=' replaces nothing.
      const std::size_t equals = entry.find('=');
      return equals != std::string::npos && other.compare(0, equals + 1, entry, 0, equals + 1) == 0;
    };
    bool busGiven = false;
    for (const std::string& entry : environment)
      busGiven = busGiven || named(entry, kNoSystemBus);
    // Added before the inherited variables are filtered, so the default also displaces an
    // inherited bus address.
    if (!busGiven)
      environment.emplace_back(kNoSystemBus);
    for (char** e = environ; *e != nullptr; ++e) {
      bool replaced = false;
      for (const std::string& entry : environment)
        replaced = replaced || named(entry, *e);
      if (!replaced)
        envStrings.emplace_back(*e);
    }
    envStrings.insert(envStrings.end(), environment.begin(), environment.end());
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Pointers are taken once envStrings is complete, because growing the vector would move the
    // strings.
    for (const std::string& e : envStrings)
      envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
};

// Reads `outFd` and `errFd` until both end; `onOutput` may close the output early.
void Collect(ProgramRun& run, pid_t pid, int outFd, int errFd, const OutputWatcher& onOutput,
             const ErrorWatcher& onError) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed stream keeps its slot with fd -1, which poll ignores.
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {  // a terminal whose program has gone reads as EIO
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
      if (i == 0 && onOutput && onOutput(pid, run.out)) {
        close(fds[0].fd);
        fds[0].fd = -1;
        --open;
        if (onError)
          onError(pid, run.err);
      }
      if (i == 1 && onError)
        onError(pid, run.err);
    }
  }
  int status = 0;
  // Reached once both streams are done; a program that closed them but still runs is waited for
  // here, without a time limit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, const OutputWatcher& onOutput,
                      const ErrorWatcher& onError) {
  ProgramRun run;
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec drops the original pipe ends in the child at execve; the dup2 copies on 1 and 2
  // do not inherit the flag and stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    return run;
  // Built before fork, so the child need not allocate memory: another thread might have held the
  // allocator's lock at the fork.
  ChildArgs child(args, environment);
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    execve(child.argv[0], child.argv.data(), child.envp.data());
    // _exit rather than exit, so the child neither runs the test's exit handlers nor flushes its
    // copied stdio buffers.
    _exit(127);
  }
  // The parent must drop its writing ends, or the reads would never see end of file and Collect
  // would not return.
  close(outPipe[1]);
  close(errPipe[1]);
  Collect(run, pid, outPipe[0], errPipe[0], onOutput, onError);
  return run;
}

ProgramRun RunProgramOnTerminal(const std::vector<std::string>& args,
                                const std::vector<std::string>& environment, Terminal& terminal,
                                const OutputWatcher& onOutput, const ErrorWatcher& onError) {
  ProgramRun run;
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(terminal.columns);
  int errPipe[2];
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    return run;
  // Otherwise the program would inherit the master side, and closing it in the parent would not
  // hang the terminal up.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  ChildArgs child(args, environment);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // a session of its own, so closing the terminal hangs it up
    // Must follow setsid: only a session leader without a controlling terminal can acquire one.
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(slave);
    execve(child.argv[0], child.argv.data(), child.envp.data());
    _exit(127);
  }
  // While the parent held the slave open, reading the master would not fail after the program's
  // exit.
  close(slave);
  close(errPipe[1]);
  terminal.type = [master](const std::string& text) {
    if (write(master, text.data(), text.size()) < 0) {
    }
  };
  Collect(run, pid, master, errPipe[0], onOutput, onError);
  // Collect has closed the descriptor the function captured, and its number may be reused, so
  // typing must end here.
  terminal.type = nullptr;
  return run;
}

}  // namespace tbr::test
