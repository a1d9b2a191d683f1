/*
 * Packs the arguments of block transfers and raw requests into the fixed positions the frame
 * builders load from, storing the buffer's address, not its bytes.
 */
#include "commands/command_args_views.h"

namespace tbr {

void BlockView::Fill(CommandArgs& a, std::uint8_t selector, std::uint32_t address,
                     std::uint16_t count, std::uint8_t* buffer) {
  a[kSelector] = selector;
  StoreLe32(a, kAddress, address);
  StoreLe16(a, kCount, count);
  StorePointer(a, kBuffer, buffer);
}

void RawView::Fill(CommandArgs& a, std::uint8_t* frame, std::uint32_t frameSize) {
  StoreLe32(a, kFrameSize, frameSize);
  StorePointer(a, kFrame, frame);
}

}  // namespace tbr
