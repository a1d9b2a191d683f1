#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tbr::sim {

enum class FaultKind {
  kRejectStart,      // refuse the start request (0x0900 or 0x0D08)
  kRejectBlock,      // refuse block `block`
  kLastBlockResult,  // answer the last block with result `value` (the image is refused)
  kClosingTimeout,   // leave a closing request unanswered
  kDrop,             // process a request but send no answer
  kWrongKind,        // answer with the other answer kind
  kWrongCode,        // answer with code + 1
  kWrongLength,      // answer with one payload byte too many
  kStatus,           // answer with status `value`
  kLate,             // hold the answer until the next request has arrived
  kUnplug,           // vanish on a request (at a phase, a code or block `block`)
  kNoReturn,         // never come back after the switch into update mode
  kReturnNormal,     // come back from that switch in normal mode
  kBurst,            // send `count` notifications, stream messages or garbage reports
  kHoldReturn,       // after the switch into update mode, stay away until file `until` exists
  kKeepVersion,      // accept a closing request but keep the old version text
};

enum class BurstType { kNotification, kStream, kGarbage };

// One entry of a fault plan. A fault applies to the requests it matches (`code`, `param`,
// `block`; unset matches any), lets the first `skip` of them pass and then acts `times`
// times (0: every time).
struct Fault {
  FaultKind kind = FaultKind::kDrop;
  std::optional<std::uint16_t> code;
  std::optional<std::uint8_t> param;
  int block = -1;
  int skip = 0;
  int times = 1;
  std::uint8_t value = 0;
  BurstType burst = BurstType::kNotification;
  int count = 1;
  std::string until;  // kHoldReturn: the file whose creation releases the device
  std::string text;   // the entry as written, for the transcript
  int seen = 0;       // matching requests so far
};

// A declarative list of faults: entries separated by ';' or new lines, each a name and
// key=value pairs, '#' starting a comment. Numbers are decimal or 0x hexadecimal;
// times=all acts on every match. For example:
//   reject-start times=2; reject-block block=3 times=4; drop code=0x0006
//   unplug at=block block=5; status code=0x0006 value=0x12; burst type=garbage count=8
//   hold-return until=/tmp/release
class FaultPlan {
 public:
  // Parses `text` and adds its entries; on a malformed entry returns why and adds none.
  // Parse and Help exist in test-rig builds only (fault_plan_text.cpp).
  std::optional<std::string> Parse(std::string_view text);
  void Add(Fault fault) { faults_.push_back(std::move(fault)); }
  bool Empty() const { return faults_.empty(); }

  // Counts the request against every fault of `kind` that matches it and returns the
  // first of them that acts this time, or nullptr.
  const Fault* Take(FaultKind kind, std::uint16_t code, std::uint8_t param, int blockIndex);
  bool Has(FaultKind kind) const;

  // The grammar, for --help.
  static const char* Help();

 private:
  std::vector<Fault> faults_;
};

}  // namespace tbr::sim
