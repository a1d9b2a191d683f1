/*
 * Models the device as a state machine behind blocking handle calls: Write joins 64-byte reports
 * into a request frame, the frame is processed, and the encoded answer lands in the inbox of each
 * open handle, where Read collects it. Answers, departures and returns are timed entries in
 * events_, run in order by PollLocked from whichever thread calls in or from the clock's callback.
 * One mutex guards this state; methods ending in Locked expect it to be held, and changed_ wakes
 * the waiters. appearance_ numbers the device's stays on the bus and ties handles and bound events
 * to one of them.
 */
#include "sim/simulated_device.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string_view>

#include "common/device_ids.h"
#include "sim/command_catalog.h"
#include "sim/device_status.h"

namespace tbr::sim {

// One open handle: its own queue of input reports, as each hidraw reader has.
struct SimPort {
  // The stay on the bus this handle was opened in; reports of a later stay are not delivered to
  // it.
  std::uint64_t appearance = 0;
  std::deque<Report> inbox;
  // Set when the device leaves. The holder keeps the port and learns of the departure from its
  // next Read or Write.
  bool gone = false;
  // A one-shot flag: Wake sets it and the next Read to see it clears it.
  bool woken = false;
};

namespace {

// A report as hidraw passes it: one report ID byte ahead of the 64 data bytes.
constexpr std::size_t kWholeReportSize = kReportSize + 1;
// A handle that never reads does not hoard reports without end (hidraw drops too).
constexpr std::size_t kInboxLimit = 4096;
constexpr SimMillis kOneMs{1};

// digits is the least number of digits, padded with zeros: Hex(5, 4) gives "0x0005". The buffer
// has room for the eight digits of a 32-bit value.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string Describe(const FrameHeader& h) {
  // The order must match the numeric kind values, since h.kind is the index. The test against 5
  // keeps an unknown kind from reading past the table; it is printed as a number instead.
  const char* kinds[] = {"Set", "SetAck", "Get", "GetReply", "Notice"};
  std::string text = h.kind < 5 ? kinds[h.kind] : "kind " + std::to_string(h.kind);
  text += " " + Hex(h.code, 4) + " param " + Hex(h.param, 2);
  if (h.length != 0) {
    text += ", " + std::to_string(h.length) + " payload bytes";
  }
  return text;
}

// Anything but update mode gives the normal ID, kAbsent included, so callers make sure the device
// is present first.
std::uint16_t ProductIdFor(DeviceMode mode) {
  return mode == DeviceMode::kUpdate ? kProductIdUpdate : kProductIdNormal;
}

const char* ModeName(DeviceMode mode) {
  switch (mode) {
    case DeviceMode::kNormal:
      return "normal";
    case DeviceMode::kUpdate:
      return "update";
    case DeviceMode::kAbsent:
      break;
  }
  return "absent";
}

// The device information record (code 0x0005): four texts of 40, 4, 16 and 16 bytes.
std::vector<std::uint8_t> DeviceInfoRecord() {
  // 76 is the sum of the four field sizes, which puts the fields at 0, 40, 44 and 60. Shorter
  // texts keep zeros behind them, while "1.00" fills its four bytes and so has no terminator. put
  // does not check lengths, so a new text must fit its field.
  std::vector<std::uint8_t> record(76, 0);
  const auto put = [&record](std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(0, "TBR-5400KD (simulated)");
  put(40, "1.00");
  put(44, "SIM-000001");
  put(60, "simulator");
  return record;
}

}  // namespace

// Seeds the information record and puts the device on the bus in its configured mode before the
// clock can call back. With kAbsent no stay begins, and appearance_ is not advanced until the
// device is plugged in.
SimulatedDevice::SimulatedDevice(DeviceConfig config, std::shared_ptr<SimClock> clock)
    : clock_(std::move(clock)), config_(std::move(config)) {
  registers_.SetRecord(kCodeDeviceInfo, 0, {}, DeviceInfoRecord());
  {
    std::lock_guard lock(mutex_);
    if (config_.initialMode != DeviceMode::kAbsent) {
      AppearLocked(config_.initialMode, clock_->Now());
    }
  }
  // Done last and outside the lock: the callback takes the same mutex and needs a fully set up
  // device.
  clockToken_ = clock_->Subscribe([this] { OnClockAdvanced(); });
}

SimulatedDevice::~SimulatedDevice() {
  // The callback holds a bare this pointer, so it has to be withdrawn before the members go.
  clock_->Unsubscribe(clockToken_);
}

// ---- time and events

void SimulatedDevice::OnClockAdvanced() {
  // Waiters are woken even if no event ran, because a paced Write waits for a time of its own and
  // must look at the clock again.
  std::lock_guard lock(mutex_);
  PollLocked();
  changed_.notify_all();
}

// Runs the events that are due, in key order. The time is read once, but the queue is looked at
// afresh on each round, so an event that an action schedules for now or earlier still runs in this
// call.
void SimulatedDevice::PollLocked() {
  const SimMillis now = clock_->Now();
  bool ran = false;
  while (!events_.empty() && events_.begin()->first.first <= now) {
    // Taken out of the queue before it runs: an action may schedule events that sort ahead of this
    // one, and erasing begin() afterwards would then remove the wrong entry.
    auto action = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    action();
    ran = true;
  }
  if (ran) {
    changed_.notify_all();
  }
}

// Sleeps until the earliest of the caller's deadline, its wake time and the next queued event. The
// deadline is real time while the other two are simulated time, so they go through RealTimeAt
// first. It may return early for an unrelated change, so callers loop and test their condition
// again.
void SimulatedDevice::WaitLocked(std::unique_lock<std::mutex>& lock,
                                 std::optional<std::chrono::steady_clock::time_point> deadline,
                                 std::optional<SimMillis> wakeAt) {
  if (!events_.empty()) {
    const SimMillis next = events_.begin()->first.first;
    wakeAt = wakeAt ? std::min(*wakeAt, next) : next;
  }
  auto until = deadline;
  if (wakeAt) {
    // If the clock cannot name a real time for that moment, this limit is left out and a
    // notification has to end the sleep.
    if (const auto real = clock_->RealTimeAt(*wakeAt)) {
      until = until ? std::min(*until, *real) : *real;
    }
  }
  if (until) {
    changed_.wait_until(lock, *until);
  } else {
    changed_.wait(lock);
  }
}

// Queues an action for a simulated time. A bound action belongs to the present stay and does
// nothing once the device has left, even if it is back by then; an unbound one runs regardless, as
// a return to the bus must.
void SimulatedDevice::ScheduleLocked(SimMillis due, bool bound, std::function<void()> action) {
  if (bound) {
    const std::uint64_t appearance = appearance_;
    action = [this, appearance, inner = std::move(action)] {
      // Both tests are needed: leaving changes mode_ but not appearance_, and coming back changes
      // appearance_.
      if (appearance_ == appearance && mode_ != DeviceMode::kAbsent) {
        inner();
      }
    };
  }
  // The sequence number keeps events with equal due times in the order they were scheduled.
  // Answers, departures and notices due at the same moment rely on that.
  events_.emplace(EventKey{due, nextEventSeq_++}, std::move(action));
  // A waiter sleeping until a later event, or without limit, must see this one in time.
  changed_.notify_all();
}

// Schedules a message's reports plus one transcript entry, and returns the time of the last report
// so that callers can place follow-up events behind it. With pacing each report takes its own
// millisecond: if the last slot used was 10 and due is 10, three reports go out at 11, 12 and 13,
// and 13 is returned. Without pacing they all go out at due. No reports means no transcript entry
// and due itself as the result.
SimMillis SimulatedDevice::EmitLocked(std::vector<Report> reports, TranscriptKind kind,
                                      std::vector<std::uint8_t> recorded, std::string note,
                                      SimMillis due) {
  SimMillis last = due;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SimMillis slot = due;
    if (config_.pacing) {
      if (lastOutSlot_) {
        slot = std::max(slot, *lastOutSlot_ + kOneMs);
      }
      // Claimed when scheduling, not when sending, so the next message queues behind this one even
      // if nothing has gone out yet.
      lastOutSlot_ = slot;
    }
    last = slot;
    // The entry is scheduled ahead of the first report, so the transcript has it before any handle
    // can read the message. recorded and note are moved from here, which is sound because this
    // branch runs once.
    if (i == 0) {
      ScheduleLocked(slot, true,
                     [this, kind, slot, recorded = std::move(recorded), note = std::move(note)] {
                       transcript_.Add(slot, kind, recorded, note);
                     });
    }
    ScheduleLocked(slot, true, [this, report = reports[i]] { DeliverLocked(report); });
  }
  return last;
}

