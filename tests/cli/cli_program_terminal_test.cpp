// The command-line updater on a terminal and under Linux's signals (Linux only).
#include <signal.h>
#include <stdlib.h>

#include "app/single_instance.h"
#include "cli/text_format.h"
#include "cli_program_fixture.h"

namespace tbr::cli_test {
namespace {

constexpr struct {
  int number;
  const char* name;
} kDeferredSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

// Every signal that comes between the first request of the update and the answer to the
// switch back is deferred and named. They are sent while the device is held away after
// the switch; it is let go once all four are named.
TEST_F(CliProgram, SignalsDuringTheUpdateAreDeferredUntilItEnds) {
  const auto deferred = [](const char* name) {
    return std::string(name) +
           " received: the update is writing to the device and will finish first";
  };
  bool sent = false;
  const ProgramRun run = Cli(
      HeldUpdate({"update", "--json", "--yes", "--simulate"}),
      [&](pid_t pid, const std::string& out) {
        if (!sent && out.find("\"entering-update-mode\"") != std::string::npos) {
          sent = true;
          for (const auto& signal : kDeferredSignals)
            kill(pid, signal.number);
        }
        return false;
      },
      [&](pid_t, const std::string& err) {
        for (const auto& signal : kDeferredSignals) {
          if (err.find(deferred(signal.name)) == std::string::npos)
            return;
        }
        Release();
      });
  EXPECT_TRUE(sent);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<Json> events = JsonLines(run.out);
  EXPECT_EQ(events.back()["verified"], true);
  for (const auto& signal : kDeferredSignals) {
    EXPECT_THAT(run.out, HasSubstr(std::string(R"({"event": "interrupt-ignored", "signal": ")") +
                                   signal.name + "\"}"));
    EXPECT_THAT(run.err, HasSubstr(deferred(signal.name)));
  }
}

// Before the first request of the update a signal ends the program with 130, and the
// device is sent nothing: here it comes while the program asks its question.
TEST_F(CliProgram, SignalsBeforeTheUpdateEndItAndWriteNothing) {
  for (const auto& signal : kDeferredSignals) {
    // Sent once: a second one could come after the program has given its handlers back
    // on the way out, and end it by the signal's default action instead.
    bool sent = false;
    const ProgramRun run = OnTerminal({"update", "--simulate", "--package", package_}, "",
                                      [&](pid_t pid, const std::string& out) {
                                        if (!sent && out.find("[y/N] ") != std::string::npos) {
                                          sent = true;
                                          kill(pid, signal.number);
                                        }
                                        return false;
                                      });
    EXPECT_EQ(run.exitCode, 130) << signal.name;
    EXPECT_THAT(run.err, HasSubstr(std::string(signal.name) + " received: nothing was written."));
    EXPECT_THAT(run.out, Not(HasSubstr("update mode"))) << signal.name;
  }
}

TEST_F(CliProgram, OnATerminalOnlyYesWrites) {
  const struct {
    const char* answer;
    int exitCode;
  } cases[] = {{"y\n", 0}, {"yes\n", 0}, {"n\n", 5}, {"\n", 5}, {"ok\n", 5}};
  for (const auto& c : cases) {
    const ProgramRun run = OnTerminal({"update", "--simulate", "--package", package_}, c.answer);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.answer << run.err;
    // What will be written, then the question.
    EXPECT_THAT(run.out, HasSubstr("1 UAMC     1.00 -> 1.05\r\n  2 FWUP     1.00 -> 1.05\r\n"
                                   "Write this firmware to the TBR-5400KD? [y/N] "));
    EXPECT_EQ(run.out.find("switching back") != std::string::npos, c.exitCode == 0) << c.answer;
  }
  // A package older than the device is marked as such.
  const ProgramRun older = OnTerminal(
      {"update", "--simulate", "--package", package_, "--sim-versions", "0x21=1.06,0x20=1.05"},
      "n\n");
  // Nothing needs the update: the marks name the option that writes anyway, and on a
  // terminal the user is still asked.
  EXPECT_THAT(older.out,
              HasSubstr("1 UAMC     1.06 -> 1.05  (older than installed, --allow-older)"));
  EXPECT_THAT(older.out, HasSubstr("2 FWUP     1.05 -> 1.05  (same as installed, --allow-older)"));
  EXPECT_THAT(older.out, HasSubstr("Start update? [y/N] "));
  EXPECT_EQ(older.exitCode, 5);
}

// A terminal that goes away during the update (a closed window, a dropped connection)
// hangs the program up and fails its writes; a pipe whose reader went away fails them
// with EPIPE. Neither stops the update, which still ends verified (exit 0). The reader
// goes while the device is held away after the switch, and the device is let go after.
TEST_F(CliProgram, AReaderThatGoesAwayNeverStopsTheUpdate) {
  const auto begun = [](pid_t, const std::string& out) {
    return out.find("entering update mode") != std::string::npos ||
           out.find("\"entering-update-mode\"") != std::string::npos;
  };
  const ProgramRun hungUp =
      OnTerminal(HeldUpdate({"update", "--yes", "--simulate"}), "", begun, 80,
                 [](pid_t, const std::string& err) {
                   if (err.find("SIGHUP received: the update is writing") != std::string::npos)
                     Release();
                 });
  EXPECT_EQ(hungUp.exitCode, 0) << hungUp.err;
  EXPECT_THAT(hungUp.err, HasSubstr("SIGHUP received: the update is writing"));

  std::filesystem::remove(dir_ + "/release");
  bool gone = false;
  const ProgramRun piped = Cli(
      HeldUpdate({"update", "--json", "--yes", "--simulate"}),
      [&](pid_t pid, const std::string& out) { return gone = begun(pid, out); },
      [&](pid_t, const std::string&) {
        if (gone)
          Release();
      });
  EXPECT_TRUE(gone);
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
}

TEST_F(CliProgram, TheBarFitsANarrowTerminal) {
  const int columns = 40;
  const ProgramRun run =
      OnTerminal({"update", "--yes", "--simulate", "--package", package_}, "", nullptr, columns);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  int lines = 0;
  std::string piece;
  const auto check = [&] {
    const std::string shown =
        piece.substr(0, piece.find("\033[K")) +
        (piece.find("\033[K") == std::string::npos ? "" : piece.substr(piece.find("\033[K") + 3));
    if (shown.find('%') != std::string::npos) {  // the bar (other lines are text)
      EXPECT_LT(cli::DisplayWidth(shown), columns) << shown;
    }
    // The time left only while writing.
    if (shown.find(" left") != std::string::npos) {
      EXPECT_THAT(shown, HasSubstr("writing"));
    }
    piece.clear();
  };
  for (char c : run.out) {
    if (c == '\r' || c == '\n') {
      lines += c == '\n';
      check();
    } else {
      piece += c;
    }
  }
  check();
  EXPECT_LT(lines, 12) << run.out;
}

// The device does not come back after the switch back; a signal while the program waits
// for it ends the wait: the update is not called verified.
TEST_F(CliProgram, ASignalWhileVerifyingLeavesTheUpdateUnverified) {
  const ProgramRun run = Cli({"update", "--json", "--yes", "--simulate", "--package", package_,
                              "--sim-faults", "unplug code=0x0001 param=1"},
                             [](pid_t pid, const std::string& out) {
                               if (out.find("\"verifying\"") != std::string::npos)
                                 kill(pid, SIGTERM);
                               return false;
                             });
  EXPECT_EQ(run.exitCode, 1);
  const Json result = JsonLines(run.out).back();
  EXPECT_EQ(result["result"], 0);
  EXPECT_EQ(result["verified"], false);
  EXPECT_EQ(result["text"], "Failed to update firmware.");
  EXPECT_THAT(result["problem"].get<std::string>(), HasSubstr("SIGTERM received while verifying"));
}

TEST_F(CliProgram, AHeldMarkerMeansAnotherUpdaterRuns) {
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  SingleInstance other;
  ASSERT_EQ(other.Claim(), SingleInstance::Result::kClaimed);
  const ProgramRun run = Cli({"status", "--simulate"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_THAT(run.err, HasSubstr("TBR-5400KD FW-Updater is already running."));
  unsetenv("XDG_RUNTIME_DIR");
}

// Version texts are four bytes of anything, from the device and from the package: the
// text output shows them printable, the JSON output carries them as they are (escaped).
TEST_F(CliProgram, VersionTextsReachTheTerminalOnlyAsPrintableText) {
  std::string error;
  std::vector<fwpack::ImageDescription> images;
  for (const char* text : {"kind=1,size=4096,version=\x1b[5m", "kind=2,size=2048,version=\a\b\x7f"})
    images.push_back(*fwpack::ParseImageDescription(text, error));
  const auto bytes = fwpack::BuildPackage(images, error);
  ASSERT_TRUE(bytes) << error;
  const std::string package = dir_ + "/escapes.bin";
  std::ofstream(package, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<long>(bytes->size()));
  Sign(package);
  const std::string deviceVersions =
      "0x21=\x1b[2J,0x20=\r\x1b"
      "c";

  const ProgramRun status = Cli({"status", "--simulate", "--sim-versions", deviceVersions});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_THAT(status.out, HasSubstr("1 UAMC     ?[2J       1.05\n"));
  EXPECT_THAT(status.out, HasSubstr("2 FWUP     ??c        1.05\n"));
  const ProgramRun plan =
      Cli({"update", "--simulate", "--package", package, "--sim-versions", deviceVersions});
  EXPECT_THAT(plan.out, HasSubstr("1 UAMC     ?[2J -> ?[5m"));
  EXPECT_THAT(plan.out, HasSubstr("2 FWUP     ??c -> ???"));
  for (const ProgramRun* run : {&status, &plan}) {
    EXPECT_THAT(run->out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(run->err, Not(HasSubstr("\x1b")));
  }

  const ProgramRun json = Cli({"status", "--json", "--simulate", "--sim-versions", deviceVersions});
  EXPECT_EQ(Json::parse(json.out)["installed"][1], "\x1b[2J");
}

}  // namespace
}  // namespace tbr::cli_test
