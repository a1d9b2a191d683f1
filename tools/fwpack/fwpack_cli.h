#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>

namespace tbr::fwpack {

// Exit codes of the package tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInvalid = 1;  // the package or image does not validate
inline constexpr int kExitUsage = 2;    // bad command line, unreadable or unwritable file

// Runs the package tool on its arguments (argv[0] is the program name). `builtin` is the
// package built into this program, or nothing for the build-time copy of the tool that
// generates it.
int RunFwpack(int argc, const char* const* argv,
              std::optional<std::span<const std::uint8_t>> builtin, std::ostream& out,
              std::ostream& err);

}  // namespace tbr::fwpack
