// The link and the channel end to end against the in-process simulated device, an
// independent model of the device's side of the protocol.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/device_ids.h"
#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/device_link.h"
#include "link/main_window.h"
#include "link/result_code.h"
#include "recording_sink.h"
#include "sim/in_process_backend.h"
#include "sim/sim_clock.h"
#include "sim/simulated_device.h"

namespace tbr {
namespace {

using test::Posted;
using ::testing::ElementsAre;

constexpr std::uint16_t kValueCode = 0x0002;  // a register the device keeps in its header

// Writes the eight header bytes straight into the link's own request buffer: kind, code with its
// low byte first, param, then four zeros. Nothing past byte 7 is touched, so the callers send
// exactly 8 bytes. For kValueCode, bytes 1 and 2 become 0x02 and 0x00.
void WriteHeader(DeviceLink& link, std::uint8_t kind, std::uint16_t code, std::uint8_t param) {
  std::uint8_t* frame = link.RequestBuffer().data();
  const std::uint8_t header[8] = {kind,
                                  static_cast<std::uint8_t>(code & 0xFF),
                                  static_cast<std::uint8_t>(code >> 8),
                                  param,
                                  0,
                                  0,
                                  0,
                                  0};
  std::copy(std::begin(header), std::end(header), frame);
}

// Set: param := a[0].
int SetValue(DeviceLink& link, CommandArgs* args) {
  WriteHeader(link, 0, kValueCode, (*args)[0]);
  return link.SendRequest(link.RequestBuffer().data(), 8, 5000);
}

// Get: a[0] := the reply's param, when the reply is a GetReply for this code.
int GetValue(DeviceLink& link, CommandArgs* args) {
  // The param goes out as 0 because a header value travels back in the reply's param, not in a
  // payload.
  WriteHeader(link, 2, kValueCode, 0);
  const int result = link.SendRequest(link.RequestBuffer().data(), 8, 5000);
  if (result != kResultOk) {
    return result;
  }
  const auto answer = link.ResponseBuffer();
  // Kind 3 answers kind 2, and both code bytes must match as well. The check comes before the
  // write to a[0], so a reply to something else leaves the caller's argument as it was.
  if (answer[0] != 3 || answer[1] != (kValueCode & 0xFF) || answer[2] != (kValueCode >> 8)) {
    return kResultWrongResponse;
  }
  (*args)[0] = answer[3];
  return kResultOk;
}

constexpr std::uint32_t kSet = 0x03;
constexpr std::uint32_t kGet = 0x04;
// Dispatch picks a handler by these ids. They are separate from the header kinds: id 0x03 sends
// kind 0, and id 0x04 sends kind 2.
const CommandEntry kTable[] = {{kSet, &SetValue}, {kGet, &GetValue}};

class SimLinkTest : public ::testing::Test {
 protected:
  // The sink stands in as the main window for the length of one test. TearDown clears the
  // registration while the sink still exists, so no pointer to a destroyed member stays behind.
  void SetUp() override { RegisterMainWindow(&sink_); }
  void TearDown() override { RegisterMainWindow(nullptr); }

  // Each test calls this itself because the fault script differs between tests. device_ and
  // backend_ are null until it has run, so it must come before a link or channel is built.
  void Start(const char* faults = "") {
    sim::DeviceConfig config;
    ASSERT_FALSE(config.faults.Parse(faults).has_value());
    device_ = std::make_shared<sim::SimulatedDevice>(config, clock_);
    backend_ = std::make_unique<sim::InProcessBackend>(device_);
  }

  test::RecordingSink sink_;
  // The device shares this clock and the tests here don't advance it, so simulated time stands
  // still throughout.
  std::shared_ptr<sim::ManualSimClock> clock_ = std::make_shared<sim::ManualSimClock>();
  std::shared_ptr<sim::SimulatedDevice> device_;
  std::unique_ptr<sim::InProcessBackend> backend_;
};

TEST_F(SimLinkTest, ChannelOpensAndExchangesRequests) {
  Start();
  CDeviceCommApp channel(kTable, Timing::Production(), backend_.get());
  EXPECT_FALSE(channel.Open(CDeviceCommApp::kModeUpdate));  // the device is in normal mode
  ASSERT_TRUE(channel.Open(CDeviceCommApp::kModeNormal));
  {
    ChannelLock exchange(channel);
    exchange.Args()[0] = 7;
    ASSERT_EQ(exchange.Dispatch(kSet), kResultOk);
    // The argument is overwritten so that the 7 checked below can only have come back from the
    // device.
    exchange.Args()[0] = 0;
    ASSERT_EQ(exchange.Dispatch(kGet), kResultOk);
    EXPECT_EQ(exchange.Args()[0], 7);
  }
  EXPECT_EQ(channel.LastStatus(), 0);
  EXPECT_EQ(channel.Close(), 0);
  EXPECT_THAT(sink_.Take(), ::testing::IsEmpty());
}

TEST_F(SimLinkTest, NoticeSentRightAfterTheAnswerSatisfiesTheNextWait) {
  Start();
  DeviceLink link(Timing::Production(), backend_.get());
  ASSERT_TRUE(link.Open(kProductIdNormal));
  WriteHeader(link, 2, kValueCode, 0);
  ASSERT_EQ(link.SendRequest(link.RequestBuffer().data(), 8, 5000), kResultOk);
  // The device sends its Notice at once, before the caller asks for it.
  const std::uint8_t notice[8] = {4, 0x00, 0x0D, 0, 0, 0, 0, 0};
  // The notice has kind 4 and code 0x0D00, low byte first, which puts 0x0D in byte 2. It is sent
  // while the Get's answer still occupies the response buffer.
  device_->SendNotice(notice);
  EXPECT_EQ(link.ResponseBuffer()[0], 3);  // the answer stays until asked for
  EXPECT_TRUE(link.WaitNextResponse(5000));
  EXPECT_EQ(link.ResponseBuffer()[0], 4);
  EXPECT_EQ(link.ResponseBuffer()[2], 0x0D);
  link.Close();
}

TEST_F(SimLinkTest, DeviceLostWhileARequestWaits) {
  // The fault names the same code as kValueCode, so the Get dispatched below is what sets it off.
  Start("unplug code=0x0002");
  CDeviceCommApp channel(kTable, Timing::Production(), backend_.get());
  ASSERT_TRUE(channel.Open(CDeviceCommApp::kModeNormal));
  // The loss shows up in two places: the waiting caller gets its own result, and the main window
  // gets exactly one message.
  EXPECT_EQ(channel.Dispatch(kGet), kResultLinkStopped);
  EXPECT_THAT(sink_.Take(), ElementsAre(Posted{kMsgLinkNotification, 255, 0}));
  EXPECT_TRUE(channel.IsOpen());  // until its owner closes it
  EXPECT_EQ(channel.Close(), 0);
}

}  // namespace
}  // namespace tbr
