/*
 * Gives a test its own randomly named directory for the lifetime of one object, with helpers to
 * plant a history file in it and read it back.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace tbr::test {

// A fresh folder under the system's temporary folder, removed afterwards; the history is
// written into "state" below it (not created here).
class HistoryFolder {
 public:
  HistoryFolder() {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("tbr-history-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(root_);
  }
  ~HistoryFolder() {
    // Taking an error_code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would delete the folder while the other object still uses it.
  HistoryFolder(const HistoryFolder&) = delete;
  HistoryFolder& operator=(const HistoryFolder&) = delete;

  std::filesystem::path Root() const { return root_; }
  std::string State() const { return (root_ / "state").string(); }
  std::string File() const { return (root_ / "state" / "history.jsonl").string(); }

  // Returns an empty string when the file does not exist.
  std::string Text() const {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Write(const std::string& text) const {
    std::filesystem::create_directories(State());
    // Replaces earlier content; the temporary stream closes with this statement, so Text() can
    // read it at once.
    std::ofstream(File(), std::ios::binary) << text;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace tbr::test
