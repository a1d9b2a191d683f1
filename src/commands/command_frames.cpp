/*
 * Turns a command row and its argument block into a request frame, and a response frame back into
 * results in the block or a caller's buffer. ApplyResponseFrame needs the same row and block as
 * BuildRequestFrame, because it reads the block count and the destination pointer from the block
 * again. Raw requests take a parallel path: BuildRawRequest copies the caller's frame out, and
 * DeliverRawResponse later writes the answer over that frame. No state is kept here between calls.
 */
#include "commands/command_frames.h"

#include <algorithm>
#include <cstring>

#include "common/wire_format.h"
#include "link/result_code.h"

namespace tbr {

namespace {

constexpr std::size_t kBlockHeaderBytes = 6;  // address and count ahead of block data

// Derived from the row's copies, so a row with a Buf entry gets the null check without a flag of
// its own.
bool NeedsReplyBuffer(const CommandRow& row) {
  for (std::size_t i = 0; i < row.results.count; ++i) {
    if (row.results.copies[i].into == Into::kBuffer) {
      return true;
    }
  }
  return false;
}

std::uint16_t BlockCount(const CommandArgs& a) {
  return LoadLe16(a, BlockView::kCount);
}

// The `length` the reply to `row` must carry, taken from the block for block reads.
std::size_t ExpectedReplyLength(const CommandRow& row, const CommandArgs& a) {
  // A block read of 256 bytes expects 256 + 6 = 262, since six bytes precede the data in the reply
  // as well.
  if (row.handling == RowHandling::kBlockRead) {
    return BlockCount(a) + kBlockHeaderBytes;
  }
  return row.replyLength;
}

RequestHeader HeaderFor(const CommandRow& row, const CommandArgs& a, std::size_t payloadLength) {
  RequestHeader h;
  h.kind = row.kind;
  h.code = row.code;
  h.param = row.param == ParamFrom::kA0 ? a[args::kParam] : 0;
  h.status = row.statusZero ? 0 : a[args::kHeaderStatus];
  h.statusDetail = 0;
  // The cast loses nothing at the block limit: 65,529 + 6 is exactly 65,535.
  h.length = static_cast<std::uint16_t>(payloadLength);
  return h;
}

}  // namespace

BuiltRequest BuildRequestFrame(const CommandRow& row, const CommandArgs& a,
                               std::span<std::uint8_t> out) {
  std::size_t payloadLength = row.payload.Length();
  const std::uint8_t* blockData = nullptr;
  switch (row.handling) {
    case RowHandling::kCommon:
    case RowHandling::kStreamSwitch:
      // ApplyResponseFrame copies through this pointer without testing it, so a null one has to be
      // refused before sending.
      if (NeedsReplyBuffer(row) &&
          LoadPointer<std::uint8_t*>(a, ReplyBufferView::kBuffer) == nullptr) {
        return {kResultBadArguments, 0};
      }
      break;
    case RowHandling::kBlockWrite:
    case RowHandling::kBlockRead: {
      // A `count` above the limit would wrap the 16-bit `length`: refuse it before sending.
      const std::uint16_t count = BlockCount(a);
      blockData = LoadPointer<const std::uint8_t*>(a, BlockView::kBuffer);
      // A count of 0 may come with a null buffer, because neither direction then touches the
      // pointer.
      if (count > kMaxBlockCount || (count > 0 && blockData == nullptr)) {
        return {kResultBadArguments, 0};
      }
      // A read sends just the address and count, 6 bytes; a write of 100 bytes has a payload of
      // 106.
      payloadLength = kBlockHeaderBytes;
      if (row.handling == RowHandling::kBlockWrite) {
        payloadLength += count;
      }
      break;
    }
    default:
      return {kResultBadArguments, 0};
  }
  const std::size_t frameLength = kFrameHeaderSize + payloadLength;
  // Tested before the first write, so a refused request leaves `out` as it was.
  if (frameLength > out.size()) {
    return {kResultBadArguments, 0};
  }

  HeaderFor(row, a, payloadLength).WriteTo(out);
  std::uint8_t* payload = out.data() + kFrameHeaderSize;
  if (row.handling == RowHandling::kBlockWrite || row.handling == RowHandling::kBlockRead) {
    const auto blockHeader = out.subspan(kFrameHeaderSize, kBlockHeaderBytes);
    WriteLe32(blockHeader, 0, LoadLe32(a, BlockView::kAddress));
    WriteLe16(blockHeader, 4, BlockCount(a));
    if (row.handling == RowHandling::kBlockWrite && payloadLength > kBlockHeaderBytes) {
      std::memcpy(payload + kBlockHeaderBytes, blockData, payloadLength - kBlockHeaderBytes);
    }
  } else {
    // Parts are packed without the gaps they have in the block: {1, 2} and {4, 19} become payload
    // bytes 0..1 and 2..17, and a[3] is not sent.
    for (std::size_t i = 0; i < row.payload.partCount; ++i) {
      const BlockBytes part = row.payload.parts[i];
      std::memcpy(payload, a.data() + part.first, part.Count());
      payload += part.Count();
    }
  }
  return {kResultOk, frameLength};
}

int ApplyResponseFrame(const CommandRow& row, std::span<const std::uint8_t> response,
                       CommandArgs& a) {
  const std::optional<ResponseHeader> header = ResponseHeader::ReadFrom(response);
  if (!header) {
    return kResultWrongResponse;
  }
  const ResponseHeader& h = *header;
  const std::size_t expectedLength = ExpectedReplyLength(row, a);
  // Every test comes before the first copy, so a wrong response changes nothing. The size test is
  // separate from `length` because a header can announce more bytes than arrived.
  if (h.length != expectedLength || !h.Is(ReplyKindFor(row.kind)) || h.code != row.code ||
      kFrameHeaderSize + expectedLength > response.size()) {
    return kResultWrongResponse;
  }
  const std::uint8_t* p = response.data() + kFrameHeaderSize;

  if (row.handling == RowHandling::kBlockRead) {
    const std::uint16_t count = BlockCount(a);
    if (count > 0) {
      std::memcpy(LoadPointer<std::uint8_t*>(a, BlockView::kBuffer), p + kBlockHeaderBytes, count);
    }
    return kResultOk;
  }
  for (std::size_t i = 0; i < row.results.count; ++i) {
    const ResultCopy& c = row.results.copies[i];
    switch (c.into) {
      case Into::kBlock:
        std::memcpy(a.data() + c.to, p + c.from, c.count);
        break;
      case Into::kText:
        std::memcpy(a.data() + c.to, p + c.from, c.count);
        // The terminator lands just past the text: Text(4, 19, 0) copies 16 bytes and clears
        // a[20].
        a[c.to + c.count] = 0;
        break;
      case Into::kBuffer:
        // The pointer is loaded from a[4..11] only now, so an earlier copy of the same row must
        // not write there. Row 0x73 first fills a[0] and a[1], which keeps clear of it.
        std::memcpy(LoadPointer<std::uint8_t*>(a, ReplyBufferView::kBuffer) + c.to, p + c.from,
                    c.count);
        break;
      case Into::kHeaderParam:
        a[c.to] = h.param;
        break;
    }
  }
  return kResultOk;
}

BuiltRequest BuildRawRequest(const CommandArgs& a, std::span<std::uint8_t> out) {
  const auto* frame = LoadPointer<const std::uint8_t*>(a, RawView::kFrame);
  const std::uint32_t frameSize = LoadLe32(a, RawView::kFrameSize);
  if (frame == nullptr || frameSize > kMaxRawFrameSize || frameSize < kFrameHeaderSize ||
      frameSize > out.size()) {
    return {kResultBadArguments, 0};
  }
  // The frame must hold everything its own header announces; otherwise bytes beyond the
  // caller's buffer would be sent.
  const std::span<const std::uint8_t> caller(frame, frameSize);
  const std::optional<std::size_t> sendLength = AnnouncedFrameSize(caller);
  if (!sendLength || *sendLength > frameSize) {
    return {kResultBadArguments, 0};
  }
  // The whole caller buffer is copied, but only the announced part is reported for sending: a
  // 100-byte buffer whose header gives `length` 10 sends 18 bytes.
  std::memcpy(out.data(), frame, frameSize);
  return {kResultOk, *sendLength};
}

void DeliverRawResponse(const CommandArgs& a, std::span<const std::uint8_t> response) {
  auto* frame = LoadPointer<std::uint8_t*>(a, RawView::kFrame);
  const std::uint32_t frameSize = LoadLe32(a, RawView::kFrameSize);
  const std::optional<std::size_t> responseLength = AnnouncedFrameSize(response);
  if (frame == nullptr || !responseLength) {
    return;
  }
  // Bounded by the caller's room, the announced size and the bytes received: with room for 64, a
  // 108-byte response is cut to 64.
  const std::size_t n =
      std::min({static_cast<std::size_t>(frameSize), *responseLength, response.size()});
  std::memcpy(frame, response.data(), n);
}

}  // namespace tbr
