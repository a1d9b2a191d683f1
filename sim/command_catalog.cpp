/*
 * A constant table of command codes, each with the payload lengths its requests and answers carry,
 * and one search over it. Small helpers build the rows so that -1 stands for a request the code
 * does not take, while 0 means it is taken without payload. The table lives for the whole run, so
 * the pointer a search returns stays valid and has no owner.
 */
#include "sim/command_catalog.h"

#include <algorithm>
#include <array>

namespace tbr::sim {

namespace {

// Both lengths are at most 0 because the data is in `param`, which is also why `selector` stays
// false. Value(0x0202, false, true) gives setLength -1 and getRequestLength 0, so the code can
// only be read.
constexpr CommandEntry Value(std::uint16_t code, bool set, bool get) {
  return {code, CommandShape::kHeaderValue, false, set ? 0 : -1, get ? 0 : -1, 0, 0};
}
constexpr CommandEntry Action(std::uint16_t code) {
  return {code, CommandShape::kAction, false, 0, -1, 0, 0};
}
// Fixed-length payloads; `selected` says whether `param` selects the register.
constexpr CommandEntry Data(std::uint16_t code, bool selected, int setLength, int getRequestLength,
                            int replyLength) {
  // The SetAck length is fixed at 0 here, so SlowAction, which needs 1, fills its row itself.
  return {code, CommandShape::kPayload, selected, setLength, getRequestLength, replyLength, 0};
}
// The reply length is 1 even where Get is not taken, as for 0x000C; test getRequestLength for -1
// before relying on replyLength.
constexpr CommandEntry IndexedByte(std::uint16_t code, bool set, bool get) {
  return Data(code, true, set ? 1 : -1, get ? 0 : -1, 1);
}
constexpr CommandEntry IndexedWord(std::uint16_t code, bool set, bool get) {
  return Data(code, true, set ? 2 : -1, get ? 0 : -1, 2);
}
// Unlike Action, this uses `param` as a selector and acknowledges with one payload byte.
constexpr CommandEntry SlowAction(std::uint16_t code) {
  return {code, CommandShape::kPayload, true, 0, -1, 0, 1};
}
// Every other shape gives exact lengths, so a length check has to look at `shape` before it
// compares for equality.
constexpr CommandEntry Block(std::uint16_t code) {
  return {code, CommandShape::kBlockMemory, true, 6, 6, 0, 0};  // lengths are minimums
}

// Keep one row per code: the search stops at the first match, so a second row would never be
// found. The order has no meaning, and the array size follows from the rows. As an example,
// Data(0x0106, true, 18, 1, 18) takes a Get with 1 byte naming the record and answers with 18
// bytes, while a Set brings all 18.
constexpr auto kCatalog = std::to_array<CommandEntry>({
    // Values in the header.
    Value(0x0001, true, true),
    Value(0x0002, true, true),
    Value(0x0003, true, false),
    Value(0x0004, true, false),
    Value(0x000A, true, true),
    Value(0x000D, true, true),
    Value(0x0010, true, true),
    Value(0x0011, true, true),
    Value(0x0012, true, true),
    Value(0x0014, true, true),
    Value(0x0015, true, true),
    Value(0x0016, true, true),
    Value(0x001A, true, true),
    Value(0x0101, true, true),
    Value(0x010A, true, true),
    Value(0x010B, true, true),
    Value(0x010D, true, true),
    Value(0x010E, true, true),
    Value(0x010F, true, true),
    Value(0x0110, true, true),
    Value(0x0111, true, true),
    Value(0x0112, true, true),
    Value(0x0114, true, true),
    Value(0x0115, true, true),
    Value(0x0116, true, true),
    Value(0x0117, true, true),
    Value(0x0202, false, true),
    Value(0x0400, true, false),
    Value(0x0701, true, false),
    Value(0x0B06, true, true),
    Value(0x0B07, false, true),
    // Actions.
    Action(0x0019),
    Action(0x0100),
    Action(0x0302),
    Action(0x0A00),
    // Single bytes without a selector.
    Data(0x0008, false, -1, 0, 1),
    Data(0x000F, false, 1, 0, 1),
    Data(0x0401, false, -1, 0, 1),
    Data(0x080A, false, 1, 0, 1),
    // Bytes and words under a selector.
    IndexedByte(0x0009, false, true),
    IndexedByte(0x000C, true, false),
    IndexedByte(0x000E, true, false),
    IndexedByte(0x0013, true, true),
    IndexedByte(0x0104, true, true),
    IndexedByte(0x0107, true, true),
    IndexedByte(0x0108, true, true),
    IndexedByte(0x0109, true, true),
    IndexedByte(0x0118, true, true),
    IndexedByte(0x011A, true, true),
    IndexedByte(0x0203, false, true),
    IndexedByte(0x0303, true, true),
    IndexedByte(0x0D00, true, true),
    IndexedByte(0x0E00, true, true),
    IndexedByte(0x0E01, true, true),
    IndexedWord(0x0017, true, true),
    IndexedWord(0x0102, true, true),
    IndexedWord(0x0103, true, true),
    IndexedWord(0x0105, true, true),
    IndexedWord(0x0200, false, true),
    IndexedWord(0x0201, false, true),
    IndexedWord(0x0206, false, true),
    IndexedWord(0x0808, true, true),
    IndexedWord(0x0809, true, true),
    IndexedWord(0x0A04, true, true),
    // Records. A Get's request payload names the record (it is echoed at the reply's
    // start); a Set's payload is the whole record.
    Data(0x0000, true, -1, 3, 3),
    Data(0x0005, false, -1, 0, 76),
    Data(0x0007, false, -1, 0, 8),
    Data(0x000B, true, 2, 1, 2),
    Data(0x0018, false, 4, 0, 4),
    Data(0x001B, true, 181, 0, 181),
    Data(0x001C, false, 20, 0, 20),
    Data(0x0106, true, 18, 1, 18),
    Data(0x010C, false, 2, 0, 2),
    Data(0x0113, true, 18, 1, 18),
    Data(0x0119, true, 181, 0, 181),
    Data(0x0204, true, -1, 0, 1024),
    Data(0x0205, true, -1, 0, 1024),
    Data(0x0207, false, -1, 0, 5),
    Data(0x0300, false, -1, 0, 4),
    Data(0x0301, false, -1, 4, 180),
    Data(0x0402, false, -1, 0, 59),
    Data(0x0700, false, -1, 0, 160),
    Data(0x0801, true, 2, 1, 2),
    Data(0x0803, true, 2, 1, 2),
    Data(0x0804, true, 4, -1, 0),
    Data(0x0805, true, 4, -1, 0),
    Data(0x0807, false, 16, -1, 0),
    Data(0x0A01, true, 16, 0, 16),
    Data(0x0A02, false, 4, 0, 4),
    Data(0x0A03, true, 3, 1, 3),
    Data(0x0A05, false, -1, 0, 16),
    Data(0x0B00, false, 2, -1, 0),
    Data(0x0B01, true, 3, -1, 0),
    Data(0x0B02, true, 6, -1, 0),
    Data(0x0B03, true, 3, 1, 3),
    SlowAction(0x0B04),
    SlowAction(0x0B05),
    // Version texts and device memory.
    CommandEntry{kCodeVersionText, CommandShape::kVersionText, true, -1, 0, 16, 0},
    Block(0x0800),
    Block(0x0802),
});

}  // namespace

// Transfer codes such as 0x0900 and 0x0D08 have no row, so they give nullptr too and a caller must
// handle them apart from this lookup.
const CommandEntry* FindCommand(std::uint16_t code) {
  const auto it = std::find_if(kCatalog.begin(), kCatalog.end(),
                               [code](const CommandEntry& s) { return s.code == code; });
  return it == kCatalog.end() ? nullptr : &*it;
}

}  // namespace tbr::sim
