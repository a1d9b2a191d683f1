// The Windows files of the platform seams, under wine64.
#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/private_file.h"
#include "app/single_instance.h"
#include "app/state_folder.h"
#include "app/ui_strings.h"
#include "cli/cli_context.h"
#include "cli/console_control.h"
#include "cli/interrupt_watch.h"
#include "common/file_io.h"

namespace tbr {
namespace {

TEST(WindowsSeams, SingleInstanceIsANamedMutex) {
  SingleInstance first("tbr5400kd-test-marker");
  ASSERT_EQ(first.Claim(), SingleInstance::Result::kClaimed);
  // Any holder of the name, in this process or another, finds it taken.
  SingleInstance second("tbr5400kd-test-marker");
  EXPECT_EQ(second.Claim(), SingleInstance::Result::kAlreadyRunning);
  EXPECT_FALSE(second.IsHeld());
  first.Release();
  EXPECT_EQ(second.Claim(), SingleInstance::Result::kClaimed);
}

TEST(WindowsSeams, StateFolderIsUnderLocalAppData) {
  const std::string folder = UserStateFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.ends_with("\\tbr5400kd")) << folder;
}

TEST(WindowsSeams, ReadsOnlyRegularFilesUpToTheLimit) {
  const auto dir = std::filesystem::temp_directory_path() / "tbr5400kd-file-io-test";
  std::filesystem::create_directories(dir);
  const std::string four = (dir / "four.bin").string();
  std::ofstream(four, std::ios::binary) << "abcd";
  std::string error;
  const auto bytes = ReadWholeFile(four, error, 4);
  ASSERT_TRUE(bytes) << error;
  EXPECT_EQ(bytes->size(), 4u);
  EXPECT_FALSE(ReadWholeFile(four, error, 3)) << "over the limit";
  EXPECT_EQ(error, "too large (4 bytes; at most 3)");
  EXPECT_FALSE(ReadWholeFile(dir.string(), error)) << "a directory";
  EXPECT_EQ(error, "not a regular file");
  EXPECT_FALSE(ReadWholeFile("NUL", error)) << "a device";
  EXPECT_FALSE(ReadWholeFile("CONIN$", error)) << "the console";
  EXPECT_FALSE(ReadWholeFile((dir / "missing.bin").string(), error));

  // The writer replaces a file through a temporary one.
  const std::uint8_t replacement[] = {1, 2, 3};
  ASSERT_TRUE(WriteWholeFile(four, replacement, error)) << error;
  EXPECT_EQ(ReadWholeFile(four, error)->size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(four + ".tmp"));
  std::filesystem::remove_all(dir);
}

// A reader that holds the history without sharing writes (as the common file reader
// does) for a moment does not cost an appended line.
TEST(WindowsSeams, AnAppendWaitsOutAReaderThatSharesNoWrites) {
  const auto dir = std::filesystem::temp_directory_path() / "tbr5400kd-append-test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "history.jsonl").string();
  std::ofstream(path, std::ios::binary) << "{\"n\":1}\n";
  const HANDLE reader = CreateFileW(std::filesystem::path(path).wstring().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::string error;
  bool appended = false;
  std::thread append([&] { appended = AppendPrivateLine(path, "{\"n\":2}", error); });
  Sleep(50);  // the append meets the reader (it succeeds as well if it comes later)
  CloseHandle(reader);
  append.join();
  EXPECT_TRUE(appended) << error;
  std::string text;
  std::getline(std::ifstream(path), text, '\0');
  EXPECT_EQ(text, "{\"n\":1}\n{\"n\":2}\n");
  std::filesystem::remove_all(dir);
}

// Every text the command-line updater shows on Windows is worded for Windows: none sends
// the user to udev, Linux's signals or $XDG_RUNTIME_DIR.
TEST(WindowsSeams, CommandLineTextsNameNoLinuxFacility) {
  int shown = 0;
  for (int id = kTextCliComponent; id < 7700; ++id) {
    for (UiLanguage language : {kUiEnglish, kUiJapanese, kUiSimplifiedChinese}) {
      const std::string text = cli::ConsoleText(id, language);
      if (text.empty()) {
        continue;
      }
      ++shown;
      for (const char* linuxOnly : {"udev", "SIGTERM", "SIGHUP", "SIGQUIT", "XDG_RUNTIME_DIR"}) {
        EXPECT_EQ(text.find(linuxOnly), std::string::npos)
            << id << " in " << language << ": " << text;
      }
    }
  }
  EXPECT_GT(shown, 0);
  EXPECT_NE(cli::ConsoleText(kTextCliMarkerFailed, kUiEnglish).find("named mutex"),
            std::string::npos);
  EXPECT_NE(cli::ConsoleText(kTextCliHelpTail, kUiJapanese).find("Ctrl+Break"), std::string::npos);
}

// A deferred Ctrl+C or Ctrl+Break is named as the user knows it; JSON keeps "SIGINT" for
// both, as it always gave.
TEST(WindowsSeams, CtrlCAndCtrlBreakAreCountedAndNamedApart) {
  const cli::InterruptWatch watch;
  const int before = watch.Count();
  const int ctrlCs = watch.CountOf(SIGINT);
  const int breaks = watch.CountOf(SIGBREAK);

  EXPECT_TRUE(cli::OnConsoleControl(CTRL_BREAK_EVENT));
  EXPECT_EQ(watch.CountOf(SIGBREAK), breaks + 1);
  EXPECT_EQ(watch.CountOf(SIGINT), ctrlCs);
  EXPECT_STREQ(cli::SignalText(watch.LastSignal()), "Ctrl+Break");
  EXPECT_STREQ(cli::SignalName(watch.LastSignal()), "SIGINT");

  EXPECT_TRUE(cli::OnConsoleControl(CTRL_C_EVENT));
  EXPECT_EQ(watch.CountOf(SIGINT), ctrlCs + 1);
  EXPECT_EQ(watch.CountOf(SIGBREAK), breaks + 1);
  EXPECT_STREQ(cli::SignalText(watch.LastSignal()), "Ctrl+C");
  EXPECT_STREQ(cli::SignalName(watch.LastSignal()), "SIGINT");
  EXPECT_EQ(watch.Count(), before + 2);

  // Every kind the watch reports is worded for Windows (no Linux signal name).
  for (const int signal : cli::kWatchedSignals) {
    EXPECT_EQ(std::string(cli::SignalText(signal)).find("SIG"), std::string::npos) << signal;
  }
}

}  // namespace
}  // namespace tbr
