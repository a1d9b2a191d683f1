#include "commands/device_session.h"

#include <cstring>

#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"

namespace tbr {
namespace {

constexpr std::uint32_t kCommandSwitchMode = 0x01;
constexpr std::uint32_t kCommandVersionText = 0x0B;
constexpr std::uint32_t kCommandFirmwareImage = 0x88;

// The selector number 0x0B asks one component's version by, indexed by component kind.
constexpr std::uint8_t kVersionSelectors[] = {0x00, 0x21, 0x20, 0x22, 0x01, 0x01};
constexpr std::size_t kVersionTextAt = 4;
constexpr std::size_t kVersionTextChars = 4;
// A version query clears the selector (bytes 0 to 3), the reply text (4 to 19) and the
// byte after it (20), which terminates a reply of the full 16 bytes.
constexpr std::size_t kVersionQueryBytes = 21;

std::wstring VersionFromReply(const CommandArgs& args) {
  const std::uint8_t* text = args.data() + kVersionTextAt;
  std::size_t length = 0;
  while (length < kVersionTextChars && text[length] != 0)
    ++length;
  std::size_t start = 0;
  while (start + 1 < length && text[start] == '0' && text[start + 1] >= '0' &&
         text[start + 1] <= '9') {
    ++start;
  }
  return std::wstring(text + start, text + length);
}

}  // namespace

int DeviceSession::SwitchMode(Mode mode) {
  ChannelLock exchange(channel_);
  exchange.Args()[0] = static_cast<std::uint8_t>(mode);
  return exchange.Dispatch(kCommandSwitchMode);
}

DeviceSession::VersionReply DeviceSession::ReadVersion(int kind) {
  if (kind < 0 || kind >= static_cast<int>(std::size(kVersionSelectors)))
    return {kResultBadArguments, {}};
  ChannelLock exchange(channel_);
  CommandArgs& args = exchange.Args();
  std::memset(args.data(), 0, kVersionQueryBytes);
  args[0] = kVersionSelectors[kind];
  VersionReply reply;
  reply.result = exchange.Dispatch(kCommandVersionText);
  if (reply.result == kResultOk)
    reply.text = VersionFromReply(args);
  return reply;
}

int DeviceSession::WriteImage(std::span<const std::uint8_t> image, ProgressCallback callback,
                              void* userData) {
  ChannelLock exchange(channel_);
  FirmwareImageArgs{image.data(), static_cast<std::uint32_t>(image.size()), callback, userData}
      .StoreInto(exchange.Args());
  return exchange.Dispatch(kCommandFirmwareImage);
}

}  // namespace tbr
