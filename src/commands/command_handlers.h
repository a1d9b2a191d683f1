#pragma once

#include "commands/command_row.h"
#include "link/command_args.h"
#include "link/device_link.h"

namespace tbr {

// Runs one command row on an open link: the common procedure (0x25's stream switch and
// the block transfers included), 0x80's refusal and the raw request. Rows of the
// firmware transfer are run by their own handlers (commands/firmware_transfer.h).
int RunCommandRow(const CommandRow& row, DeviceLink& link, CommandArgs* args);

// The common procedure: build the request from the block, send it with the row's
// time-out, check that the response answers it, copy the results. The block is touched
// only after every check has passed.
int RunCommonProcedure(const CommandRow& row, DeviceLink& link, CommandArgs* args);

// 0xA4: sends the caller's frame as it is and hands back the whole response frame.
int RunRawRequest(DeviceLink& link, CommandArgs* args);

// The time-out of a raw request (nominal; the link scales it by its timing table).
inline constexpr std::uint32_t kRawRequestTimeoutMs = 60000;

}  // namespace tbr
