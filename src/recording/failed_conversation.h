#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "recording/conversation_recorder.h"

namespace tbr {

// A failed update keeps the newest events of its conversation beside its history entry.
inline constexpr char kRecordingsFolderName[] = "recordings";
// As many as the history keeps attempts: older recordings are removed.
inline constexpr std::size_t kKeptFailedConversations = 100;

// Writes the recorder's ring to `<stateFolder>/recordings/<attempt>.jsonl` (the folder made
// private to the user when it is created) and removes all but the newest
// kKeptFailedConversations recordings there. The file's path, or nothing with `error` set.
// Both folders are refused as the history's folder is (another owner, writable by others),
// and so is a `recordings` that is a symbolic link; the file is new, private from the start.
// `attempt` names the history entry; characters other than letters, digits, '-', '_' and
// '.' become '_', so it can never reach outside the folder.
std::optional<std::string> KeepFailedConversation(const ConversationRecorder& recorder,
                                                  const std::string& stateFolder,
                                                  const std::string& attempt, std::string& error);

}  // namespace tbr
