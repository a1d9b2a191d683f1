#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/access_check.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/hex_bytes.h"
#include "cli/result_text.h"
#include "commands/command_args_views.h"
#include "commands/command_frames.h"
#include "commands/command_rows.h"
#include "commands/device_command_table.h"
#include "commands/firmware_transfer.h"
#include "common/json_line.h"
#include "common/wire_format.h"
#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/device_link.h"

namespace tbr::cli {
namespace {

constexpr std::uint32_t kFirmwareImageNumber = 0x88;
constexpr std::uint32_t kSiamImageNumber = 0x9F;

// The command code the request of `row` carries: the row's own, or the code in the
// caller's frame for the raw request (whose frame FillPointerFields has checked).
CommandCode CarriedCode(const CommandRow& row, const CliOptions& options) {
  if (row.handling == RowHandling::kRawRequest && options.data)
    return ReadLe16(*options.data, frame_field::kCode).value_or(0);
  return row.code;
}

std::string CodeText(CommandCode code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", code);
  return text;
}

// Stream messages after number 0x25 switched the stream on, printed as they come (on the
// link's receive thread).
void PrintStreamMessage(int messageType, const std::uint8_t* data, int length) {
  static std::mutex printing;
  const std::lock_guard lock(printing);
  const std::string hex =
      length > 0 && data != nullptr
          ? HexText(std::span<const std::uint8_t>(data, static_cast<std::size_t>(length)))
          : "";
  std::fprintf(stderr, "stream message type %d, %d bytes: %s\n", messageType, length, hex.c_str());
}

// The buffers the tool owns for one command's pointer fields, and where they stand.
struct CommandBuffers {
  std::vector<std::uint8_t> buffer;  // reply buffer, block buffer or raw frame
  bool printBuffer = false;          // the command fills `buffer` with results
  std::vector<std::size_t> pointerFields;
};

std::size_t ReplyBufferSize(const CommandRow& row) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < row.results.count; ++i) {
    const ResultCopy& c = row.results.copies[i];
    if (c.into == Into::kBuffer)
      size = std::max<std::size_t>(size, c.to + c.count);
  }
  return size;
}

// Fills every pointer field of the command's view with a buffer of the tool's own, so no
// byte from the command line is ever used as an address. Returns why it cannot.
std::optional<std::string> FillPointerFields(const CommandRow& row, const CliOptions& options,
                                             CommandArgs& args, CommandBuffers& buffers) {
  const auto dataDoesNotApply = [&]() -> std::optional<std::string> {
    if (options.data)
      return "--data does not apply to this command";
    return std::nullopt;
  };
  switch (row.handling) {
    case RowHandling::kStreamSwitch: {
      const DeviceLink::StreamCallback printer =
          args[StreamSwitchView::kOn] != 0 ? PrintStreamMessage : nullptr;
      StorePointer(args, StreamSwitchView::kCallback, printer);
      buffers.pointerFields.push_back(StreamSwitchView::kCallback);
      return dataDoesNotApply();
    }
    case RowHandling::kBlockWrite:
    case RowHandling::kBlockRead: {
      const std::uint16_t count = LoadLe16(args, BlockView::kCount);
      if (count > kMaxBlockCount)
        return "the block count (bytes 8-9) is above " + std::to_string(kMaxBlockCount);
      buffers.buffer.assign(count, 0);
      if (row.handling == RowHandling::kBlockWrite) {
        if (options.data && options.data->size() > count)
          return "--data holds more bytes than the block count (bytes 8-9) allows";
        if (options.data)
          std::copy(options.data->begin(), options.data->end(), buffers.buffer.begin());
      } else {
        buffers.printBuffer = true;
        if (auto error = dataDoesNotApply())
          return error;
      }
      StorePointer(args, BlockView::kBuffer, count > 0 ? buffers.buffer.data() : nullptr);
      buffers.pointerFields.push_back(BlockView::kBuffer);
      return std::nullopt;
    }
    case RowHandling::kRawRequest: {
      if (!options.data)
        return "the raw request needs its frame in --data";
      const std::vector<std::uint8_t>& frame = *options.data;
      const std::optional<std::size_t> announced = AnnouncedFrameSize(frame);
      if (!announced || frame.size() > kMaxRawFrameSize)
        return "the raw frame must be " + std::to_string(kFrameHeaderSize) + " to " +
               std::to_string(kMaxRawFrameSize) + " bytes";
      if (*announced != frame.size())
        return "the raw frame's length field (bytes 6-7) announces " +
               std::to_string(*announced - kFrameHeaderSize) + " payload bytes, --data holds " +
               std::to_string(frame.size() - kFrameHeaderSize);
      // Room for the whole response, which comes back into the same buffer.
      buffers.buffer.assign(kMaxRawFrameSize, 0);
      std::copy(frame.begin(), frame.end(), buffers.buffer.begin());
      RawView::Fill(args, buffers.buffer.data(), static_cast<std::uint32_t>(buffers.buffer.size()));
      buffers.pointerFields.push_back(RawView::kFrame);
      buffers.printBuffer = true;
      return std::nullopt;
    }
    default:
      if (const std::size_t size = ReplyBufferSize(row); size > 0) {
        buffers.buffer.assign(size, 0);
        StorePointer(args, ReplyBufferView::kBuffer, buffers.buffer.data());
        buffers.pointerFields.push_back(ReplyBufferView::kBuffer);
        buffers.printBuffer = true;
      }
      return dataDoesNotApply();
  }
}