SimMillis SimulatedDevice::EmitFrameLocked(std::vector<std::uint8_t> frame, std::string note,
                                           SimMillis due) {
  // Encode first: the frame is moved into the transcript entry on the next step.
  auto reports = EncodeResponse(frame);
  return EmitLocked(std::move(reports), TranscriptKind::kAnswer, std::move(frame), std::move(note),
                    due);
}

// Copies one report to each handle of the present stay, as each hidraw reader gets its own. A full
// inbox loses its oldest report to make room for the new one.
void SimulatedDevice::DeliverLocked(const Report& report) {
  std::erase_if(ports_, [](const std::weak_ptr<SimPort>& p) { return p.expired(); });
  for (const auto& weak : ports_) {
    const auto port = weak.lock();
    if (!port || port->gone || port->appearance != appearance_) {
      continue;
    }
    if (port->inbox.size() >= kInboxLimit) {
      port->inbox.pop_front();
    }
    port->inbox.push_back(report);
  }
}

// ---- presence

void SimulatedDevice::DepartLocked(bool graceful, std::string why, SimMillis t) {
  // Leaving while already away does nothing, which lets Plug call this without asking.
  if (mode_ == DeviceMode::kAbsent) {
    return;
  }
  mode_ = DeviceMode::kAbsent;
  for (const auto& weak : ports_) {
    if (const auto port = weak.lock()) {
      port->gone = true;
      // After a graceful departure the host can still read what was sent before it, such as the
      // acknowledgement of a mode switch; an unplugged device takes unread reports with it.
      if (!graceful) {
        port->inbox.clear();
      }
    }
  }
  // The ports themselves live on with their holders, already marked as gone.
  ports_.clear();
  // A half-joined request, a firmware transfer in progress and an answer held back all end with
  // the stay. Registers, memories and version texts are kept.
  joiner_.Reset();
  receiver_.Reset();
  heldAnswer_.reset();
  transcript_.Add(t, TranscriptKind::kEvent, {}, "left the bus: " + why);
  changed_.notify_all();
}

// Begins a new stay; the callers see to it that mode is not kAbsent. Raising appearance_ turns
// away old handles and silences bound events left over from the stay before.
void SimulatedDevice::AppearLocked(DeviceMode mode, SimMillis t) {
  ++appearance_;
  mode_ = mode;
  joiner_.Reset();
  receiver_.Reset();
  heldAnswer_.reset();
  // Pacing starts afresh, so the first report each way need not wait for a slot of the last stay.
  lastInSlot_.reset();
  lastOutSlot_.reset();
  // Keeps a Get of the mode code truthful: 1 in normal mode and 0 in update mode, the same numbers
  // a switch request uses.
  registers_.SetValue(kCodeModeSwitch, mode == DeviceMode::kNormal ? 1 : 0);
  transcript_.Add(t, TranscriptKind::kEvent, {},
                  std::string("appeared in ") + ModeName(mode) + " mode, product ID " +
                      Hex(ProductIdFor(mode), 4));
  changed_.notify_all();
}

