#include "recording/failed_conversation.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tbr {

namespace {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string FileNameFor(const std::string& attempt) {
  std::string name;
  for (const char c : attempt) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  // Never "", "." or "..": those name no file of their own.
  if (name.find_first_not_of('.') == std::string::npos)
    name = "attempt" + name;
  return name + ".jsonl";
}

// Removes the oldest recordings beyond the newest `keep` (by modification time).
void Prune(const fs::path& folder, std::size_t keep) {
  std::error_code failure;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, failure)) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored) && entry.path().extension() == ".jsonl")
      files.emplace_back(entry.last_write_time(ignored), entry.path());
  }
  if (files.size() <= keep)
    return;
  std::sort(files.begin(), files.end());
  for (std::size_t i = 0; i + keep < files.size(); ++i) {
    std::error_code ignored;
    fs::remove(files[i].second, ignored);
  }
}

}  // namespace

std::optional<std::string> KeepFailedConversation(const ConversationRecorder& recorder,
                                                  const std::string& stateFolder,
                                                  const std::string& attempt, std::string& error) {
  if (stateFolder.empty()) {
    error = "no folder for the updater's state";
    return std::nullopt;
  }
  const fs::path folder = PathOf(stateFolder) / kRecordingsFolderName;
  std::error_code failure;
  if (fs::create_directories(folder, failure)) {
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, failure);
  }
  if (failure) {
    error = stateFolder + "/" + kRecordingsFolderName + ": " + failure.message();
    return std::nullopt;
  }
  const fs::path file = folder / FileNameFor(attempt);
  const std::u8string u8 = file.u8string();
  const std::string path(u8.begin(), u8.end());
  if (!recorder.DumpRing(path, error))
    return std::nullopt;
  Prune(folder, kKeptFailedConversations);
  return path;
}

}  // namespace tbr
