// The testbed's hidraw ioctl answers: what a program that describes the device by ioctl
// sees, while reports still travel over the node's pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "umockdev_testbed.h"

namespace tbr::testing {
namespace {

// One spec builds both the node and its ioctl answers, so the values read back can be compared
// with it. The reports at the end show that answering ioctls does not get in the way of plain
// reads and writes.
TEST(HidrawIoctlAnswers, DescribeTheDeviceAndLeaveReportsOnThePty) {
  UmockdevTestbed testbed;
  const UmockdevTestbed::HidDeviceSpec spec{0x1209, 0x0001, VendorReportDescriptor(64, 5)};
  UmockdevHidrawNode& node = testbed.AddHidDevice(spec);
  testbed.AnswerHidrawIoctls(node, spec);

  const int fd = ::open(node.devNode().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);

  int size = 0;
  ASSERT_EQ(::ioctl(fd, HIDIOCGRDESCSIZE, &size), 0) << std::strerror(errno);
  EXPECT_EQ(size, static_cast<int>(spec.reportDescriptor.size()));

  hidraw_report_descriptor descriptor{};
  // HIDIOCGRDESC takes the wanted length from this field, so it must be filled from
  // HIDIOCGRDESCSIZE before the call.
  descriptor.size = static_cast<__u32>(size);
  ASSERT_EQ(::ioctl(fd, HIDIOCGRDESC, &descriptor), 0) << std::strerror(errno);
  EXPECT_EQ(std::vector<std::uint8_t>(descriptor.value, descriptor.value + size),
            spec.reportDescriptor);
  descriptor.size = static_cast<__u32>(size + 1);  // more than there is
  EXPECT_EQ(::ioctl(fd, HIDIOCGRDESC, &descriptor), -1);
  EXPECT_EQ(errno, EINVAL);

  hidraw_devinfo info{};
  ASSERT_EQ(::ioctl(fd, HIDIOCGRAWINFO, &info), 0) << std::strerror(errno);
  EXPECT_EQ(info.bustype, 3u);
  // The kernel struct holds the IDs as signed 16-bit values; without the cast an ID of 0x8000 or
  // more would compare as negative.
  EXPECT_EQ(static_cast<std::uint16_t>(info.vendor), 0x1209);
  EXPECT_EQ(static_cast<std::uint16_t>(info.product), 0x0001);

  char name[256] = {};
  EXPECT_GT(::ioctl(fd, HIDIOCGRAWNAME(sizeof name), name), 0) << std::strerror(errno);
  EXPECT_NE(std::string(name).find("1209:0001"), std::string::npos) << name;
  char shortPhys[4] = {'x', 'x', 'x', 'x'};
  // The call returns the number of bytes copied, so a four-byte buffer filled to its end gives 4.
  EXPECT_EQ(::ioctl(fd, HIDIOCGRAWPHYS(sizeof shortPhys), shortPhys), 4);
  EXPECT_EQ(::ioctl(fd, HIDIOCGFEATURE(8), name), -1);
  EXPECT_EQ(errno, ENOTTY);

  const std::uint8_t out[3] = {5, 0xA1, 0xA2};
  ASSERT_EQ(::write(fd, out, sizeof out), 3);
  EXPECT_EQ(node.ReceiveOutputReport(3), std::vector<std::uint8_t>(out, out + 3));
  const std::uint8_t in[2] = {5, 0xB1};
  ASSERT_TRUE(node.SendInputReport(in));
  std::uint8_t got[8] = {};
  // There is room for 8 bytes, but the read returns just the 2 that were sent, report ID first.
  EXPECT_EQ(::read(fd, got, sizeof got), 2);
  EXPECT_EQ(got[1], 0xB1);
  ::close(fd);
}

}  // namespace
}  // namespace tbr::testing
