/*
 * Holds the constant table of device commands and finds a row by its command number. Small
 * constexpr builders fill the rows: Rec takes the columns, the family helpers name recurring
 * shapes on top of it, and Handled and Own select another handling. Lookup indexes the table
 * directly, so a row's place must equal its number, which is checked at compile time. The rows are
 * pure data: the frame code reads their payload and result lists to move bytes between the
 * argument block and the wire.
 */
#include "commands/command_rows.h"

#include <array>

namespace tbr {

namespace {

constexpr FrameKind Set = FrameKind::kSet;
constexpr FrameKind Get = FrameKind::kGet;
constexpr ParamFrom A0 = ParamFrom::kA0;
constexpr ParamFrom Zero = ParamFrom::kZero;

// A record: every column given, as the device vocabulary lists it.
constexpr CommandRow Rec(int number, FrameKind kind, CommandCode code, ParamFrom param,
                         Payload payload, int reply, Results results,
                         std::uint32_t timeoutMs = kDefaultCommandTimeoutMs) {
  // Columns without a parameter keep their defaults, `status` from a[184] and common handling;
  // SendsStatusZero and Handled change them afterwards.
  CommandRow r;
  r.number = static_cast<std::uint8_t>(number);
  r.kind = kind;
  r.code = code;
  r.param = param;
  // A payload has room for two parts and the results for four copies. Row 0x0A uses all four; a
  // longer list would index past the array and so fail to compile in this constant table.
  r.payload = payload;
  // Must reach the last byte that the results copy from, because ApplyResponseFrame tests the
  // frame against this number and not against the copies.
  r.replyLength = static_cast<std::uint16_t>(reply);
  // Copies may leave gaps in the block: row 0x3B spreads its 18-byte reply as bytes 0..1 to
  // a[1..2] and bytes 2..17 to a[4..19], and a[3] keeps its old value.
  r.results = results;
  r.timeoutMs = timeoutMs;
  return r;
}

// The families of commands that carry at most one value.
constexpr CommandRow ParamSet(int n, CommandCode c) {
  // The value travels in the header's `param`, so the payload is empty, and the acknowledgement
  // must have `length` 0 to be accepted.
  return Rec(n, Set, c, A0, {}, 0, {});
}
// The answer arrives in the reply header's `param` with no payload at all. It lands in a[0] unless
// `into` says otherwise; row 0x9B passes 1 and gets it in a[1].
constexpr CommandRow ParamGet(int n, CommandCode c, int into = 0) {
  return Rec(n, Get, c, Zero, {}, 0, {HeaderParam(into)});
}
// Takes nothing from a[0]: `param` is 0 and the payload is empty.
constexpr CommandRow Action(int n, CommandCode c) {
  return Rec(n, Set, c, Zero, {}, 0, {});
}
// Unlike ParamSet, this sends a[0] as a payload byte and leaves `param` at 0. The list {{0, 0}}
// means one part, a[0..0], of one byte, whereas {} would be no payload.
constexpr CommandRow ByteSet(int n, CommandCode c) {
  return Rec(n, Set, c, Zero, {{0, 0}}, 0, {});
}
// The counterpart of ByteSet: one reply byte, written to a[0].
constexpr CommandRow ByteGet(int n, CommandCode c) {
  return Rec(n, Get, c, Zero, {}, 1, {Blk(0, 0, 0)});
}
// a[0] goes out as `param` and picks the entry; the new value is the single payload byte a[1].
constexpr CommandRow IndexedByteSet(int n, CommandCode c) {
  return Rec(n, Set, c, A0, {{1, 1}}, 0, {});
}
// The value comes back in a[1], so the index in a[0] survives the call and the block can be used
// again for the next entry.
constexpr CommandRow IndexedByteGet(int n, CommandCode c) {
  return Rec(n, Get, c, A0, {}, 1, {Blk(1, 1, 0)});
}
// The word sits in a[2..3], leaving a[1] unused. Its two bytes are copied in order, so they must
// already be little-endian in the block.
constexpr CommandRow IndexedWordSet(int n, CommandCode c) {
  return Rec(n, Set, c, A0, {{2, 3}}, 0, {});
}
// Both reply bytes go to a[2..3] in wire order, and the index in a[0] is kept.
constexpr CommandRow IndexedWordGet(int n, CommandCode c) {
  return Rec(n, Get, c, A0, {}, 2, {Blk(2, 3, 0)});
}

// Works on its own copy of the row and changes the handling alone, so it can wrap the result of
// another builder.
constexpr CommandRow Handled(CommandRow r, RowHandling h) {
  r.handling = h;
  return r;
}
// 0x25: a ParamSet that first installs or removes the StreamCallback.
constexpr CommandRow StreamSwitch(int n, CommandCode c) {
  // Because it is built on ParamSet, the a[0] that decides about the callback is the same value
  // the device receives.
  return Handled(ParamSet(n, c), RowHandling::kStreamSwitch);
}
// Block view: param a[0]; the payload and the reply length follow from `count`.
constexpr CommandRow BlockWrite(int n, CommandCode c) {
  // The empty payload only fills the column, as BuildRequestFrame uses 6 + `count` instead. The
  // reply length of 0 does apply: a write must be answered without data. The time-out is a nominal
  // two minutes.
  return Handled(Rec(n, Set, c, A0, {}, 0, {}, 120000), RowHandling::kBlockWrite);
}
constexpr CommandRow BlockRead(int n, CommandCode c) {
  // Here the reply length of 0 is not used, since ExpectedReplyLength works it out as `count` + 6.
  // The nominal time-out is 30 seconds, a quarter of that for a write.
  return Handled(Rec(n, Get, c, A0, {}, 0, {}, 30000), RowHandling::kBlockRead);
}
// For rows that do not go through the common procedure. RunCommandRow does not hand the row on to
// their handlers, so kind, code, payload and time-out can keep their defaults; a time-out set here
// would have no effect.
constexpr CommandRow Own(int n, RowHandling h) {
  CommandRow r;
  r.number = static_cast<std::uint8_t>(n);
  r.handling = h;
  return r;
}

// clang-format off
constexpr std::array<CommandRow, kCommandCount> kRows = {
    Rec(0x00, Get, 0x0000, A0, {{1, 3}}, 3, {Blk(4, 5, 0), Blk(6, 6, 2)}),
    ParamSet(0x01, 0x0001),  // mode switch: a[0] 0 = into update mode, 1 = back
    ParamGet(0x02, 0x0001),
    ParamSet(0x03, 0x0002),
    ParamGet(0x04, 0x0002),
    Rec(0x05, Set, 0x0018, Zero, {{0, 3}}, 0, {}),
    Rec(0x06, Get, 0x0018, Zero, {}, 4, {Blk(0, 3, 0)}),
    ParamSet(0x07, 0x0003),
    Action(0x08, 0x0019),
    ParamSet(0x09, 0x0004).Timeout(60000),
    Rec(0x0A, Get, 0x0005, Zero, {}, 76,
        {Text(0, 39, 0), Text(41, 44, 40), Text(46, 61, 44), Text(63, 78, 60)}),
    Rec(0x0B, Get, 0x0006, A0, {}, 16, {Text(4, 19, 0)}),  // component version text
    Rec(0x0C, Get, 0x0007, Zero, {}, 8, {Blk(0, 7, 0)}),
    ByteGet(0x0D, 0x0008),
    IndexedByteGet(0x0E, 0x0009),
    ParamSet(0x0F, 0x000A),
    ParamGet(0x10, 0x000A),
    Rec(0x11, Set, 0x000B, A0, {{1, 2}}, 0, {}),
    Rec(0x12, Get, 0x000B, A0, {{1, 1}}, 2, {Blk(1, 2, 0)}),
    IndexedByteSet(0x13, 0x000C),
    ParamSet(0x14, 0x000D),
    ParamGet(0x15, 0x000D),
    IndexedByteSet(0x16, 0x000E),
    ByteSet(0x17, 0x000F),
    ByteGet(0x18, 0x000F),
    ParamSet(0x19, 0x0010),
    ParamGet(0x1A, 0x0010),
    ParamSet(0x1B, 0x0011),
    ParamGet(0x1C, 0x0011),
    ParamSet(0x1D, 0x0012),
    ParamGet(0x1E, 0x0012),
    IndexedByteSet(0x1F, 0x0013),
    IndexedByteGet(0x20, 0x0013),
    ParamSet(0x21, 0x0014),
    ParamGet(0x22, 0x0014),
    ParamSet(0x23, 0x0015),
    ParamGet(0x24, 0x0015),
    StreamSwitch(0x25, 0x0016),
    ParamGet(0x26, 0x0016),
    IndexedWordSet(0x27, 0x0017),
    IndexedWordGet(0x28, 0x0017),
    ParamSet(0x29, 0x001A),
    ParamGet(0x2A, 0x001A),
    Rec(0x2B, Set, 0x001B, A0, {{1, 181}}, 0, {}),
    Rec(0x2C, Get, 0x001B, A0, {}, 181, {Blk(1, 181, 0)}),
    Rec(0x2D, Set, 0x001C, Zero, {{0, 19}}, 0, {}),
    Rec(0x2E, Get, 0x001C, Zero, {}, 20, {Text(0, 19, 0)}),
    Action(0x2F, 0x0100),
    ParamSet(0x30, 0x0101),
    ParamGet(0x31, 0x0101),
    IndexedWordSet(0x32, 0x0102),
    IndexedWordGet(0x33, 0x0102),
    IndexedWordSet(0x34, 0x0103),
    IndexedWordGet(0x35, 0x0103),
    IndexedByteSet(0x36, 0x0104),
    IndexedByteGet(0x37, 0x0104),
    IndexedWordSet(0x38, 0x0105),
    IndexedWordGet(0x39, 0x0105),
    Rec(0x3A, Set, 0x0106, A0, {{1, 2}, {4, 19}}, 0, {}),
    Rec(0x3B, Get, 0x0106, A0, {{1, 1}}, 18, {Blk(1, 2, 0), Blk(4, 19, 2)}),
    IndexedByteSet(0x3C, 0x0107),
    IndexedByteGet(0x3D, 0x0107),
    IndexedByteSet(0x3E, 0x0108),
    IndexedByteGet(0x3F, 0x0108),
    IndexedByteSet(0x40, 0x0109),
    IndexedByteGet(0x41, 0x0109),
    ParamSet(0x42, 0x010A),
    ParamGet(0x43, 0x010A),
    Rec(0x44, Set, 0x0113, A0, {{1, 2}, {4, 19}}, 0, {}),
    Rec(0x45, Get, 0x0113, A0, {{1, 1}}, 18, {Blk(1, 2, 0), Blk(4, 19, 2)}),
    ParamSet(0x46, 0x010B),
    ParamGet(0x47, 0x010B),
    Rec(0x48, Set, 0x010C, Zero, {{0, 1}}, 0, {}),
    Rec(0x49, Get, 0x010C, Zero, {}, 2, {Blk(0, 1, 0)}),
    ParamSet(0x4A, 0x010D),
    ParamGet(0x4B, 0x010D),
    ParamSet(0x4C, 0x010E),
    ParamGet(0x4D, 0x010E),
    ParamSet(0x4E, 0x010F),
    ParamGet(0x4F, 0x010F),
    ParamSet(0x50, 0x0110),
    ParamGet(0x51, 0x0110),
    ParamSet(0x52, 0x0111),
    ParamGet(0x53, 0x0111),
    ParamSet(0x54, 0x0112),
    ParamGet(0x55, 0x0112),
    ParamSet(0x56, 0x0114).SendsStatusZero(),
    ParamGet(0x57, 0x0114),
    ParamSet(0x58, 0x0115).SendsStatusZero(),
    ParamGet(0x59, 0x0115),
    ParamSet(0x5A, 0x0116).SendsStatusZero(),
    ParamGet(0x5B, 0x0116),
    ParamSet(0x5C, 0x0117).SendsStatusZero(),
    ParamGet(0x5D, 0x0117),
    IndexedByteSet(0x5E, 0x0118).SendsStatusZero(),
    IndexedByteGet(0x5F, 0x0118),
    Rec(0x60, Set, 0x0119, A0, {{1, 181}}, 0, {}),
    Rec(0x61, Get, 0x0119, A0, {}, 181, {Blk(1, 181, 0)}),
    IndexedByteSet(0x62, 0x011A),
    IndexedByteGet(0x63, 0x011A),
    IndexedWordGet(0x64, 0x0200),
    IndexedWordGet(0x65, 0x0201),
    ParamGet(0x66, 0x0202),
    IndexedByteGet(0x67, 0x0203),
    Rec(0x68, Get, 0x0204, A0, {}, 1024, {Buf(0, 1023)}),
    Rec(0x69, Get, 0x0205, A0, {}, 1024, {Buf(0, 1023)}),
    IndexedWordGet(0x6A, 0x0206),
    Rec(0x6B, Get, 0x0207, Zero, {}, 5, {Blk(0, 4, 0)}).SendsStatusZero(),
    Rec(0x6C, Get, 0x0300, Zero, {}, 4, {Blk(0, 3, 0)}),
    Rec(0x6D, Get, 0x0301, Zero, {{0, 3}}, 180, {Text(4, 179, 4)}),
    IndexedByteSet(0x6E, 0x0303),
    IndexedByteGet(0x6F, 0x0303),
    Action(0x70, 0x0302).Timeout(60000),
    ParamSet(0x71, 0x0400),
    ByteGet(0x72, 0x0401),
    Rec(0x73, Get, 0x0402, Zero, {}, 59, {HeaderParam(0), Blk(1, 1, 0), Buf(1, 58)}),
    Rec(0x74, Get, 0x0700, Zero, {}, 160, {Blk(0, 105, 0), Blk(108, 115, 106)}),
    ParamSet(0x75, 0x0701).Timeout(60000),
    BlockWrite(0x76, 0x0800),
    BlockRead(0x77, 0x0800),
    Rec(0x78, Set, 0x0801, A0, {{1, 2}}, 0, {}),
    Rec(0x79, Get, 0x0801, A0, {{1, 1}}, 2, {Blk(2, 2, 1)}),
    BlockWrite(0x7A, 0x0802),
    BlockRead(0x7B, 0x0802),
    Rec(0x7C, Set, 0x0803, A0, {{1, 2}}, 0, {}),
    Rec(0x7D, Get, 0x0803, A0, {{1, 1}}, 2, {Blk(2, 2, 1)}),
    Rec(0x7E, Set, 0x0804, A0, {{4, 7}}, 0, {}),
    Rec(0x7F, Set, 0x0805, A0, {{1, 2}, {4, 5}}, 0, {}),
    Own(0x80, RowHandling::kUnsupported),
    Rec(0x81, Set, 0x0807, Zero, {{0, 15}}, 0, {}),
    IndexedWordSet(0x82, 0x0808),
    IndexedWordGet(0x83, 0x0808),
    IndexedWordSet(0x84, 0x0809),
    IndexedWordGet(0x85, 0x0809),
    ByteSet(0x86, 0x080A),
    ByteGet(0x87, 0x080A),
    Own(0x88, RowHandling::kFirmwareImage),
    Action(0x89, 0x0A00),
    Rec(0x8A, Set, 0x0A01, A0, {{1, 16}}, 0, {}),
    Rec(0x8B, Get, 0x0A01, A0, {}, 16, {Text(1, 16, 0)}),
    Rec(0x8C, Set, 0x0A02, Zero, {{0, 3}}, 0, {}),
    Rec(0x8D, Get, 0x0A02, Zero, {}, 4, {Blk(0, 3, 0)}),
    Rec(0x8E, Set, 0x0A03, A0, {{1, 3}}, 0, {}),
    Rec(0x8F, Get, 0x0A03, A0, {{1, 1}}, 3, {Blk(2, 3, 1)}),
    IndexedWordSet(0x90, 0x0A04),
    IndexedWordGet(0x91, 0x0A04),
    Rec(0x92, Get, 0x0A05, Zero, {}, 16, {Blk(0, 9, 0), Blk(11, 16, 10)}),
    Rec(0x93, Set, 0x0B00, Zero, {{0, 1}}, 0, {}),
    Rec(0x94, Set, 0x0B01, A0, {{1, 3}}, 0, {}),
    Rec(0x95, Set, 0x0B02, A0, {{1, 2}, {4, 7}}, 0, {}),
    Rec(0x96, Set, 0x0B03, A0, {{1, 3}}, 0, {}),
    Rec(0x97, Get, 0x0B03, A0, {{1, 1}}, 3, {Blk(2, 3, 1)}),
    Rec(0x98, Set, 0x0B04, A0, {}, 1, {Blk(1, 1, 0)}, 20000),  // value in the SetAck
    Rec(0x99, Set, 0x0B05, A0, {}, 1, {Blk(1, 1, 0)}, 20000),  // value in the SetAck
    ParamSet(0x9A, 0x0B06),
    ParamGet(0x9B, 0x0B06, /*into a[*/ 1),
    ParamGet(0x9C, 0x0B07),
    IndexedByteSet(0x9D, 0x0D00),
    IndexedByteGet(0x9E, 0x0D00),
    Own(0x9F, RowHandling::kSiamImage),
    IndexedByteSet(0xA0, 0x0E00),
    IndexedByteGet(0xA1, 0x0E00),
    IndexedByteSet(0xA2, 0x0E01),
    IndexedByteGet(0xA3, 0x0E01),
    Own(0xA4, RowHandling::kRawRequest),
};
// clang-format on

constexpr bool RowsAreInNumberOrder() {
  // Catches a row that is left out, doubled or swapped. Without row 0x10, for example, row 0x11
  // would sit at index 16 and fail; a row missing at the end leaves a default one with number 0,
  // which fails as well.
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (kRows[i].number != i) {
      return false;
    }
  }
  return true;
}
// FindCommandRow relies on this, as it indexes the table without looking at the row's own number.
static_assert(RowsAreInNumberOrder(), "row i must be command number i");

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run and copies no
// rows.
std::span<const CommandRow> CommandRows() {
  return kRows;
}

const CommandRow* FindCommandRow(int number) {
  // Tested while the number is still signed: -1 cast to std::size_t would be a huge index. Callers
  // must expect null for a number outside the table.
  if (number < 0 || number > kLastCommandNumber) {
    return nullptr;
  }
  // Points into the constant table, so the caller must not free it and may keep it. A row is
  // returned for 0x80 too; its refusal comes only when it is run.
  return &kRows[static_cast<std::size_t>(number)];
}

}  // namespace tbr
