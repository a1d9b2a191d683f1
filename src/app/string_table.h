#pragma once

#include <span>
#include <string_view>

namespace tbr {

struct StringTableEntry {
  int id;
  std::string_view text;  // UTF-8
};

// The compiled-in string table, sorted by id.
std::span<const StringTableEntry> StringTable();

}  // namespace tbr
