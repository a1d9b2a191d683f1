// Counts heap allocations around dispatches: the link keeps every buffer from its
// creation, so a command exchange allocates nothing. The hidraw backend's share is
// counted on an emulated node by the integration tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "allocation_counter.h"
#include "chat_device.h"
#include "common/device_ids.h"
#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"
#include "recording/conversation_recorder.h"
#include "recording/recording_backend.h"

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

// Counts the allocations of 1,000 echoed dispatches over `backend` (after a warm-up).
void ExpectThousandDispatchesAllocateNothing(FakeHidBackend& fake, HidBackend& backend) {
  using namespace test;
  FakeHidInterface& interface = fake.Add(kUsbVendorId, kProductIdNormal);
  interface.SetRecordWrites(false);
  ChatDevice device(interface);
  device.KeepRequests(false);
  // The whole conversation is written before the count: each request echoed by its SetAck.
  std::vector<Row> rows;
  for (int i = 0; i < 1001; ++i) {
    const auto param = static_cast<std::uint8_t>(i == 0 ? 0 : i - 1);
    rows.push_back({Frame(kSet, 0x0001, param), Reply(Frame(kSetAck, 0x0001, param)), kResultOk});
  }
  device.Expect(std::move(rows));
  CDeviceCommApp channel(kTable, Timing::Production(), &backend);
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
  EXPECT_TRUE(device.Finished());
}

TEST(DispatchAllocation, ThousandDispatchesAllocateNothing) {
  FakeHidBackend backend;
  ExpectThousandDispatchesAllocateNothing(backend, backend);
}

// The conversation recorder's ring, and its file when one is written, take every report
// without an allocation.
TEST(DispatchAllocation, RecordingAddsNoAllocation) {
  for (const bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "ring and file" : "ring");
    const std::string path =
        (std::filesystem::temp_directory_path() / "tbr-allocation-recording.jsonl").string();
    {
      FakeHidBackend fake;
      ConversationRecorder recorder(ConversationHeader{});
      std::string error;
      if (toFile) {
        ASSERT_TRUE(recorder.StartFile(path, error)) << error;
      }
      RecordingBackend recording(fake, recorder);
      ExpectThousandDispatchesAllocateNothing(fake, recording);
      EXPECT_GE(recorder.EventCount(), 2002u);
      if (toFile) {
        EXPECT_FALSE(recorder.FileFailed(error));
      }
    }
    // Once the recorder has closed it: Windows removes no file that is still open.
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace tbr
