#pragma once

namespace tbr {

// The ResultCodes the command set raises itself; the link's codes pass through unchanged.
inline constexpr int kCommandOk = 0;
inline constexpr int kCommandUnsupported = -5;    // no such command (number 0x80)
inline constexpr int kCommandBadArguments = -10;  // no block, or arguments that make no frame
inline constexpr int kCommandMismatch = -12;      // the response does not answer the request

}  // namespace tbr
