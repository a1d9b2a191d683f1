// libFuzzer target: every handler of the command table against an arbitrary response
// frame. Byte 0 picks the command, bytes 1 to 4 go into a[0..3] (selector, indexed
// values), bytes 5 and 6 are the count of a block transfer or the size of a raw frame,
// the rest is the frame the device answers every request with. Pointer fields point at
// buffers of the size the fields announce, as a caller's would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chat_device.h"
#include "commands/command_args_views.h"
#include "commands/device_command_table.h"
#include "common/device_ids.h"
#include "fake_hid_backend.h"
#include "link/device_link.h"

namespace {

void OnStream(int, const std::uint8_t*, int) {}

// The firmware transfers take whole images through their pointers; their answers are
// fuzzed through the transfer's own tests. Every other command runs here.
bool Skipped(std::uint32_t number) {
  return number == 0x88 || number == 0x9F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) {
    return 0;
  }
  const tbr::CommandTable table = tbr::DeviceCommandTable();
  const tbr::CommandEntry& entry = table[data[0] % table.size()];
  if (Skipped(entry.number)) {
    return 0;
  }
  const std::uint16_t count = static_cast<std::uint16_t>(data[5] | (data[6] << 8));
  const tbr::test::Bytes answer(data + 7, data + size);

  tbr::FakeHidBackend backend;
  tbr::FakeHidInterface& device = backend.Add(tbr::kUsbVendorId, tbr::kProductIdNormal);
  tbr::test::ChatDevice script(device);
  // The frame as it comes, cut by its size: the header may say anything.
  const tbr::test::Answer reply = tbr::test::Reports(tbr::test::CutBySize(0x83, answer));
  script.SetResponder([&](const tbr::test::Bytes&) { return reply; });

  // Every command time-out 1 ms: the device answers while the request is
  // written, and a frame that never completes an answer is the time-out path.
  tbr::Timing timing = tbr::Timing::Shrunk(1000);
  timing.commandTimeoutDivisor = 1000000;
  tbr::DeviceLink link(timing, &backend);
  if (!link.Open(tbr::kProductIdNormal)) {
    std::abort();
  }
  tbr::CommandArgs args{};
  std::copy(data + 1, data + 5, args.data());
  // Caller-owned areas, each as large as its field says (the reply buffer commands
  // copy 1,024 bytes at most).
  std::vector<std::uint8_t> replyBuffer(1024);
  std::vector<std::uint8_t> blockBuffer(count);
  std::vector<std::uint8_t> rawFrame(std::max<std::size_t>(count, 8));
  rawFrame[0] = 2;
  switch (entry.number) {
    case 0x25:
      tbr::StorePointer(args, tbr::StreamSwitchView::kCallback, &OnStream);
      break;
    case 0x68:
    case 0x69:
    case 0x73:
      tbr::StorePointer(args, tbr::ReplyBufferView::kBuffer, replyBuffer.data());
      break;
    case 0x76:
    case 0x77:
    case 0x7A:
    case 0x7B:
      tbr::StoreLe16(args, tbr::BlockView::kCount, count);
      tbr::StorePointer(args, tbr::BlockView::kBuffer, blockBuffer.data());
      break;
    case 0xA4: {
      tbr::RawView::Fill(args, rawFrame.data(), static_cast<std::uint32_t>(rawFrame.size()));
      break;
    }
    default:
      break;
  }
  entry.handler(link, &args);
  link.Close();
  return 0;
}
