#include "workflow/conversation_on_failure.h"

#include "recording/failed_conversation.h"

namespace tbr {

UpdateHistory::FailureDump KeepConversationOnFailure(const ConversationRecorder& recorder) {
  return [&recorder](const AttemptInfo& attempt) {
    // Without a file the history line simply names none: a failed update is never held up.
    std::string error;
    return KeepFailedConversation(recorder, attempt.folder, attempt.id, error).value_or("");
  };
}

}  // namespace tbr