void SimulatedDevice::ScheduleReturnLocked(DeviceMode mode, SimMillis due) {
  // Unbound, because the device is away when this comes due and a bound action would be skipped.
  // due is passed on as the time of appearance, so the transcript shows the planned moment even if
  // the event runs late.
  ScheduleLocked(due, false, [this, mode, due] {
    if (mode_ == DeviceMode::kAbsent) {
      AppearLocked(mode, due);
    }
  });
}

// Looks for the file until every 5 ms of simulated time by scheduling itself again, and lets the
// device return when the file exists or giveUp is reached. With a first look at 1500 and giveUp at
// 61000 it looks at 1500, 1505 and so on, and returns at 61000 at the latest.
void SimulatedDevice::ScheduleHeldReturnLocked(DeviceMode mode, SimMillis due, std::string until,
                                               SimMillis giveUp) {
  ScheduleLocked(due, false, [this, mode, due, until = std::move(until), giveUp]() mutable {
    std::error_code ignored;
    // An error while looking counts as the file not being there yet, so the wait goes on.
    if (due < giveUp && !std::filesystem::exists(until, ignored)) {
      constexpr SimMillis kLookAgain{5};
      ScheduleHeldReturnLocked(mode, due + kLookAgain, std::move(until), giveUp);
      return;
    }
    if (mode_ == DeviceMode::kAbsent) {
      AppearLocked(mode, due);
    }
  });
}

// ---- the USB side

std::optional<SimulatedDevice::Presence> SimulatedDevice::CurrentPresence() {
  std::lock_guard lock(mutex_);
  PollLocked();
  if (mode_ == DeviceMode::kAbsent) {
    return std::nullopt;
  }
  return Presence{mode_, appearance_, ProductIdFor(mode_)};
}

// after is the last stay the caller knows of; a newer one that is already up is returned at once.
// A negative timeout waits without limit, and 0 looks once, since presence is tested before the
// deadline.
std::optional<SimulatedDevice::Presence> SimulatedDevice::WaitForAppearance(std::uint64_t after,
                                                                            int timeoutMs) {
  std::unique_lock lock(mutex_);
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeoutMs >= 0) {
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  }
  for (;;) {
    PollLocked();
    if (mode_ != DeviceMode::kAbsent && appearance_ > after) {
      return Presence{mode_, appearance_, ProductIdFor(mode_)};
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      return std::nullopt;
    }
    WaitLocked(lock, deadline, std::nullopt);
  }
}

// Opens a handle for one particular stay. If the device has left or come back since the caller
// learned the number, the result is null rather than a handle to a different stay.
std::shared_ptr<SimPort> SimulatedDevice::Attach(std::uint64_t appearance) {
  std::lock_guard lock(mutex_);
  PollLocked();
  if (mode_ == DeviceMode::kAbsent || appearance != appearance_) {
    return nullptr;
  }
  auto port = std::make_shared<SimPort>();
  port->appearance = appearance;
  // A closed handle's entry keeps its block alive; a device that sends nothing while the
  // host probes it (every open is a handle) would otherwise gather them without end.
  std::erase_if(ports_, [](const std::weak_ptr<SimPort>& p) { return p.expired(); });
  // ports_ holds weak references, so a handle is closed simply by letting go of its port.
  ports_.push_back(port);
  return port;
}

// The order of the tests is the contract: a wake comes first, then queued reports, then departure,
// then the timeout. Reports sent before a graceful departure are therefore all read before kGone,
// and a timeout of 0 still returns a report that is waiting.
HidIoResult SimulatedDevice::Read(SimPort& port, std::span<std::uint8_t> report, int timeoutMs) {
  std::unique_lock lock(mutex_);
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeoutMs >= 0) {
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  }
  for (;;) {
    PollLocked();
    if (port.woken) {
      port.woken = false;
      return HidIoResult::kWoken;
    }
    if (!port.inbox.empty()) {
      // Byte 0 stays 0 as the report ID and the data starts at byte 1. A shorter buffer gets what
      // fits, so 10 bytes hold 9 of data; the rest of that report is lost, as it leaves the inbox
      // either way.
      std::fill(report.begin(), report.end(), 0);
      const Report& next = port.inbox.front();
      if (!report.empty()) {
        std::copy_n(next.begin(), std::min(next.size(), report.size() - 1), report.begin() + 1);
      }
      port.inbox.pop_front();
      return HidIoResult::kOk;
    }
    if (port.gone) {
      return HidIoResult::kGone;
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      return HidIoResult::kTimeout;
    }
    WaitLocked(lock, deadline, std::nullopt);
  }
}

