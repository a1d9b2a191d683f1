/*
 * Saves the recorder's ring as a new file in a private folder when an update attempt has failed,
 * then deletes the oldest recordings there. Each step needs the one before it, and the first
 * failure returns nothing with the reason in `error`.
 */
#include "recording/failed_conversation.h"

#include <algorithm>
#include <vector>

#include "app/private_folder.h"

namespace tbr {

namespace {

// "a/b:1" becomes "a_b_1.jsonl" and an empty attempt becomes "attempt.jsonl".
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

// Removes the oldest recordings beyond the newest `keep` (by modification time), by name
// inside the open folder.
void Prune(const PrivateFolder& folder, std::size_t keep) {
  std::vector<PrivateFolder::Entry> files = folder.Files(".jsonl");
  if (files.size() <= keep)
    return;
  // Equal times are ordered by name, so which file goes first does not depend on the folder's
  // listing order.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
  });
  // With 102 files and keep at 100, indexes 0 and 1 are removed.
  for (std::size_t i = 0; i + keep < files.size(); ++i)
    folder.Remove(files[i].name);
}

}  // namespace

std::optional<std::string> KeepFailedConversation(const ConversationRecorder& recorder,
                                                  const std::string& stateFolder,
                                                  const std::string& attempt, std::string& error) {
  if (stateFolder.empty()) {
    error = "no folder for the updater's state";
    return std::nullopt;
  }
  const auto state = PrivateFolder::Open(stateFolder, error);
  if (!state)
    return std::nullopt;
  const auto folder = state->Subfolder(kRecordingsFolderName, error);
  if (!folder)
    return std::nullopt;
  const std::string name = FileNameFor(attempt);
  std::FILE* file = folder->CreateNew(name, error);
  if (file == nullptr)
    return std::nullopt;
  const std::string path = folder->PathOf(name);
  // DumpRing closes the file on success and failure alike, so it must not be closed here.
  if (!recorder.DumpRing(file, path, error))
    return std::nullopt;
  // Runs after the dump, so a failed dump costs no older recording.
  Prune(*folder, kKeptFailedConversations);
  return path;
}

}  // namespace tbr
