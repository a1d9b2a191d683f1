/*
 * Plays a recorded conversation back to host code as if the device were attached. One State,
 * shared by the backend and its connections, walks the events with a single cursor: Advance
 * delivers what is due and stops at an event that still needs a host write, a matched connection
 * or a read. Each host write must equal the next recorded output report byte for byte, and
 * counting it releases the device events recorded behind it. Order alone sets the pace; recorded
 * times are not used. The first mismatch is kept as the failure, after which reads and writes give
 * kError and no device is present.
 */
#include "recording/replay_backend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "recording/conversation_format.h"

namespace tbr {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0)
      text += ' ';
    text += kHexDigits[bytes[i] >> 4];
    text += kHexDigits[bytes[i] & 0xF];
  }
  return text;
}

class ReplayConnection;

}  // namespace

struct ReplayBackend::State {
  // For the events open, out, in, out, in this gives outputsBefore 0, 0, 1, 1, 2 and outputs {1,
  // 3}: the first input is due after one host write, the second after two.
  explicit State(RecordedConversation recorded) : conversation(std::move(recorded)) {
    std::size_t outs = 0;
    outputsBefore.reserve(conversation.events.size());
    for (std::size_t i = 0; i < conversation.events.size(); ++i) {
      outputsBefore.push_back(outs);
      if (conversation.events[i].kind == ConversationEventKind::kOut) {
        outputs.push_back(i);
        ++outs;
      }
    }
  }

  const RecordedConversation conversation;
  std::vector<std::size_t> outputsBefore;  // per event: output reports recorded before it
  std::vector<std::size_t> outputs;        // the output events, in order

  // Guards all the fields below, and also the flags and the matched number inside each
  // ReplayConnection.
  std::mutex lock;
  std::condition_variable changed;
  std::size_t written = 0;                           // output reports the host wrote
  std::size_t cursor = 0;                            // the next device event
  std::vector<HidInterfaceInfo> present;             // what an enumeration finds now
  std::map<std::uint32_t, HidInterfaceInfo> opened;  // recorded connection -> its interface
  // Connection number of the last open event delivered; 0 until there is one.
  std::uint32_t newestArrival = 0;
  // The pointers are not owning. A connection takes its entry out under the lock before it dies,
  // so Advance cannot reach a destroyed one.
  std::map<std::uint32_t, ReplayConnection*> matched;  // recorded connection -> live one
  std::set<std::uint32_t> closed;                      // recorded connections the host closed
  std::optional<std::string> failure;

  // With `lock` held: delivers every device event that is due and needs nobody to take it.
  void Advance();
  // With `lock` held.
  void Fail(std::string why);
  void Arrive(const HidInterfaceInfo& info) {
    // Removing first keeps a device listed once when both an arrival and an open event announce
    // it.
    Depart(info);
    present.push_back(info);
  }
  void Depart(const HidInterfaceInfo& info) {
    std::erase_if(present, [&info](const HidInterfaceInfo& p) { return SameDescription(p, info); });
  }
};

namespace {

class ReplayConnection : public HidConnection {
 public:
  explicit ReplayConnection(std::shared_ptr<ReplayBackend::State> state)
      : state_(std::move(state)) {}

  ~ReplayConnection() override {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (recorded_ != 0) {
      // The entry is erased only if it still points here, since a later connection may have
      // matched the same recorded one and replaced it.
      const auto found = state_->matched.find(recorded_);
      if (found != state_->matched.end() && found->second == this)
        state_->matched.erase(found);
      // Lets Advance drop this connection's remaining events; otherwise an input report that
      // nobody will read would hold the cursor forever.
      state_->closed.insert(recorded_);
      state_->Advance();
    }
    state_->changed.notify_all();
  }

  HidIoResult Read(std::span<std::uint8_t> report, int timeoutMs) override {
    std::unique_lock<std::mutex> guard(state_->lock);
    Match();
    // Fixed once before the loop, so wake-ups meant for something else do not lengthen the
    // time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // Repeated after each wait, because this call is what sets gone_ and readError_ on this
      // connection.
      state_->Advance();
      if (state_->failure)
        return HidIoResult::kError;
      // A wake and a read error are each reported once and cleared, while gone_ stays set, so
      // every later read that gets this far gives kGone.
      if (woken_) {
        woken_ = false;
        return HidIoResult::kWoken;
      }
      if (gone_)
        return HidIoResult::kGone;
      if (readError_) {
        readError_ = false;
        return HidIoResult::kError;
      }
      if (TakeInput(report)) {
        // Taking the report moved the cursor, so what follows it, such as the device going away,
        // may now be due.
        state_->Advance();
        state_->changed.notify_all();
        return HidIoResult::kOk;
      }
      // A negative time-out waits without limit.
      if (timeoutMs < 0) {
        state_->changed.wait(guard);
      } else if (state_->changed.wait_until(guard, deadline) == std::cv_status::timeout) {
        return HidIoResult::kTimeout;
      }
    }
  }

