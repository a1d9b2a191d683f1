#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "common/wire_format.h"

namespace tbr {

// How a table entry is run.
enum class RowHandling : std::uint8_t {
  kCommon,         // the common procedure, with the row's fixed payload and results
  kStreamSwitch,   // 0x25: installs or removes the StreamCallback, then kCommon
  kBlockWrite,     // the common procedure with the block view as payload
  kBlockRead,      // the common procedure with the block view; reply into its buffer
  kUnsupported,    // 0x80: nothing is sent; -5
  kRawRequest,     // 0xA4: the caller's frame as it is
  kFirmwareImage,  // 0x88: firmware transfer
  kSiamImage,      // 0x9F: firmware transfer
};

// Where the request header's `param` comes from.
enum class ParamFrom : std::uint8_t { kZero, kA0 };

// a[first..last] of the block, sent in this order.
struct BlockBytes {
  std::uint8_t first = 0;
  std::uint8_t last = 0;
  constexpr std::size_t Count() const { return last - first + 1u; }
};

// Where one reply field goes.
enum class Into : std::uint8_t {
  kBlock,        // a[to..] := p[from..], `count` bytes
  kText,         // as kBlock, then a 0 byte at a[to + count]
  kBuffer,       // reply-buffer bytes to.. := p[from..]
  kHeaderParam,  // a[to] := the reply header's `param`
};

struct ResultCopy {
  Into into = Into::kBlock;
  std::uint16_t to = 0;
  std::uint16_t from = 0;
  std::uint16_t count = 0;
};

// a[toFirst..toLast] := p[from..]
constexpr ResultCopy Blk(int toFirst, int toLast, int from) {
  return {Into::kBlock, static_cast<std::uint16_t>(toFirst), static_cast<std::uint16_t>(from),
          static_cast<std::uint16_t>(toLast - toFirst + 1)};
}
// text: a[toFirst..toLast] := p[from..], a[toLast + 1] := 0
constexpr ResultCopy Text(int toFirst, int toLast, int from) {
  ResultCopy c = Blk(toFirst, toLast, from);
  c.into = Into::kText;
  return c;
}
// `buffer` bytes 0..(fromLast - fromFirst) := p[fromFirst..fromLast]
constexpr ResultCopy Buf(int fromFirst, int fromLast) {
  return {Into::kBuffer, 0, static_cast<std::uint16_t>(fromFirst),
          static_cast<std::uint16_t>(fromLast - fromFirst + 1)};
}
// a[to] := reply `param`
constexpr ResultCopy HeaderParam(int to) {
  return {Into::kHeaderParam, static_cast<std::uint16_t>(to), 0, 1};
}

struct Payload {
  std::array<BlockBytes, 2> parts{};
  std::uint8_t partCount = 0;

  constexpr Payload() = default;
  constexpr Payload(std::initializer_list<BlockBytes> list) {
    for (const BlockBytes& b : list) {
      parts[partCount++] = b;
    }
  }
  constexpr std::size_t Length() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < partCount; ++i) {
      n += parts[i].Count();
    }
    return n;
  }
};

struct Results {
  std::array<ResultCopy, 4> copies{};
  std::uint8_t count = 0;

  constexpr Results() = default;
  constexpr Results(std::initializer_list<ResultCopy> list) {
    for (const ResultCopy& c : list) {
      copies[count++] = c;
    }
  }
};

inline constexpr std::uint32_t kDefaultCommandTimeoutMs = 5000;

// One command of the device vocabulary: everything the common procedure needs.
struct CommandRow {
  std::uint8_t number = 0;
  FrameKind kind = FrameKind::kSet;
  CommandCode code = 0;
  ParamFrom param = ParamFrom::kZero;
  Payload payload;
  std::uint16_t replyLength = 0;  // the reply's `length` (block reads: `count` + 6)
  Results results;
  std::uint32_t timeoutMs = kDefaultCommandTimeoutMs;  // nominal; scaled by the timing table
  bool statusZero = false;                             // `status` 0 instead of a[184]
  RowHandling handling = RowHandling::kCommon;

  constexpr CommandRow Timeout(std::uint32_t ms) const {
    CommandRow r = *this;
    r.timeoutMs = ms;
    return r;
  }
  constexpr CommandRow SendsStatusZero() const {
    CommandRow r = *this;
    r.statusZero = true;
    return r;
  }
};

}  // namespace tbr
