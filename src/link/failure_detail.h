#pragma once

#include <cstdint>

#include "hid/hid_io_error.h"

namespace tbr {

// Why the last request over a link failed. The link fills the transport's part (a
// write error, a time-out, a lost device, a failing status); a command handler that
// checks the answer adds which check failed.
enum class RequestFailureKind : std::uint8_t {
  kNone,
  kWriteError,    // a request report could not be written: `io`
  kNoAnswer,      // no answer within `timeoutMs`
  kLinkStopped,   // the receive thread ended (the device went away): `io` is its read's
  kDeviceStatus,  // the answer carries a failing status byte: `status`, `statusDetail`
  kBadAnswer,     // the answer failed `check`
};

// The check an answer failed.
enum class AnswerCheck : std::uint8_t {
  kNone,
  kHeader,  // too short for a frame header
  kKind,    // the frame kind is not the expected one (`actual`: the kind byte)
  kCode,    // it answers another command code (`expected`, `actual`)
  kLength,  // its payload length is not the expected one (`expected`, `actual`)
  kNotice,  // a Notice that does not confirm (`actual`: its result byte)
};

struct RequestFailure {
  RequestFailureKind kind = RequestFailureKind::kNone;
  std::uint16_t command = 0;  // the request's command code (0: unknown)
  HidIoError io;
  std::uint32_t timeoutMs = 0;  // the time actually waited for the answer
  int status = -1;              // the answer's status bytes, -1 without an answer
  int statusDetail = -1;
  AnswerCheck check = AnswerCheck::kNone;
  std::uint32_t expected = 0;
  std::uint32_t actual = 0;

  bool IsSet() const { return kind != RequestFailureKind::kNone; }
};

// Where a firmware transfer stood when it ended: filled by the transfer on its link.
enum class TransferPhase : std::uint8_t {
  kNone,
  kStart,            // the start request
  kBlock,            // a block: `block`, `offset`
  kLastBlockResult,  // every block taken, but the device's result for the last is not 0
  kClose,            // the closing request
  kStep,             // a step after the blocks (`block`: the step's number)
};

struct TransferDetail {
  int imageKind = -1;  // ComponentKind 0 to 5; -1 before an image was read
  std::uint32_t imageSize = 0;
  TransferPhase phase = TransferPhase::kNone;
  int block = -1;            // 0-based block number (or step number)
  std::uint32_t offset = 0;  // the block's offset in the image
  int tries = 0;             // tries made of the failing request
  int lastBlockResult = -1;  // the device's result byte for the last block, -1 before
};

}  // namespace tbr
