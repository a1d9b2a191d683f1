#include "workflow/conversation_on_failure.h"

#include "recording/failed_conversation.h"

namespace tbr {

UpdateHistory::FailureDump KeepConversationOnFailure(const ConversationRecorder& recorder) {
  return [&recorder](const AttemptInfo& attempt, std::string& error) {
    // Without a file the history line simply names none, and the history tells why: a
    // failed update is never held up.
    return KeepFailedConversation(recorder, attempt.folder, attempt.id, error).value_or("");
  };
}

}  // namespace tbr
