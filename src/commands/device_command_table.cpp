#include "commands/device_command_table.h"

#include <array>
#include <utility>

#include "commands/command_handlers.h"
#include "commands/command_rows.h"

namespace tbr {

namespace {

// A handler is a plain function, so each number gets its own instance that knows its row.
template <std::size_t Number>
int RowHandler(DeviceLink& link, CommandArgs* args) {
  return RunCommandRow(*FindCommandRow(Number), link, args);
}

template <std::size_t... Numbers>
constexpr std::array<CommandEntry, sizeof...(Numbers)> MakeEntries(
    std::index_sequence<Numbers...>) {
  return {CommandEntry{static_cast<std::uint32_t>(Numbers), &RowHandler<Numbers>}...};
}

constexpr auto kEntries = MakeEntries(std::make_index_sequence<kCommandCount>{});

}  // namespace

CommandTable DeviceCommandTable() {
  return kEntries;
}

}  // namespace tbr
