#pragma once

#include <cstdint>

namespace tbr::sim {

// How the device serves one command code.
enum class CommandShape {
  kHeaderValue,  // the value travels in the header's `param` (Set writes, Get reads)
  kAction,       // a Set without payload that only acknowledges
  kPayload,      // fixed-length payloads kept in the register store
  kVersionText,  // the 16-byte version text of the component the selector names
  kBlockMemory,  // block writes and reads against device memory
};

struct CommandEntry {
  std::uint16_t code = 0;
  CommandShape shape = CommandShape::kPayload;
  bool selector = false;      // `param` selects a register (otherwise it must be 0)
  int setLength = -1;         // payload length of a Set; -1: the code takes no Set
  int getRequestLength = -1;  // payload length of a Get; -1: the code takes no Get
  int replyLength = 0;        // payload length of the GetReply
  int setAckLength = 0;       // payload length of the SetAck (1 for the two slow actions)
};

// The command codes the device serves outside the firmware transfer; nullptr for any
// other code.
const CommandEntry* FindCommand(std::uint16_t code);

// Codes with special handling.
inline constexpr std::uint16_t kCodeModeSwitch = 0x0001;
inline constexpr std::uint16_t kCodeDeviceInfo = 0x0005;
inline constexpr std::uint16_t kCodeVersionText = 0x0006;
inline constexpr std::uint16_t kCodeStart = 0x0900;
inline constexpr std::uint16_t kCodeBlock = 0x0901;
inline constexpr std::uint16_t kCodeClose = 0x0903;
inline constexpr std::uint16_t kCodeSiamStart = 0x0D08;
inline constexpr std::uint16_t kCodeSiamBlock = 0x0D09;
inline constexpr std::uint16_t kCodeSiamStep = 0x0D0B;
// The code a step's Notice carries: its low byte 0 says the step is done.
inline constexpr std::uint16_t kCodeStepNotice = 0x0D00;

}  // namespace tbr::sim