  HidIoResult Write(std::span<const std::uint8_t> report, int) override {
    std::lock_guard<std::mutex> guard(state_->lock);
    Match();
    state_->Advance();
    if (state_->failure)
      return HidIoResult::kError;
    const RecordedConversation& recorded = state_->conversation;
    if (state_->written >= state_->outputs.size()) {
      const std::size_t last = recorded.events.empty() ? 0 : recorded.events.back().number;
      state_->Fail("after event " + std::to_string(last) +
                   ": the recording ends, but the host wrote the output report " + Hex(report));
      return HidIoResult::kError;
    }
    // Output reports are matched in the order of the whole recording, whichever connection they
    // were written on.
    const RecordedConversation::Event& expected = recorded.events[state_->outputs[state_->written]];
    const std::span<const std::uint8_t> bytes = recorded.Report(expected);
    if (bytes.size() != report.size() || !std::equal(bytes.begin(), bytes.end(), report.begin())) {
      state_->Fail("event " + std::to_string(expected.number) + ": expected the output report " +
                   Hex(bytes) + ", the host wrote " + Hex(report));
      return HidIoResult::kError;
    }
    // Counted only after the bytes matched. The notification wakes a reader whose answer was
    // waiting for this write.
    ++state_->written;
    state_->Advance();
    state_->changed.notify_all();
    // A write that failed in the recording still has to match and still counts, but the host gets
    // the recorded failure.
    return expected.result;
  }

  void WakeReader() override {
    std::lock_guard<std::mutex> guard(state_->lock);
    // Stays set until a read consumes it, so a wake that comes before the read is not lost.
    woken_ = true;
    state_->changed.notify_all();
  }

  // With the lock held, from Advance.
  void MarkGone() { gone_ = true; }
  void MarkReadError() { readError_ = true; }

 private:
  // With the lock held: the first read or write takes the newest arrival.
  void Match() {
    // A connection that is only opened and closed keeps 0 and claims nothing, which fits
    // recordings, where an open is logged at the first read or write.
    if (recorded_ != 0 || state_->newestArrival == 0)
      return;
    recorded_ = state_->newestArrival;
    state_->matched[recorded_] = this;
  }

  // With the lock held: the next device event, if it is an input report of this
  // connection that is due.
  bool TakeInput(std::span<std::uint8_t> report) {
    const RecordedConversation& recorded = state_->conversation;
    std::size_t& cursor = state_->cursor;
    // Outputs are tracked by `written`, so the cursor can step over them without waiting.
    while (cursor < recorded.events.size() &&
           recorded.events[cursor].kind == ConversationEventKind::kOut)
      ++cursor;
    if (cursor >= recorded.events.size() || recorded_ == 0)
      return false;
    const RecordedConversation::Event& event = recorded.events[cursor];
    // An input with outputsBefore 2 is held back while the host has written only 1 report; the
    // device must not answer a request not yet made.
    if (event.kind != ConversationEventKind::kIn || event.connection != recorded_ ||
        state_->outputsBefore[cursor] > state_->written)
      return false;
    const std::span<const std::uint8_t> bytes = recorded.Report(event);
    // The reader checked the length against the connection's; the host's buffer is the
    // interface's input length, which came from the same arrival.
    const std::size_t length = std::min(bytes.size(), report.size());
    std::memcpy(report.data(), bytes.data(), length);
    // Clears the rest of the buffer: 5 recorded bytes in an 8-byte buffer leave bytes 5 to 7 at
    // zero instead of stale data.
    std::fill(report.begin() + static_cast<std::ptrdiff_t>(length), report.end(), 0);
    ++cursor;
    return true;
  }

  std::shared_ptr<ReplayBackend::State> state_;
  std::uint32_t recorded_ = 0;  // the recorded connection matched (0: none yet)
  bool woken_ = false;
  bool gone_ = false;
  bool readError_ = false;
};

}  // namespace

