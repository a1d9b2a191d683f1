/*
 * Plays the device end of a fake HID interface from a table of rows. Each report the host writes
 * arrives in OnWrite on the host's own writing thread, which joins reports into a request,
 * compares it with the row at next_ and pushes that row's answer before the write returns. Rows
 * with an empty request are spoken as soon as next_ gets to them, and requests past the last row
 * go to the responder. One mutex guards the table, the joining buffer and the findings; it stays
 * held while a row's answer is spoken.
 */
#include "chat_device.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace tbr::test {

namespace {

// An 8-byte header plus the most that its 16-bit length can announce.
constexpr std::size_t kLargestFrame = 8 + 65535;

}  // namespace

Answer Reply(std::span<const std::uint8_t> frame) {
  return {ResponseReports(frame)};
}

Answer Notice(std::span<const std::uint8_t> frame, std::uint8_t marker) {
  return {{MakeReport(marker, frame)}};
}

Answer Reports(std::vector<Report> reports) {
  return {std::move(reports)};
}

Answer Silence() {
  return {};
}

Answer Unplug() {
  Answer answer;
  answer.unplug = true;
  return answer;
}

Answer UntilRead() {
  Answer answer;
  answer.untilRead = true;
  return answer;
}

Answer WaitUntil(std::function<bool()> done) {
  Answer answer;
  answer.waitUntil = std::move(done);
  return answer;
}

// Reports are chained, but the flags and the wait have no position: Speak handles them after all
// the reports. If both sides carry a waitUntil, only the one from `then` is kept.
Answer operator+(Answer first, const Answer& then) {
  first.reports.insert(first.reports.end(), then.reports.begin(), then.reports.end());
  first.unplug = first.unplug || then.unplug;
  first.untilRead = first.untilRead || then.untilRead;
  if (then.waitUntil) {
    first.waitUntil = then.waitUntil;
  }
  return first;
}

Row RawRow(const std::vector<Report>& reports, Answer answer, std::optional<int> result) {
  Row row{{}, std::move(answer), result, true};
  for (const Report& report : reports) {
    row.request.insert(row.request.end(), report.begin(), report.end());
  }
  return row;
}

Row Unasked(Answer answer, std::optional<int> result) {
  return {{}, std::move(answer), result, false};
}

ChatDevice::ChatDevice(FakeHidInterface& device) : device_(device) {
  // Sized once, so that joining never allocates. The extra fragment leaves room for the fill that
  // ends the last report of a largest frame.
  joining_.resize(kLargestFrame + kFragment);
  device_.SetWriteHandler([this](std::span<const std::uint8_t> report) { OnWrite(report); });
}

ChatDevice::~ChatDevice() {
  // The handler captures this, and the interface may live on after the device.
  device_.SetWriteHandler(nullptr);
}

void ChatDevice::Expect(std::vector<Row> rows) {
  std::lock_guard hold(mutex_);
  for (Row& row : rows) {
    rows_.push_back(std::move(row));
  }
  SpeakUnaskedLocked();
}

std::string ChatDevice::RowName(std::size_t index) const {
  // With base_ 3, index 4 is "row 2" (4 - 3 + 1).
  return "row " + std::to_string(index - base_ + 1);
}

void ChatDevice::Run(std::vector<Row> rows, const std::function<int(const Row& next)>& host) {
  const std::size_t first = RowsReached();
  {
    // Rows are numbered from this table's first; earlier tables' findings were reported.
    std::lock_guard hold(mutex_);
    base_ = first;
    failures_.clear();
  }
  const std::size_t end = first + rows.size();
  // Passes a copy, because the loop below still reads the rows. Unasked rows at the head are
  // spoken here, before the first host call, so `reached` may already lie past `first`.
  Expect(rows);
  std::size_t reached = RowsReached();
  while (reached < end) {
    const std::size_t before = reached;
    const int result = host(rows[before - first]);
    reached = RowsReached();
    if (reached == before) {
      ADD_FAILURE() << RowName(before) << ": the host call returned " << result
                    << " without reaching it";
      break;
    }
    // One host call may pass several rows, and only the last one's result is compared. A first
    // call that ends with three rows reached is checked against rows[2].
    const Row& last = rows[reached - 1 - first];
    if (last.result.has_value()) {
      EXPECT_EQ(result, *last.result) << "the host call that ended at " << RowName(reached - 1);
    } else {
      ADD_FAILURE() << "the host call returned " << result << " at " << RowName(reached - 1)
                    << ", where the table expects the conversation to go on";
    }
  }
  EXPECT_TRUE(Finished());
}

void ChatDevice::SetResponder(Responder responder) {
  std::lock_guard hold(mutex_);
  responder_ = std::move(responder);
}

void ChatDevice::Say(const Answer& answer) {
  Speak(answer);
}

bool ChatDevice::WaitDrained() {
  return device_.WaitDrained(std::chrono::seconds(10));
}

std::vector<Bytes> ChatDevice::Requests() const {
  std::lock_guard hold(mutex_);
  return requests_;
}

std::vector<Bytes> ChatDevice::RequestsWithCode(std::uint16_t code) const {
  std::vector<Bytes> found;
  // Requests() returns a copy, so moving out of it leaves the kept requests whole.
  for (Bytes& request : Requests()) {
    if (CodeOf(request) == code) {
      found.push_back(std::move(request));
    }
  }
  return found;
}

void ChatDevice::KeepRequests(bool keep) {
  std::lock_guard hold(mutex_);
  keepRequests_ = keep;
}

std::size_t ChatDevice::RowsReached() const {
  std::lock_guard hold(mutex_);
  return next_;
}