// Takes one output report, waits for its slot if pacing is on, and processes it before returning.
// The timeout applies to that wait alone.
HidIoResult SimulatedDevice::Write(SimPort& port, std::span<const std::uint8_t> report,
                                   int timeoutMs) {
  std::unique_lock lock(mutex_);
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeoutMs >= 0) {
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  }
  PollLocked();
  if (port.gone) {
    return HidIoResult::kGone;
  }
  SimMillis now = clock_->Now();
  // A malformed report is recorded and refused before pacing, so it uses up no slot.
  if (report.size() != kWholeReportSize || report[0] != 0) {
    transcript_.Add(now, TranscriptKind::kViolation,
                    std::vector<std::uint8_t>(report.begin(), report.end()),
                    "an output report must be report ID 0 and 64 bytes");
    return HidIoResult::kError;
  }
  if (config_.pacing) {
    // The endpoint takes one report per millisecond.
    const SimMillis slot = lastInSlot_ ? std::max(now, *lastInSlot_ + kOneMs) : now;
    while ((now = clock_->Now()) < slot) {
      if (deadline && std::chrono::steady_clock::now() >= *deadline) {
        return HidIoResult::kTimeout;
      }
      // The mutex is released while waiting, so the device may leave meanwhile and port.gone has
      // to be tested again.
      WaitLocked(lock, deadline, slot);
      PollLocked();
      if (port.gone) {
        return HidIoResult::kGone;
      }
    }
    // Set after the wait, so a write that times out leaves the slot free.
    lastInSlot_ = slot;
    // The request counts as arriving at its slot even if this thread woke later, which keeps
    // simulated times independent of thread scheduling.
    now = slot;
  }
  // Waiters hear of what this report caused (a scheduled or delivered answer) from
  // ScheduleLocked and PollLocked; a report that only joins a request wakes nobody.
  HandleReportLocked(report.subspan<1, kReportSize>(), now);
  // Delivers an answer that is due already, so that without delays or pacing it is in the inbox
  // when Write returns.
  PollLocked();
  return HidIoResult::kOk;
}

void SimulatedDevice::Wake(SimPort& port) {
  // The flag stays set if nobody is reading, so the next Read returns kWoken at once and the wake
  // is not lost. Every waiter is notified because handles share one condition variable.
  std::lock_guard lock(mutex_);
  port.woken = true;
  changed_.notify_all();
}

// ---- requests

void SimulatedDevice::HandleReportLocked(std::span<const std::uint8_t, kReportSize> report,
                                         SimMillis t) {
  const auto outcome = joiner_.Feed(report);
  // Tested apart from the outcome, so a report can be logged as a violation and still complete a
  // frame.
  if (!joiner_.Violation().empty()) {
    transcript_.Add(t, TranscriptKind::kViolation,
                    std::vector<std::uint8_t>(report.begin(), report.end()), joiner_.Violation());
  }
  if (outcome == RequestJoiner::Outcome::kFrame) {
    // A separate copy, because an unplug fault resets the joiner while the frame is still being
    // handled.
    const std::vector<std::uint8_t> frame = joiner_.Frame();
    HandleFrameLocked(frame, t);
  }
}

// Takes one complete request from log entry to answer. Faults that stop or precede the work are
// tried first, then the request is processed, then the remaining faults alter or withhold the
// finished answer. Those later faults do not undo what the request did.
void SimulatedDevice::HandleFrameLocked(const std::vector<std::uint8_t>& frame, SimMillis t) {
  const FrameHeader h = FrameHeader::Parse(frame);
  const auto payload = std::span(frame).subspan(kHeaderSize);
  const bool isBlock = h.code == kCodeBlock || h.code == kCodeSiamBlock;
  // Read before processing, while the receiver still counts this block as the next one; -1 marks
  // requests that are not blocks.
  const int blockIndex = isBlock ? receiver_.NextBlockIndex() : -1;
  std::string description = Describe(h);
  if (blockIndex >= 0) {
    description += ", block " + std::to_string(blockIndex);
  }
  transcript_.Add(t, TranscriptKind::kRequest, frame, description);

  // The stale answer goes out ahead of anything this request produces, so the host meets it where
  // it expects the new one. The reset is needed because moving from an optional leaves it engaged.
  if (heldAnswer_) {
    EmitFrameLocked(std::move(*heldAnswer_), "late answer to the previous request", t);
    heldAnswer_.reset();
  }
  FaultPlan& faults = config_.faults;
  // The device vanishes before the request is processed, so the request has no effect.
  if (const Fault* f = faults.Take(FaultKind::kUnplug, h.code, h.param, blockIndex)) {
    DepartLocked(false, "unplugged by the fault plan (" + f->text + ")", t);
    return;
  }
  // Close is never passed to the receiver here, so no image is adopted either.
  if (h.code == kCodeClose && faults.Take(FaultKind::kClosingTimeout, h.code, h.param, -1)) {
    transcript_.Add(t, TranscriptKind::kEvent, {}, "closing request left unanswered (fault plan)");
    return;
  }
  // Queued at the same time as the request but before its answer, so the host has to read through
  // the burst to find the answer.
  if (const Fault* f = faults.Take(FaultKind::kBurst, h.code, h.param, blockIndex)) {
    EmitBurstLocked(*f, t);
  }

  Reply reply = ProcessLocked(h, payload, blockIndex, t);
  std::vector<std::uint8_t>& answer = reply.frame;
  const auto take = [&](FaultKind kind) { return faults.Take(kind, h.code, h.param, blockIndex); };
  if (take(FaultKind::kWrongKind)) {
    // Byte 0 of a frame is its kind. Swapping the two answer kinds leaves the frame well formed
    // but wrong for this request.
    answer[0] = answer[0] == kKindSetAck ? kKindGetReply : kKindSetAck;
    reply.note += " [wrong kind: fault plan]";
  }
  if (take(FaultKind::kWrongCode)) {
    // The code sits in bytes 1 and 2, low byte first, and is raised by one: 0x0005 becomes 0x0006.
    const auto code = static_cast<std::uint16_t>(GetLe16(answer, 1) + 1);
    answer[1] = static_cast<std::uint8_t>(code);
    answer[2] = static_cast<std::uint8_t>(code >> 8);
    reply.note += " [wrong code: fault plan]";
  }
  if (take(FaultKind::kWrongLength)) {
    // The length field and the frame grow by one byte together, so the frame agrees with itself
    // and is wrong only in what the host expects.
    const auto length = static_cast<std::uint16_t>(GetLe16(answer, 6) + 1);
    answer[6] = static_cast<std::uint8_t>(length);
    answer[7] = static_cast<std::uint8_t>(length >> 8);
    answer.push_back(0);
    reply.note += " [wrong length: fault plan]";
  }
  if (const Fault* f = take(FaultKind::kStatus)) {
    answer[4] = f->value;
    reply.note += " [status " + Hex(f->value, 2) + ": fault plan]";
  }
  // Stands in for the sending time if the answer is dropped or held back, so follow-up actions
  // still run: a mode switch takes place even though its acknowledgement never arrives.
  SimMillis answered = t + reply.delay;
  if (take(FaultKind::kDrop)) {
    transcript_.Add(t, TranscriptKind::kEvent, answer, "answer dropped (fault plan)");
  } else if (take(FaultKind::kLate)) {
    transcript_.Add(t, TranscriptKind::kEvent, answer, "answer held back (fault plan)");
    // Waits for the next request; if the device leaves or is re-plugged first, it is discarded.
    heldAnswer_ = std::move(answer);
  } else {
    answered = EmitFrameLocked(std::move(answer), std::move(reply.note), t + reply.delay);
  }
  if (reply.after) {
    reply.after(answered);
  }
}