void ReplayBackend::State::Advance() {
  const auto& events = conversation.events;
  while (!failure && cursor < events.size()) {
    const RecordedConversation::Event& event = events[cursor];
    // Passing an output does not release what follows; the outputsBefore test below does that.
    if (event.kind == ConversationEventKind::kOut) {
      ++cursor;
      continue;
    }
    // Returns instead of looking further, so no event overtakes one that is waiting. Later reads,
    // writes, closes and enumerations resume from here.
    if (outputsBefore[cursor] > written)
      return;
    if (event.kind == ConversationEventKind::kArrive ||
        event.kind == ConversationEventKind::kDepart) {
      if (event.kind == ConversationEventKind::kArrive)
        Arrive(event.interface);
      else
        Depart(event.interface);
      ++cursor;
      changed.notify_all();
      continue;
    }
    if (event.kind == ConversationEventKind::kOpen) {
      // A connection proves the device is there, also where no enumeration said so.
      Arrive(event.interface);
      // Kept so that a later gone event, which is looked up by connection number, can find the
      // interface to remove.
      opened[event.connection] = event.interface;
      newestArrival = event.connection;
      ++cursor;
      continue;
    }
    // The host's close is its own affair: it neither waits nor holds anything up.
    if (event.kind == ConversationEventKind::kClose) {
      ++cursor;
      continue;
    }
    // The other events belong to a recorded connection: they wait until the host's
    // connection is matched to it, and are dropped once the host closed that one.
    const bool hostClosed = closed.count(event.connection) != 0;
    const auto live = matched.find(event.connection);
    // Not matched yet: the cursor stays until a host connection's first read or write claims this
    // one.
    if (!hostClosed && live == matched.end())
      return;
    switch (event.kind) {
      case ConversationEventKind::kIn:
        if (!hostClosed)
          return;  // for the host's read
        break;
      case ConversationEventKind::kGone:
        if (!hostClosed)
          live->second->MarkGone();
        // Done even if the host has closed the connection, so the next enumeration no longer finds
        // the device.
        if (const auto device = opened.find(event.connection); device != opened.end())
          Depart(device->second);
        break;
      case ConversationEventKind::kReadError:
        if (!hostClosed)
          live->second->MarkReadError();
        break;
      default:
        break;
    }
    // Reached by delivered and dropped events alike; the notification lets a blocked read see a
    // flag set above.
    ++cursor;
    changed.notify_all();
  }
}

void ReplayBackend::State::Fail(std::string why) {
  // Keeps the first reason, as later mismatches are usually just its consequences. With `present`
  // empty, the host can open nothing more.
  if (!failure)
    failure = std::move(why);
  present.clear();
  changed.notify_all();
}

ReplayBackend::ReplayBackend(RecordedConversation conversation)
    : state_(std::make_shared<State>(std::move(conversation))) {}

ReplayBackend::~ReplayBackend() = default;

std::vector<HidInterfaceInfo> ReplayBackend::Enumerate() {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Applies every change that is due before answering, so a departure followed directly by an
  // arrival shows only its end result.
  state_->Advance();
  return state_->present;
}

std::unique_ptr<HidConnection> ReplayBackend::Open(const HidInterfaceInfo& info,
                                                   HidOpenError* error) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->Advance();
  const bool present = std::any_of(state_->present.begin(), state_->present.end(),
                                   [&info](const HidInterfaceInfo& p) {
                                     return p.path == info.path && SameDescription(p, info);
                                   });
  if (!present) {
    if (error)
      *error = HidOpenError::kAbsent;
    return nullptr;
  }
  if (error)
    *error = HidOpenError::kNone;
  // The connection shares ownership of the state and so may outlive the backend.
  return std::make_unique<ReplayConnection>(state_);
}

std::optional<std::string> ReplayBackend::Failure() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->failure;
}

bool ReplayBackend::Complete() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Counts host writes only; device events still undelivered do not make a replay incomplete.
  return !state_->failure && state_->written == state_->outputs.size();
}

std::string ReplayBackend::Progress() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  std::string text = std::to_string(state_->written) + " of " +
                     std::to_string(state_->outputs.size()) + " output reports written";
  const auto& events = state_->conversation.events;
  std::size_t next = state_->cursor;
  // The cursor may rest on an output, which is the host's turn, so the search goes on to the next
  // event of another kind.
  while (next < events.size() && events[next].kind == ConversationEventKind::kOut)
    ++next;
  if (next < events.size()) {
    const RecordedConversation::Event& event = events[next];
    text += "; the device's next event is event " + std::to_string(event.number) + " (" +
            ConversationEventName(event.kind) + " on connection " +
            std::to_string(event.connection) + ")";
  }
  return text;
}

Timing ReplayBackend::HostTiming() {
  Timing t = Timing::Shrunk(50);
  // These assignments must follow Shrunk, as they replace the values it returned for these fields.
  t.reportWrite = Millis{500};
  t.defaultCommand = Millis{1000};
  t.commandTimeoutDivisor = 5;
  t.waitUpdateMode = Millis{5000};
  t.waitUpdateModeAgain = Millis{1000};
  t.threadStop = Millis{10000};
  return t;
}

}  // namespace tbr