::testing::AssertionResult ChatDevice::Finished() const {
  std::lock_guard hold(mutex_);
  if (failures_.empty() && next_ == rows_.size()) {
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  for (const std::string& f : failures_) {
    failure << f << "\n";
  }
  if (next_ < rows_.size()) {
    const Row& row = rows_[next_];
    failure << RowName(next_) << " of " << rows_.size() - base_ << " was never reached; it expects "
            << (row.request.empty() ? std::string("nothing") : Hex(row.request));
  }
  return failure;
}

void ChatDevice::OnWrite(std::span<const std::uint8_t> report) {
  // Byte 0 is the report ID; the device sees the marker and the fragment.
  if (report.size() < 2) {
    return;
  }
  const std::span<const std::uint8_t> payload =
      report.subspan(1, std::min<std::size_t>(64, report.size() - 1));
  Responder responder;
  Bytes request;
  {
    std::lock_guard hold(mutex_);
    // The waiting row decides how reports are joined: whole for a raw row, by marker otherwise,
    // also when no row is left.
    const bool raw = next_ < rows_.size() && rows_[next_].raw;
    std::size_t complete = 0;
    if (raw) {
      // Whole reports: collect as many as the row names.
      if (joined_ + 64 > joining_.size()) {
        failures_.push_back(RowName(next_) + ": the host wrote more reports than any frame takes");
        joined_ = 0;
        return;
      }
      // A short write is filled with zeros to 64 bytes, so joined_ grows by whole reports: a raw
      // row of 128 bytes is complete at the second one.
      std::array<std::uint8_t, 64> padded{};
      std::copy(payload.begin(), payload.end(), padded.begin());
      std::copy(padded.begin(), padded.end(),
                joining_.begin() + static_cast<std::ptrdiff_t>(joined_));
      joined_ += padded.size();
      if (joined_ >= rows_[next_].request.size()) {
        complete = joined_;
      }
    } else {
      const std::uint8_t marker = payload[0];
      const std::span<const std::uint8_t> fragment = payload.subspan(1);
      if (marker == 0x80) {
        // A start marker drops whatever an unfinished frame had joined.
        joined_ = 0;
        inFrame_ = true;
      } else if ((marker != 0x81 && marker != 0x82) || !inFrame_) {
        failures_.push_back("the host wrote a report out of place: " + Hex(payload));
        return;
      }
      if (joined_ + fragment.size() > joining_.size()) {
        failures_.push_back("the host sent a request longer than any frame");
        inFrame_ = false;
        joined_ = 0;
        return;
      }
      std::copy(fragment.begin(), fragment.end(),
                joining_.begin() + static_cast<std::ptrdiff_t>(joined_));
      joined_ += fragment.size();
      // The payload length sits at byte 6 of the frame. With length 100 the total is 108: full
      // reports marked 0x80 and 0x82 join 63 + 63 = 126 bytes, and the min below cuts the 18 bytes
      // of fill. If the end marker comes too early, the short request is passed on as it is and
      // fails the row's comparison.
      const std::size_t total = 8 + LoadLe16(joining_, 6);
      if (marker == 0x80 && total <= kFragment) {
        complete = total;
      } else if (marker == 0x82) {
        complete = std::min(joined_, total);
      }
    }
    if (complete == 0) {
      return;
    }
    const std::span<const std::uint8_t> joined(joining_.data(), complete);
    // Only the counters are reset; `joined` still views the bytes, which stay in the buffer while
    // the lock is held.
    joined_ = 0;
    inFrame_ = false;
    if (keepRequests_ && !raw) {
      requests_.emplace_back(joined.begin(), joined.end());
    }
    if (next_ < rows_.size()) {
      CheckRequestLocked(joined);
      return;
    }
    if (!responder_) {
      failures_.push_back("the host sent " + Hex(joined) + " after the last row");
      return;
    }
    // The responder and the request are copied out so that the call below runs without the mutex.
    // A responder may therefore use methods that lock it, such as Requests() or SetResponder().
    responder = responder_;
    request.assign(joined.begin(), joined.end());
  }
  Speak(responder(request));
}

void ChatDevice::CheckRequestLocked(std::span<const std::uint8_t> request) {
  const Row& row = rows_[next_];
  if (!std::equal(request.begin(), request.end(), row.request.begin(), row.request.end())) {
    failures_.push_back(RowName(next_) + ": expected request " + Hex(row.request) +
                        "\n       the host sent " + Hex(request));
  }
  // Moves on after a mismatch too, so one wrong request gives one finding and later requests still
  // meet their own rows.
  ++next_;
  // The mutex is held here, so a row's waitUntil must not call a method that locks it, such as
  // RowsReached(), nor wait for a thread that does.
  Speak(row.answer);
  SpeakUnaskedLocked();
}

void ChatDevice::SpeakUnaskedLocked() {
  while (next_ < rows_.size() && rows_[next_].request.empty()) {
    Speak(rows_[next_++].answer);
  }
}

// The reports go out before the unplug, because the interface still hands over queued reports
// after it is gone.
void ChatDevice::Speak(const Answer& answer) {
  std::array<std::uint8_t, 65> report{};  // report ID 0, then the report
  for (const Report& r : answer.reports) {
    std::copy(r.begin(), r.end(), report.begin() + 1);
    device_.PushInputReport(report);
  }
  if (answer.unplug) {
    device_.Unplug();
  }
  if (answer.untilRead) {
    WaitDrained();
  }
  if (answer.waitUntil) {
    // There is no time limit: a condition that never comes true blocks the host's write for good.
    while (!answer.waitUntil()) {
      std::this_thread::yield();
    }
  }
}

}  // namespace tbr::test