// The answers to one request: its kind and code, with a status.
struct SimulatedDevice::Answers {
  // A Get is answered by GetReply and every other kind, valid or not, by SetAck. The header is
  // kept by reference, so it must outlive this object.
  explicit Answers(const FrameHeader& header)
      : h(header), kind(header.kind == kKindGet ? kKindGetReply : kKindSetAck) {}

  Reply Answer(std::uint8_t param, std::span<const std::uint8_t> data) const {
    return Reply{BuildFrame(kind, h.code, param, kStatusOk, data), SimMillis{0}, {}, nullptr};
  }
  // Echoes the request's param and carries no payload; the note goes to the transcript, not to the
  // host.
  Reply Refuse(std::uint8_t status, const std::string& note) const {
    return Reply{BuildFrame(kind, h.code, h.param, status, {}), SimMillis{0}, "refused: " + note,
                 nullptr};
  }
  Reply WrongLength(std::size_t given, std::size_t wanted) const {
    return Refuse(kStatusBadLength, "payload of " + std::to_string(given) + " bytes, expected " +
                                        std::to_string(wanted));
  }

  const FrameHeader& h;
  const std::uint8_t kind;
};

// Checks a request from the outside in: kind, firmware codes, known code, direction, then param.
// The first failed check decides the status the host sees, so reordering them changes visible
// behavior.
SimulatedDevice::Reply SimulatedDevice::ProcessLocked(const FrameHeader& h,
                                                      std::span<const std::uint8_t> payload,
                                                      int blockIndex, SimMillis t) {
  const Answers answers(h);
  if (h.kind != kKindSet && h.kind != kKindGet) {
    return answers.Refuse(kStatusBadKind, "a request must be Set or Get");
  }
  switch (h.code) {
    case kCodeStart:
    case kCodeBlock:
    case kCodeClose:
    case kCodeSiamStart:
    case kCodeSiamBlock:
    case kCodeSiamStep:
      if (h.kind != kKindSet) {
        return answers.Refuse(kStatusUnknownCode, "firmware requests are Set requests");
      }
      if (mode_ != DeviceMode::kUpdate) {
        return answers.Refuse(kStatusWrongState, "firmware is taken in update mode only");
      }
      // The step request uses param as the step number, so it is exempt.
      if (h.param != 0 && h.code != kCodeSiamStep) {
        return answers.Refuse(kStatusBadParam, "param must be 0");
      }
      return ProcessTransferLocked(h, payload, blockIndex, t);
    default:
      break;
  }
  const CommandEntry* entry = FindCommand(h.code);
  if (entry == nullptr) {
    return answers.Refuse(kStatusUnknownCode, "unknown command code");
  }
  const bool isSet = h.kind == kKindSet;
  // A negative length in the catalog means the code does not take that direction; 0 means it does,
  // with an empty payload.
  if ((isSet ? entry->setLength : entry->getRequestLength) < 0) {
    return answers.Refuse(kStatusUnknownCode,
                          isSet ? "the code takes no Set" : "the code takes no Get");
  }
  // A Set of a header value carries the value in param, so there nonzero is normal. A Get of the
  // same code has no use for it and must send 0.
  const bool paramIsValue = entry->shape == CommandShape::kHeaderValue && isSet;
  if (!entry->selector && !paramIsValue && h.param != 0) {
    return answers.Refuse(kStatusBadParam, "param must be 0");
  }
  return ProcessCommandLocked(*entry, answers, payload);
}

