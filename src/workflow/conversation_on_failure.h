#pragma once

#include "recording/conversation_recorder.h"
#include "workflow/update_history.h"

namespace tbr {

// The history's dump for a failed attempt: the recorder's newest events, written to
// `<history folder>/recordings/<attempt id>.jsonl`; the history line names that file.
// `recorder` must outlive the history.
UpdateHistory::FailureDump KeepConversationOnFailure(const ConversationRecorder& recorder);

}  // namespace tbr
