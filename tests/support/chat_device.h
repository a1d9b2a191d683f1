#pragma once

// A device played from a chat table: each row names the request the host must send, what
// the device does then, and what the host's call must return. A test reads top to bottom
// like the conversation on the wire.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_hid_backend.h"
#include "frames.h"

namespace tbr::test {

// What the device does when its row is reached: send these reports in order, then leave
// if `unplug`. No reports and no unplug: it stays silent, and the host times out.
struct Answer {
  std::vector<Report> reports;
  bool unplug = false;
  // Before the host's write returns, wait until the host has read every report: both
  // are handled before the host even starts to wait for its answer.
  bool untilRead = false;
  // Before the host's write returns, wait until this holds (the host has seen what the
  // device did), so that the host's next step finds it whatever the scheduling.
  std::function<bool()> waitUntil = nullptr;
};

// An answer frame in response reports (0x83, 0x84..., 0x85).
Answer Reply(std::span<const std::uint8_t> frame);
// A Notice or notification: one 0x9x report; its first byte is the sub-code (4: Notice).
Answer Notice(std::span<const std::uint8_t> frame, std::uint8_t marker = 0x90);
// Reports exactly as given (markers and fill are the test's).
Answer Reports(std::vector<Report> reports);
Answer Silence();
Answer Unplug();
Answer UntilRead();
Answer WaitUntil(std::function<bool()> done);
// `first`, then `then`.
Answer operator+(Answer first, const Answer& then);

struct Row {
  // The frame the host must send, joined from its reports; with `raw`, the whole 64-byte
  // reports it must write, markers and zero fill included. Empty: the device speaks
  // unasked as soon as the row is reached.
  Bytes request;
  Answer answer;
  // The result of the host call that ends at this row; none for a row inside a call that
  // goes on (a transfer's blocks).
  std::optional<int> result;
  bool raw = false;
};

// A row whose request is given as whole reports.
Row RawRow(const std::vector<Report>& reports, Answer answer, std::optional<int> result);
// A row the device speaks unasked.
Row Unasked(Answer answer, std::optional<int> result = std::nullopt);

// The device side of a FakeHidInterface. Requests are compared with the table's rows in
// order; a mismatch is kept with its row number and both byte runs in hex, and fails
// Finished() and Run(). Requests beyond the table go to the responder if one is set.
// Once the table is built, a conversation allocates nothing (KeepRequests(false)).
class ChatDevice {
 public:
  using Responder = std::function<Answer(const Bytes& request)>;

  explicit ChatDevice(FakeHidInterface& device);
  ~ChatDevice();
  ChatDevice(const ChatDevice&) = delete;
  ChatDevice& operator=(const ChatDevice&) = delete;

  // Appends rows; unasked rows at the head are spoken at once.
  void Expect(std::vector<Row> rows);
  // Plays every row: calls `host` with the next row until all are reached. Each call must
  // reach at least one row, and return the result of the last row it reached.
  void Run(std::vector<Row> rows, const std::function<int(const Row& next)>& host);
  // A device model for conversations the table cannot foresee: answers each request that
  // no row waits for.
  void SetResponder(Responder responder);
  // The device speaks now, outside the table.
  void Say(const Answer& answer);
  // True once every input report was read and the host reads again, that is once the
  // host has handled them all. False only after a bound no passing test reaches.
  bool WaitDrained();

  // Request frames seen so far (kept unless switched off), oldest first.
  std::vector<Bytes> Requests() const;
  std::vector<Bytes> RequestsWithCode(std::uint16_t code) const;
  void KeepRequests(bool keep);
  std::size_t RowsReached() const;
  // Every row reached and every request as the table said.
  ::testing::AssertionResult Finished() const;

  FakeHidInterface& Interface() { return device_; }

 private:
  void OnWrite(std::span<const std::uint8_t> report);
  // Sends the answers of the unasked rows at the head of the table.
  void SpeakUnaskedLocked();
  void CheckRequestLocked(std::span<const std::uint8_t> request);
  void Speak(const Answer& answer);
  std::string RowName(std::size_t index) const;

  FakeHidInterface& device_;
  mutable std::mutex mutex_;
  std::vector<Row> rows_;
  std::size_t next_ = 0;
  std::size_t base_ = 0;  // the first row of the table that Run plays
  std::vector<std::string> failures_;
  Responder responder_;
  bool keepRequests_ = true;
  std::vector<Bytes> requests_;
  // The request being joined from its reports.
  Bytes joining_;
  std::size_t joined_ = 0;
  bool inFrame_ = false;
};

}  // namespace tbr::test