SimulatedDevice::Reply SimulatedDevice::ProcessCommandLocked(
    const CommandEntry& entry, const Answers& answers, std::span<const std::uint8_t> payload) {
  const FrameHeader& h = answers.h;
  switch (entry.shape) {
    case CommandShape::kHeaderValue:
      if (!payload.empty()) {
        return answers.WrongLength(payload.size(), 0);
      }
      if (h.kind != kKindSet) {
        return answers.Answer(registers_.Value(h.code), {});
      }
      // For the mode code the requested value stands in the register until AppearLocked writes the
      // mode the device really came back in.
      registers_.SetValue(h.code, h.param);
      if (h.code == kCodeModeSwitch) {
        return ProcessModeSwitchLocked(h);
      }
      return answers.Answer(h.param, {});
    // Actions are acknowledged and change nothing in the model.
    case CommandShape::kAction:
      if (!payload.empty()) {
        return answers.WrongLength(payload.size(), 0);
      }
      return answers.Answer(0, {});
    case CommandShape::kPayload:
      return ProcessRecordLocked(entry, answers, payload);
    // Looks the selector up on each request, so a text adopted after an update is what the next
    // Get returns.
    case CommandShape::kVersionText: {
      if (!payload.empty()) {
        return answers.WrongLength(payload.size(), 0);
      }
      const auto it = config_.versions.find(h.param);
      if (it == config_.versions.end()) {
        return answers.Refuse(kStatusBadParam, "unknown version selector");
      }
      return answers.Answer(h.param, it->second);
    }
    case CommandShape::kBlockMemory:
      return ProcessMemoryLocked(entry, answers, payload);
  }
  return answers.Refuse(kStatusUnknownCode, "unknown command code");
}

// Stores and returns whole records. The payload of a Set begins with the key a later Get sends:
// with a set length of 10 and a get length of 2, the first two bytes name the record and all ten
// are stored.
SimulatedDevice::Reply SimulatedDevice::ProcessRecordLocked(const CommandEntry& entry,
                                                            const Answers& answers,
                                                            std::span<const std::uint8_t> payload) {
  const FrameHeader& h = answers.h;
  const std::uint8_t selector = entry.selector ? h.param : 0;
  if (h.kind == kKindSet) {
    if (payload.size() != static_cast<std::size_t>(entry.setLength)) {
      return answers.WrongLength(payload.size(), static_cast<std::size_t>(entry.setLength));
    }
    // A code without a Get has a negative length here, which becomes an empty key.
    const std::size_t keyLength = static_cast<std::size_t>(std::max(entry.getRequestLength, 0));
    registers_.SetRecord(h.code, selector, payload.first(std::min(keyLength, payload.size())),
                         payload);
    const std::vector<std::uint8_t> ack(static_cast<std::size_t>(entry.setAckLength), 0);
    return answers.Answer(h.param, ack);
  }
  if (payload.size() != static_cast<std::size_t>(entry.getRequestLength)) {
    return answers.WrongLength(payload.size(), static_cast<std::size_t>(entry.getRequestLength));
  }
  const auto replyLength = static_cast<std::size_t>(entry.replyLength);
  const auto* record = registers_.Record(h.code, selector, payload);
  std::vector<std::uint8_t> reply(replyLength, 0);
  // A stored record of another size is treated as not written, so the answer keeps the length the
  // catalog promises.
  if (record != nullptr && record->size() == replyLength) {
    reply = *record;
  } else {
    // Nothing written yet: zeros, led by the key the request named.
    std::copy_n(payload.begin(), std::min(payload.size(), replyLength), reply.begin());
  }
  return answers.Answer(h.param, reply);
}

// The payload starts with a 4-byte address and a 2-byte count, both low byte first. A Set appends
// the data, so 16 bytes make a payload of 22; a Get sends those six bytes alone and gets them back
// followed by the data.
SimulatedDevice::Reply SimulatedDevice::ProcessMemoryLocked(const CommandEntry& entry,
                                                            const Answers& answers,
                                                            std::span<const std::uint8_t> payload) {
  const FrameHeader& h = answers.h;
  if (payload.size() < 6) {
    return answers.WrongLength(payload.size(), 6);
  }
  const std::uint32_t address = GetLe32(payload, 0);
  const std::uint16_t count = GetLe16(payload, 4);
  // Each code and selector has its own memory, created on first use.
  DeviceMemory& memory = memories_[{h.code, entry.selector ? h.param : std::uint8_t{0}}];
  if (h.kind == kKindSet) {
    if (payload.size() != 6u + count) {
      return answers.WrongLength(payload.size(), 6u + count);
    }
    if (!memory.Write(address, payload.subspan(6))) {
      return answers.Refuse(kStatusBadParam, "the block runs past the end of memory");
    }
    return answers.Answer(h.param, {});
  }
  if (payload.size() != 6) {
    return answers.WrongLength(payload.size(), 6);
  }
  // The answer's length field has 16 bits and six of those bytes are taken by address and count,
  // so 65529 is the largest block.
  if (count > 0xFFFF - 6) {
    return answers.Refuse(kStatusTooLarge, "the block does not fit an answer");
  }
  std::vector<std::uint8_t> reply(payload.begin(), payload.end());
  reply.resize(6u + count);
  if (!memory.Read(address, std::span(reply).subspan(6))) {
    return answers.Refuse(kStatusBadParam, "the block runs past the end of memory");
  }
  return answers.Answer(h.param, reply);
}

