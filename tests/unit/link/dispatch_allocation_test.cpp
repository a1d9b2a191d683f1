// Counts heap allocations around dispatches: the link keeps every buffer from its
// creation, so a command exchange allocates nothing. The hidraw backend's share is
// counted on an emulated node by the integration tests.

#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "common/device_ids.h"
#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"
#include "scripted_device.h"

namespace tbr {
namespace {

int Echo(DeviceLink& link, CommandArgs* args) {
  std::uint8_t* frame = link.RequestBuffer().data();
  for (int i = 0; i < 8; ++i) {
    frame[i] = 0;
  }
  frame[1] = 0x01;
  frame[3] = (*args)[0];
  const int result = link.SendRequest(frame, 8, 5000);
  if (result == kResultOk) {
    (*args)[1] = link.ResponseBuffer()[3];
  }
  return result;
}

const CommandEntry kTable[] = {{0x01, &Echo}};

TEST(DispatchAllocation, ThousandDispatchesAllocateNothing) {
  test::ScriptedDevice device(kProductIdNormal);
  device.SetRecordWrites(false);
  test::Report answer = test::MakeReport(0x83);
  answer[1] = 1;  // SetAck
  answer[2] = 0x01;
  device.SetResponder([&](std::span<const std::uint8_t> request) {
    test::Report reply = answer;
    reply[4] = request[3];  // echo the param
    device.Send(reply);
  });
  CDeviceCommApp channel(kTable, Timing::Production(), &device);
  ASSERT_TRUE(channel.Open(CDeviceCommApp::kModeNormal));

  ChannelLock exchange(channel);
  exchange.Args()[0] = 0;
  ASSERT_EQ(exchange.Dispatch(0x01), kResultOk);  // warm-up outside the count

  int failures = 0;
  int mismatches = 0;
  test::StartCountingAllocations();
  for (int i = 0; i < 1000; ++i) {
    exchange.Args()[0] = static_cast<std::uint8_t>(i);
    failures += exchange.Dispatch(0x01) != kResultOk ? 1 : 0;
    mismatches += exchange.Args()[1] != static_cast<std::uint8_t>(i) ? 1 : 0;
  }
  const long allocations = test::StopCountingAllocations();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace tbr
