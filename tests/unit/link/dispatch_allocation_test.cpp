// Counts heap allocations around dispatches: the link keeps every buffer from its
// creation, so a command exchange allocates nothing. Global operator new is replaced
// in this program only.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "common/device_ids.h"
#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"
#include "scripted_device.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gCounting.load(std::memory_order_relaxed)) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
  }
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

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
  gCounting = true;
  for (int i = 0; i < 1000; ++i) {
    exchange.Args()[0] = static_cast<std::uint8_t>(i);
    failures += exchange.Dispatch(0x01) != kResultOk ? 1 : 0;
    mismatches += exchange.Args()[1] != static_cast<std::uint8_t>(i) ? 1 : 0;
  }
  gCounting = false;

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(gAllocations.load(), 0);
}

}  // namespace
}  // namespace tbr