// The bytes of the buffer that carry results.
std::span<const std::uint8_t> ResultBytes(const CommandRow& row, const CommandBuffers& buffers) {
  if (row.handling == RowHandling::kRawRequest) {
    if (const std::optional<std::size_t> length = AnnouncedFrameSize(buffers.buffer))
      return std::span(buffers.buffer).first(std::min(*length, buffers.buffer.size()));
  }
  return buffers.buffer;
}

void PrintArgsText(std::ostream& out, const CommandArgs& args) {
  for (std::size_t row = 0; row < kCommandArgsSize; row += 16) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "  %3zu: ", row);
    const std::size_t n = std::min<std::size_t>(16, kCommandArgsSize - row);
    out << offset << HexText(std::span(args.bytes).subspan(row, n)) << "\n";
  }
}

}  // namespace

int RunDeviceCommand(const CliOptions& options, CliContext& context) {
  const auto fail = [&](const std::string& message) {
    context.err << "tbr5400kd-cli: command: " << message << "\n";
    return kExitUsage;
  };
  if (options.number == kFirmwareImageNumber || options.number == kSiamImageNumber)
    return fail("numbers 0x88 and 0x9F write firmware; use 'update'");
  const CommandRow* row = FindCommandRow(static_cast<int>(options.number));
  if (row == nullptr)
    return fail("there is no command " + std::to_string(options.number) + " (0 to 0xA4)");

  CommandArgs args{};
  for (const ArgsSetting& setting : options.settings)
    std::copy(setting.bytes.begin(), setting.bytes.end(), args.bytes.begin() + setting.position);
  CommandBuffers buffers;
  if (auto error = FillPointerFields(*row, options, args, buffers))
    return fail(*error);
  // Whichever number carries it, a frame of the firmware transfer would start or feed a
  // write that no image check stands behind.
  if (const CommandCode code = CarriedCode(*row, options); IsFirmwareTransferCode(code))
    return fail("the frame's code " + CodeText(code) + " writes firmware; use 'update'");

  CDeviceCommApp channel(DeviceCommandTable(), context.timing, context.backend);
  if (!channel.Open(CDeviceCommApp::kModeNormal) && !channel.Open(CDeviceCommApp::kModeUpdate)) {
    const HidOpenError problem = DiagnoseDeviceAccess(context.backend);
    context.err << "tbr5400kd-cli: "
                << DescribeAccessProblem(
                       problem == HidOpenError::kNone ? HidOpenError::kOther : problem,
                       context.language)
                << "\n";
    return kExitNoDevice;
  }
  // A signal so far ends the program before anything reaches the device.
  if (context.Interrupts() > 0) {
    channel.Close();
    return kExitInterrupted;
  }
  int result = 0;
  {
    ChannelLock exchange(channel);
    exchange.Args() = args;
    result = exchange.Dispatch(options.number);
    args = exchange.Args();
  }
  channel.Close();

  // Our own addresses mean nothing to the reader.
  for (const std::size_t field : buffers.pointerFields)
    StorePointer<void*>(args, field, nullptr);
  const bool withBuffer = buffers.printBuffer && result == 0;
  if (options.json) {
    const nlohmann::ordered_json answer = {
        {"result", result},
        {"args", HexText(args.bytes)},
        {"buffer", withBuffer ? nlohmann::ordered_json(HexText(ResultBytes(*row, buffers)))
                              : nlohmann::ordered_json()}};
    context.out << DumpJsonLine(answer) << "\n";
  } else {
    context.out << "result: " << result << " (" << DescribeResultCode(result, context.language)
                << ")\nargs:\n";
    PrintArgsText(context.out, args);
    if (withBuffer)
      context.out << "buffer: " << HexText(ResultBytes(*row, buffers)) << "\n";
  }
  return result == 0 ? kExitOk : kExitFailed;
}

}  // namespace tbr::cli