// Acknowledges the request, then leaves the bus and comes back in the other mode. kAbsent as
// target means there is nothing to switch: only 0 in normal mode and 1 in update mode lead to a
// departure.
SimulatedDevice::Reply SimulatedDevice::ProcessModeSwitchLocked(const FrameHeader& h) {
  const auto ack = BuildFrame(kKindSetAck, h.code, h.param, kStatusOk, {});
  DeviceMode target = DeviceMode::kAbsent;
  if (h.param == 0 && mode_ == DeviceMode::kNormal) {
    target = DeviceMode::kUpdate;
  } else if (h.param == 1 && mode_ == DeviceMode::kUpdate) {
    target = DeviceMode::kNormal;
  }
  if (target == DeviceMode::kAbsent) {
    return {ack, SimMillis{0}, "already in that mode", nullptr};
  }
  bool stayAway = false;
  std::string holdUntil;
  // These faults apply on the way into update mode alone, and at most one is taken per switch.
  // kReturnNormal still makes the device leave, but it comes back in normal mode.
  if (target == DeviceMode::kUpdate) {
    FaultPlan& faults = config_.faults;
    if (faults.Take(FaultKind::kNoReturn, h.code, h.param, -1)) {
      stayAway = true;
    } else if (faults.Take(FaultKind::kReturnNormal, h.code, h.param, -1)) {
      target = DeviceMode::kNormal;
    } else if (const Fault* f = faults.Take(FaultKind::kHoldReturn, h.code, h.param, -1)) {
      holdUntil = f->until;
    }
  }
  // Runs after this method has returned, so the locals are captured by value. With the answer out
  // at 1000 and a delay of 500, the device leaves at 1000 and is back at 1500.
  auto after = [this, target, stayAway, holdUntil](SimMillis answered) {
    // Leave once the acknowledgement is out; come back after the switch delay.
    ScheduleLocked(answered, true,
                   [this, answered] { DepartLocked(true, "mode switch", answered); });
    if (stayAway) {
      transcript_.Add(answered, TranscriptKind::kEvent, {}, "will not come back (fault plan)");
      return;
    }
    if (!holdUntil.empty()) {
      transcript_.Add(answered, TranscriptKind::kEvent, {},
                      "held away until " + holdUntil + " exists (fault plan)");
      constexpr SimMillis kHoldLimit{60000};
      ScheduleHeldReturnLocked(target, answered + config_.modeSwitchDelay, holdUntil,
                               answered + kHoldLimit);
      return;
    }
    ScheduleReturnLocked(target, answered + config_.modeSwitchDelay);
  };
  return {ack, SimMillis{0}, std::string("switching to ") + ModeName(target) + " mode",
          std::move(after)};
}

SimulatedDevice::Reply SimulatedDevice::ProcessTransferLocked(const FrameHeader& h,
                                                              std::span<const std::uint8_t> payload,
                                                              int blockIndex, SimMillis t) {
  FaultPlan& faults = config_.faults;
  TransferVerdict verdict;
  std::optional<Adoption> adoption;
  switch (h.code) {
    case kCodeStart:
    case kCodeSiamStart:
      // An injected refusal never reaches the receiver, so its state stays as it was before the
      // request.
      if (faults.Take(FaultKind::kRejectStart, h.code, h.param, -1)) {
        verdict = {kStatusRefused, false, 0, "start refused (fault plan)"};
      } else {
        verdict = h.code == kCodeStart ? receiver_.Start(payload) : receiver_.StartSiam(payload);
      }
      break;
    case kCodeBlock:
    case kCodeSiamBlock: {
      if (faults.Take(FaultKind::kRejectBlock, h.code, h.param, blockIndex)) {
        verdict = {kStatusRefused, false, 0, "block refused (fault plan)"};
        break;
      }
      // Asked before Block runs, because taking the block moves the receiver on.
      const bool last = receiver_.IsLastBlock(payload);
      verdict = receiver_.Block(h.code == kCodeSiamBlock, payload);
      // The result is replaced only where the image would have been accepted; a genuine failure
      // keeps its own result. The receiver is told as well, so that it and the host agree about
      // the image.
      if (last && verdict.status == kStatusOk && verdict.result == kImageAccepted) {
        if (const Fault* f = faults.Take(FaultKind::kLastBlockResult, h.code, h.param, -1)) {
          receiver_.RefuseImage(f->value);
          verdict.result = f->value;
          verdict.note += " [result " + std::to_string(f->value) + ": fault plan]";
        }
      }
      break;
    }
    case kCodeClose:
      verdict = receiver_.Close(&adoption);
      // A device that takes the image but does not switch to it.
      if (adoption && faults.Take(FaultKind::kKeepVersion, h.code, h.param, -1))
        adoption.reset();
      break;
    default:
      verdict = receiver_.Step();
      break;
  }
  std::vector<std::uint8_t> data;
  if (verdict.hasResult) {
    data.push_back(verdict.result);
  }
  Reply reply{BuildFrame(kKindSetAck, h.code, h.param, verdict.status, data), SimMillis{0},
              (verdict.status == kStatusOk ? "" : "refused: ") + verdict.note, nullptr};
  // A refused request ends here, so it causes no closing delay, adoption or notice.
  if (verdict.status != kStatusOk) {
    return reply;
  }
  if (h.code == kCodeClose) {
    reply.delay = config_.closingDelay;
    if (adoption) {
      // Scheduled before the answer and for the same time, so the new version text is in force
      // when the host reads that the closing succeeded. It is bound: if the device leaves during
      // the delay, the old text stays.
      ScheduleLocked(t + reply.delay, true, [this, a = *adoption, due = t + reply.delay] {
        config_.versions[a.selector] = a.version;
        transcript_.Add(due, TranscriptKind::kEvent, {},
                        "version text of selector " + Hex(a.selector, 2) + " adopted");
      });
    }
  } else if (h.code == kCodeSiamStep) {
    const std::uint8_t step = h.param;
    // The notice is timed from the answer's last report and scheduled after it, so it follows the
    // answer even with a delay of 0.
    reply.after = [this, step](SimMillis answered) {
      const auto notice = BuildFrame(kKindNotice, kCodeStepNotice, step, kStatusOk, {});
      EmitLocked({EncodeDeviceMessage(notice)}, TranscriptKind::kNotice, notice,
                 "step " + Hex(step, 2) + " done", answered + config_.noticeDelay);
    };
  }
  return reply;
}

// ---- messages the device sends by itself

