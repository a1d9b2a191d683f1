#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "commands/command_args_views.h"
#include "commands/command_row.h"

namespace tbr {

// Pure frame work of the common procedure: no device, no link. The handlers run these on
// the link's request and response buffers.

// A built request: `result` 0 and the frame's `length` in bytes, or a negative ResultCode
// and nothing worth sending.
struct BuiltRequest {
  int result = 0;
  std::size_t length = 0;
};

// Writes the whole request frame of `row` (kCommon, kStreamSwitch, kBlockWrite and
// kBlockRead rows) from the block `a` to the start of `out`. Returns -10 without writing
// anything when the block's arguments make no valid frame: a block transfer `count`
// above 65,529, or a missing caller buffer that the command needs.
BuiltRequest BuildRequestFrame(const CommandRow& row, const CommandArgs& a,
                               std::span<std::uint8_t> out);

// Checks that `response` (a whole frame, header first) answers the request of `row`:
// `length`, `kind` and `code`. On success copies the row's results into `a` and the
// caller's buffer and returns 0; otherwise returns -12 and touches nothing.
int ApplyResponseFrame(const CommandRow& row, std::span<const std::uint8_t> response,
                       CommandArgs& a);

// Raw request (0xA4): checks the raw view and copies the caller's frame to `out`.
// Returns -10 and copies nothing when the frame is missing, `frameSize` is above 65,543,
// or the frame is shorter than its header or than 8 + its own `length` field.
BuiltRequest BuildRawRequest(const CommandArgs& a, std::span<std::uint8_t> out);

// Raw request: copies the response frame, header included, into the caller's frame buffer,
// cut to `frameSize`.
void DeliverRawResponse(const CommandArgs& a, std::span<const std::uint8_t> response);

// The largest block transfer: `count` + 6 must fit the 16-bit `length`.
inline constexpr std::uint32_t kMaxBlockCount = 0xFFFF - 6;
// The largest raw frame buffer that is sent.
inline constexpr std::uint32_t kMaxRawFrameSize = 8 + 0xFFFF;

}  // namespace tbr
