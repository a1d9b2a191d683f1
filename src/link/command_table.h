#pragma once

#include <cstdint>
#include <span>

#include "link/command_args.h"

namespace tbr {

class DeviceLink;

// One command: builds its request in the link's request buffer, exchanges it through
// DeviceLink::SendRequest and copies the checked results into `args`. `args` is null
// when no block was given (the handler then answers kResultBadArguments). Returns a
// ResultCode.
using CommandHandler = int (*)(DeviceLink& link, CommandArgs* args);

struct CommandEntry {
  std::uint32_t number;  // CommandNumber; never sent to the device
  CommandHandler handler;
};

// The numbered commands, in any order, each number at most once. The table is static
// data owned by the command set; the channel only keeps a view of it.
using CommandTable = std::span<const CommandEntry>;

}  // namespace tbr
