/*
 * Runs a command row on a link. RunCommandRow picks the route from the row's handling; the common
 * and raw routes build the frame directly in the link's request buffer, send it and then read the
 * link's response. A failed build or send ends the run, and its code goes back to the caller
 * unchanged.
 */
#include "commands/command_handlers.h"

#include "commands/command_args_views.h"
#include "commands/command_frames.h"
#include "commands/firmware_transfer.h"
#include "link/result_code.h"

namespace tbr {

namespace {

// 0x25: the setting is made before anything is sent and stays after a failed request.
void SwitchStream(DeviceLink& link, const CommandArgs& args) {
  // With a[0] at 0 the callback stays null, which removes the installed one, and the pointer field
  // is not read.
  DeviceLink::StreamCallback callback = nullptr;
  if (args[StreamSwitchView::kOn] != 0) {
    callback = LoadPointer<DeviceLink::StreamCallback>(args, StreamSwitchView::kCallback);
  }
  link.SetStreamCallback(callback);
}

}  // namespace

int RunCommonProcedure(const CommandRow& row, DeviceLink& link, CommandArgs* args) {
  if (args == nullptr) {
    return kResultBadArguments;
  }
  // Only the callback is extra; the request then takes the common path, where a[0] is also sent as
  // `param`.
  if (row.handling == RowHandling::kStreamSwitch) {
    SwitchStream(link, *args);
  }
  const BuiltRequest request = BuildRequestFrame(row, *args, link.RequestBuffer());
  if (request.result != kResultOk) {
    return request.result;
  }
  const int sent = link.SendRequest(link.RequestBuffer().data(),
                                    static_cast<std::uint32_t>(request.length), row.timeoutMs);
  if (sent != kResultOk) {
    return sent;
  }
  return ApplyResponseFrame(row, link.Response(), *args);
}

int RunRawRequest(DeviceLink& link, CommandArgs* args) {
  if (args == nullptr) {
    return kResultBadArguments;
  }
  const BuiltRequest request = BuildRawRequest(*args, link.RequestBuffer());
  if (request.result != kResultOk) {
    return request.result;
  }
  const int sent =
      link.SendRequest(link.RequestBuffer().data(), static_cast<std::uint32_t>(request.length),
                       kRawRequestTimeoutMs);
  // The response overwrites the caller's frame, so returning here keeps the request in it intact
  // after a failed send.
  if (sent != kResultOk) {
    return sent;
  }
  DeliverRawResponse(*args, link.Response());
  return kResultOk;
}

int RunCommandRow(const CommandRow& row, DeviceLink& link, CommandArgs* args) {
  switch (row.handling) {
    case RowHandling::kCommon:
    case RowHandling::kStreamSwitch:
    case RowHandling::kBlockWrite:
    case RowHandling::kBlockRead:
      return RunCommonProcedure(row, link, args);
    case RowHandling::kUnsupported:
      return kResultNoCommand;  // sends nothing, touches neither link nor block
    case RowHandling::kRawRequest:
      return RunRawRequest(link, args);
    case RowHandling::kFirmwareImage:
      return WriteFirmwareImage(link, args);
    case RowHandling::kSiamImage:
      return WriteSiamImage(link, args);
  }
  // Reached only with a value outside the enum. Having no default case lets a compiler warn when a
  // new handling is not covered.
  return kResultNoCommand;
}

}  // namespace tbr