void SimulatedDevice::EmitBurstLocked(const Fault& fault, SimMillis due) {
  // Both tables are cycled through by message number, so a burst is the same on each run and a
  // long one covers every entry.
  static constexpr std::uint8_t kSubCodes[] = {1, 2, 3, 5, 7, 0, 6, 8, 0xFF};
  static constexpr std::uint8_t kGarbageMarkers[] = {0x00, 0x7F, 0x80, 0x81, 0x82, 0x84, 0x85, 0x86,
                                                     0x8F, 0xA1, 0xA2, 0xA3, 0xAF, 0xB0, 0xFF};
  for (int i = 0; i < fault.count; ++i) {
    const auto n = static_cast<std::size_t>(i);
    switch (fault.burst) {
      case BurstType::kNotification: {
        // The message number follows the sub-code, low byte first, so a reader can spot gaps:
        // number 300 gives 5, 0x2C, 0x01.
        const std::uint8_t fragment[3] = {kSubCodes[n % std::size(kSubCodes)],
                                          static_cast<std::uint8_t>(i),
                                          static_cast<std::uint8_t>(i >> 8)};
        EmitLocked({EncodeDeviceMessage(fragment)}, TranscriptKind::kNotification,
                   {fragment, fragment + 3}, "burst (fault plan)", due);
        break;
      }
      case BurstType::kStream: {
        // Every third message is long enough to need several reports.
        std::string text = "stream message " + std::to_string(i);
        if (i % 3 == 2) {
          text.append(150, '.');
        }
        const std::vector<std::uint8_t> data(text.begin(), text.end());
        EmitLocked(EncodeStream(1, data), TranscriptKind::kStream, data, "burst (fault plan)", due);
        break;
      }
      case BurstType::kGarbage: {
        Report r{};
        r[0] = kGarbageMarkers[n % std::size(kGarbageMarkers)];
        for (std::size_t k = 1; k < r.size(); ++k) {
          // A fixed pattern, cut to one byte: message 2 has 62 + 21 = 83 at position 3.
          r[k] = static_cast<std::uint8_t>(n * 31 + k * 7);
        }
        EmitLocked({r}, TranscriptKind::kGarbage, {r.begin(), r.end()}, "burst (fault plan)", due);
        break;
      }
    }
  }
}

// The first poll settles what was due before this message; the second delivers it at once if it
// has no slot to wait for. While the device is away the message is dropped, since its events are
// bound.
void SimulatedDevice::SendNotification(std::uint8_t subCode, std::uint8_t byte1,
                                       std::uint8_t byte2) {
  std::lock_guard lock(mutex_);
  PollLocked();
  const std::uint8_t fragment[3] = {subCode, byte1, byte2};
  EmitLocked({EncodeDeviceMessage(fragment)}, TranscriptKind::kNotification,
             {fragment, fragment + 3}, {}, clock_->Now());
  PollLocked();
}

void SimulatedDevice::SendStream(std::uint8_t type, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  PollLocked();
  // Longer data is cut to its first 65534 bytes, and the transcript records the same cut.
  const std::size_t n = std::min<std::size_t>(data.size(), 0xFFFF - 1);
  EmitLocked(EncodeStream(type, data.first(n)), TranscriptKind::kStream,
             {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)}, {}, clock_->Now());
  PollLocked();
}

void SimulatedDevice::SendNotice(std::span<const std::uint8_t> frame) {
  std::lock_guard lock(mutex_);
  PollLocked();
  EmitLocked({EncodeDeviceMessage(frame)}, TranscriptKind::kNotice, {frame.begin(), frame.end()},
             {}, clock_->Now());
  PollLocked();
}

// ---- controls

DeviceMode SimulatedDevice::Mode() {
  // Polling first lets a departure or return that is already due take effect before the mode is
  // read.
  std::lock_guard lock(mutex_);
  PollLocked();
  return mode_;
}

void SimulatedDevice::Unplug() {
  std::lock_guard lock(mutex_);
  PollLocked();
  // Also cancels a return that is still pending after a mode switch, so the device stays away
  // until Plug is called.
  events_.clear();
  DepartLocked(false, "unplugged", clock_->Now());
}

void SimulatedDevice::Plug(DeviceMode mode) {
  std::lock_guard lock(mutex_);
  PollLocked();
  if (mode == DeviceMode::kAbsent) {
    return;
  }
  // Drops pending events of the old stay, then ends it if there is one, so handles from before
  // report kGone and must be opened again.
  events_.clear();
  DepartLocked(false, "re-plugged", clock_->Now());
  AppearLocked(mode, clock_->Now());
}

// Returns a copy of the text in force now, including one adopted by an update, or nothing for an
// unknown selector.
std::optional<VersionText> SimulatedDevice::Version(std::uint8_t selector) {
  std::lock_guard lock(mutex_);
  PollLocked();
  const auto it = config_.versions.find(selector);
  if (it == config_.versions.end()) {
    return std::nullopt;
  }
  return it->second;
}

void SimulatedDevice::SetRecord(std::uint16_t code, std::uint8_t selector,
                                std::span<const std::uint8_t> key,
                                std::span<const std::uint8_t> record) {
  // Writes to the same store that answers Get requests, so the host sees the record from its next
  // request on.
  std::lock_guard lock(mutex_);
  registers_.SetRecord(code, selector, key, record);
}

std::vector<std::uint8_t> SimulatedDevice::ReadMemory(std::uint16_t code, std::uint8_t selector,
                                                      std::uint32_t address, std::size_t count) {
  // Looks at the memory the block requests use, without going through a handle or leaving a
  // transcript entry; it works while the device is away too.
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> bytes(count, 0);
  memories_[{code, selector}].Read(address, bytes);
  return bytes;
}

}  // namespace tbr::sim
