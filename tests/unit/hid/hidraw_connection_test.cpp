#include "hid/hidraw_connection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <thread>

namespace tbr {
namespace {

// The connection's threading, in process: a SOCK_SEQPACKET pair keeps report boundaries
// like hidraw does, and its full send buffer holds a write like a busy USB transfer.
class HidrawConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // a write to a closed peer must fail, not kill the test
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    host_ = fds[0];
    device_ = fds[1];
    HidReportLayout layout;
    layout.inputReportByteLength = 65;
    layout.outputReportByteLength = 65;
    connection_ = std::make_unique<HidrawConnection>(fds[0], ::eventfd(0, EFD_CLOEXEC), layout);
  }
  void TearDown() override {
    connection_.reset();
    if (device_ >= 0) {
      ::close(device_);
    }
  }
  void Unplug() {
    ::close(device_);
    device_ = -1;
  }

  // Fills the host's send buffer so that the connection's next write is held, and says
  // how many reports went in.
  int FillTowardsDevice() {
    int count = 0;
    std::array<std::uint8_t, 65> filler{};
    filler[1] = 0xFF;
    while (::send(host_, filler.data(), filler.size(), MSG_DONTWAIT) == 65) {
      ++count;
    }
    return count;
  }

  int host_ = -1;  // the connection's end, owned by it
  int device_ = -1;
  std::unique_ptr<HidrawConnection> connection_;
  std::array<std::uint8_t, 65> report_{};
};

TEST_F(HidrawConnectionTest, ReportWithoutIdGetsAZeroIdInFront) {
  std::array<std::uint8_t, 64> payload{};
  payload.fill(0xAB);
  ASSERT_EQ(::write(device_, payload.data(), payload.size()), 64);
  report_.fill(0xFF);
  ASSERT_EQ(connection_->Read(report_, 0), HidIoResult::kOk);
  EXPECT_EQ(report_[0], 0);
  EXPECT_EQ(report_[1], 0xAB);
  EXPECT_EQ(report_[64], 0xAB);
  EXPECT_EQ(connection_->Read(report_, 0), HidIoResult::kTimeout);
}

TEST_F(HidrawConnectionTest, WakeEndsABlockedReadAndEveryLaterOne) {
  HidIoResult result = HidIoResult::kOk;
  std::thread reader([&] { result = connection_->Read(report_, -1); });
  connection_->WakeReader();
  reader.join();
  EXPECT_EQ(result, HidIoResult::kWoken);
  EXPECT_EQ(connection_->Read(report_, -1), HidIoResult::kWoken);
}

TEST_F(HidrawConnectionTest, PeerGoneFailsPendingReadAndWrites) {
  HidIoResult result = HidIoResult::kOk;
  std::thread reader([&] { result = connection_->Read(report_, -1); });
  Unplug();
  reader.join();
  EXPECT_EQ(result, HidIoResult::kGone);
  EXPECT_EQ(connection_->Write(report_, 500), HidIoResult::kGone);
  EXPECT_EQ(connection_->Write(report_, 500), HidIoResult::kGone);
}

TEST_F(HidrawConnectionTest, HeldWriteTimesOutWithoutASecondWriteBesideIt) {
  const int filled = FillTowardsDevice();
  report_[1] = 0x11;
  EXPECT_EQ(connection_->Write(report_, 5), HidIoResult::kTimeout);
  report_[1] = 0xEE;
  EXPECT_EQ(connection_->Write(report_, 0), HidIoResult::kTimeout);

  std::thread drain([&] {
    std::array<std::uint8_t, 65> received{};
    for (int i = 0; i < filled + 2; ++i) {
      ASSERT_EQ(::read(device_, received.data(), received.size()), 65);
      const std::uint8_t expected = i < filled ? 0xFF : i == filled ? 0x11 : 0xAA;
      ASSERT_EQ(received[1], expected) << "report " << i;
    }
  });
  report_[1] = 0xAA;
  EXPECT_EQ(connection_->Write(report_, -1), HidIoResult::kOk);
  drain.join();
}

TEST_F(HidrawConnectionTest, ClosingDoesNotWaitForAWriteTheKernelHolds) {
  FillTowardsDevice();
  EXPECT_EQ(connection_->Write(report_, 5), HidIoResult::kTimeout);
  connection_.reset();  // returns although the write is still held
  Unplug();             // lets the held write fail and its thread end
}

}  // namespace
}  // namespace tbr
