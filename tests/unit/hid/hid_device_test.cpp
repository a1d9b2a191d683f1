/*
 * Tests HidDevice against a fake backend: a test adds fake interfaces, opens a device on one of
 * them, and checks both sides, the device's return values and the connections and reports the fake
 * has recorded. The Open tests cover how an interface is chosen by IDs, report lengths and index,
 * in two enumeration passes. The Io tests cover report layout, timeouts, aborting and unplugging,
 * and the Lifecycle tests cover closing and the default backend. Payloads in the I/O tests are 64
 * bytes, and reports are 65 with the ID byte in front.
 */
#include "hid/hid_device.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "fake_hid_backend.h"

namespace tbr {
namespace {

constexpr std::uint16_t kVid = 0x1209;
constexpr std::uint16_t kPid = 0x0001;

// The lengths count the report ID byte, so 65 stands for a 64-byte payload, and 0 for no report in
// that direction.
HidInterfaceInfo Interface(std::uint16_t pid, int inputLength, int outputLength,
                           std::uint8_t outputReportId = 0) {
  HidInterfaceInfo info;
  info.vendorId = kVid;
  info.productId = pid;
  info.inputReportByteLength = inputLength;
  info.outputReportByteLength = outputLength;
  info.outputReportId = outputReportId;
  return info;
}

// Byte i holds i, so once the ID is dropped payload index 0 holds 1 and index 63 holds 64, and a
// shift by one shows. length must be at least 1, since byte 0 is written regardless.
FakeHidInterface::Report Numbered(std::uint8_t id, std::size_t length) {
  FakeHidInterface::Report report(length);
  report[0] = id;
  for (std::size_t i = 1; i < length; ++i) {
    report[i] = static_cast<std::uint8_t>(i);
  }
  return report;
}

TEST(HidDeviceOpen, IndexCountsMatchingInterfacesInEnumerationOrder) {
  FakeHidBackend backend;
  FakeHidInterface& first = backend.Add(kVid, kPid);
  backend.Add(Interface(kPid, 33, 65));  // wrong input report length: skipped
  backend.Add(kVid, 0x0002);             // other product: skipped
  FakeHidInterface& second = backend.Add(kVid, kPid);

  HidDevice device(&backend);
  ASSERT_TRUE(device.Open(kVid, kPid, 64, 64, 0));
  EXPECT_EQ(first.LiveConnections(), 1);
  // Opening again moves the device over and closes the connection to first. Index 1 lands on the
  // fourth interface added, as the two that do not match are not counted.
  ASSERT_TRUE(device.Open(kVid, kPid, 64, 64, 1));
  EXPECT_EQ(first.LiveConnections(), 0);
  EXPECT_EQ(second.LiveConnections(), 1);

  EXPECT_FALSE(device.Open(kVid, kPid, 64, 64, 2));
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.LastOpenError(), HidOpenError::kAbsent);
  EXPECT_EQ(second.LiveConnections(), 0) << "a failed open closes the device open before";
}

TEST(HidDeviceOpen, ZeroVendorAndProductMatchAnyInterface) {
  FakeHidBackend backend;
  FakeHidInterface& odd = backend.Add(Interface(0x7777, 9, 0));
  backend.Add(kVid, kPid);
  HidDevice device(&backend);
  // With both IDs zero the report lengths are not compared either: 64-byte payloads would need 65,
  // and this interface has 9 and 0.
  ASSERT_TRUE(device.Open(0, 0, 64, 64, 0));
  EXPECT_EQ(odd.LiveConnections(), 1);
  EXPECT_EQ(device.InputReportByteLength(), 9);
  EXPECT_EQ(device.OutputReportByteLength(), 0);
}

TEST(HidDeviceOpen, PayloadLengthsSelectReportLengths) {
  struct Case {
    int inputLength, outputLength;  // of the interface
    int inputPayload, outputPayload;
    bool opens;
  };
  // A payload of n needs a report length of n + 1, except that a payload of 0 needs length 0, so
  // length 1 for payload 0 fails. The last row, payload 256 with length 257, is the largest that
  // opens.
  const Case cases[] = {
      {65, 65, 64, 64, true},     {64, 65, 64, 64, false}, {65, 66, 64, 64, false},
      {0, 65, 0, 64, true},       {1, 65, 0, 64, false},   {65, 0, 64, 0, true},
      {257, 257, 256, 256, true},
  };
  for (const Case& c : cases) {
    FakeHidBackend backend;
    backend.Add(Interface(kPid, c.inputLength, c.outputLength));
    HidDevice device(&backend);
    EXPECT_EQ(device.Open(kVid, kPid, c.inputPayload, c.outputPayload, 0), c.opens)
        << c.inputLength << "/" << c.outputLength << " for " << c.inputPayload << "/"
        << c.outputPayload;
  }
}

TEST(HidDeviceOpen, PayloadAbove256FailsWithoutEnumerating) {
  for (auto [input, output] : {std::pair{257, 64}, {64, 257}, {-1, 64}}) {
    FakeHidBackend backend;
    backend.Add(Interface(kPid, 258, 258));
    HidDevice device(&backend);
    EXPECT_FALSE(device.Open(kVid, kPid, input, output, 0));
    // A failed Open alone would not prove the range check, because the 64 on the other side needs
    // 65 and the interface has 258, no match anyway. Zero enumerations show that the lengths were
    // refused first.
    EXPECT_EQ(backend.EnumerateCount(), 0);
    EXPECT_FALSE(device.IsOpen());
  }
}

TEST(HidDeviceOpen, UnopenableMatchIsSkippedAndItsReasonReported) {
  FakeHidBackend backend;
  FakeHidInterface& locked = backend.Add(kVid, kPid);
  locked.SetOpenError(HidOpenError::kPermissionDenied);

  HidDevice device(&backend);
  EXPECT_FALSE(device.Open(kVid, kPid, 64, 64, 0));
  EXPECT_EQ(device.LastOpenError(), HidOpenError::kPermissionDenied);

  // Index 0 now goes to this one, as an interface that cannot be opened uses up no index. The
  // success also clears the error that locked left.
  FakeHidInterface& usable = backend.Add(kVid, kPid);
  ASSERT_TRUE(device.Open(kVid, kPid, 64, 64, 0));
  EXPECT_EQ(usable.LiveConnections(), 1);
  EXPECT_EQ(device.LastOpenError(), HidOpenError::kNone);
}

TEST(HidDeviceOpen, SecondPassRefusesAnInterfaceThatChangedSinceTheFirst) {
  FakeHidBackend backend;
  FakeHidInterface& original = backend.Add(kVid, kPid);
  // Between the passes the device re-enumerates under another product ID at the same
  // position.
  backend.SetEnumerateHook([&](int number) {
    // Acting on the first enumeration alone swaps the interface after the first pass has picked
    // its position, so the second pass meets another product there.
    if (number == 1) {
      backend.Remove(original);
      backend.Add(kVid, 0x0002);
    }
  });
  HidDevice device(&backend);
  EXPECT_FALSE(device.Open(kVid, kPid, 64, 64, 0));
  EXPECT_EQ(device.LastOpenError(), HidOpenError::kDescriptorMismatch);
  EXPECT_FALSE(device.IsOpen());
}

TEST(HidDeviceOpen, InterfaceGoneBetweenThePassesFails) {
  FakeHidBackend backend;
  FakeHidInterface& only = backend.Add(kVid, kPid);
  backend.SetEnumerateHook([&](int number) {
    if (number == 1) {
      backend.Remove(only);
    }
  });
  HidDevice device(&backend);
  EXPECT_FALSE(device.Open(kVid, kPid, 64, 64, 0));
  // Here the position is empty in the second pass, which counts as absent and not as a mismatch.
  EXPECT_EQ(device.LastOpenError(), HidOpenError::kAbsent);
}

TEST(HidDeviceIo, OutputReportIdLeadsEveryReportAndInputIdIsDropped) {
  // ID 0 stands for an interface without numbered reports; the leading byte is sent all the same.
  for (std::uint8_t reportId : {0, 5}) {
    FakeHidBackend backend;
    FakeHidInterface& fake = backend.Add(kVid, kPid, reportId);
    HidDevice device(&backend);
    ASSERT_TRUE(device.Open(kVid, kPid, 64, 64, 0));

    std::array<std::uint8_t, 64> payload{};
    for (std::size_t i = 0; i < payload.size(); ++i) {
      // 0xC0 + 63 = 0xFF, so the 64 values are distinct and do not wrap.
      payload[i] = static_cast<std::uint8_t>(0xC0 + i);
    }
    ASSERT_TRUE(device.WriteReport(payload.data(), 500));
    const auto written = fake.TakeWrittenReports();
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].size(), 65u);
    EXPECT_EQ(written[0][0], reportId);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), written[0].begin() + 1));

    fake.PushInputReport(Numbered(0xEE, 65));  // byte 0 is dropped whatever its value
    std::array<std::uint8_t, 64> received{};
    ASSERT_TRUE(device.ReadReport(received.data(), 500));
    EXPECT_EQ(received[0], 1);
    EXPECT_EQ(received[63], 64);
  }
}

TEST(HidDeviceIo, ZeroTimeoutReadTakesOnlyAQueuedReport) {
  FakeHidBackend backend;
  FakeHidInterface& fake = backend.Add(kVid, kPid);
  HidDevice device(&backend);
  ASSERT_TRUE(device.Open(kVid, kPid, 64, 64, 0));
  std::array<std::uint8_t, 64> buffer{};
  // Nothing is queued and a timeout of 0 does not wait, so this fails at once.
  EXPECT_FALSE(device.ReadReport(buffer.data(), 0));
  fake.PushInputReport(Numbered(0, 65));
  EXPECT_TRUE(device.ReadReport(buffer.data(), 0));
  EXPECT_TRUE(device.IsOpen()) << "a failed read leaves the device open";
}

TEST(HidDeviceIo, WriteNotDoneWithinItsTimeoutFailsAndTheDeviceStaysUsable) {
  FakeHidBackend backend;
  FakeHidInterface& fake = backend.Add(kVid, kPid);
  HidDevice device(&backend);
  ASSERT_TRUE(device.Open(kVid, kPid, 64, 64, 0));
  std::array<std::uint8_t, 64> payload{};
  fake.HoldWrites(true);
  EXPECT_FALSE(device.WriteReport(payload.data(), 1));
  EXPECT_FALSE(device.WriteReport(payload.data(), 0));
  fake.HoldWrites(false);
  EXPECT_TRUE(device.WriteReport(payload.data(), 500));
  // One report, not three: the two writes that timed out must not reach the interface after the
  // hold is lifted.
  EXPECT_EQ(fake.TakeWrittenReports().size(), 1u);
}

TEST(HidDeviceIo, AbortReadWakesABlockedReaderAndFailsLaterIoUntilReopened) {
  FakeHidBackend backend;
  FakeHidInterface& fake = backend.Add(kVid, kPid);
  HidDevice device(&backend);
  ASSERT_TRUE(device.Open(kVid, kPid, 64, 64, 0));

  // Starts as true so that a false has to come from the read. It is looked at after join, so the
  // threads do not race on it.
  bool readResult = true;
  std::thread reader([&] {
    std::array<std::uint8_t, 64> buffer{};
    readResult = device.ReadReport(buffer.data(), -1);
  });
  // Makes sure the read is already blocked. Without this AbortRead could run first, and the test
  // would not cover waking a reader.
  fake.WaitForWaitingReader();
  device.AbortRead();
  reader.join();
  EXPECT_FALSE(readResult);

  std::array<std::uint8_t, 64> buffer{};
  // A queued report makes no difference: the abort lasts until the next Open, even for a read that
  // could be served at once.
  fake.PushInputReport(Numbered(0, 65));
  EXPECT_FALSE(device.ReadReport(buffer.data(), -1)) << "must not wait after AbortRead";
  EXPECT_FALSE(device.WriteReport(buffer.data(), 500));
  EXPECT_TRUE(fake.TakeWrittenReports().empty());

  ASSERT_TRUE(device.Open(kVid, kPid, 64, 64, 0));
  EXPECT_TRUE(device.ReadReport(buffer.data(), 0)) << "the queued report is still there";
  EXPECT_TRUE(device.WriteReport(buffer.data(), 500));
}

TEST(HidDeviceIo, UnplugFailsAPendingReadAfterQueuedReports) {
  FakeHidBackend backend;
  FakeHidInterface& fake = backend.Add(kVid, kPid);
  HidDevice device(&backend);
  ASSERT_TRUE(device.Open(kVid, kPid, 64, 64, 0));
  fake.PushInputReport(Numbered(0, 65));

  std::array<std::uint8_t, 64> buffer{};
  // Takes the one queued report, so that the read in the thread below finds nothing and blocks.
  EXPECT_TRUE(device.ReadReport(buffer.data(), -1));
  bool readResult = true;
  // The thread reads into the same buffer, so the test must not touch it before join.
  std::thread reader([&] { readResult = device.ReadReport(buffer.data(), -1); });
  fake.WaitForWaitingReader();
  fake.Unplug();
  reader.join();
  EXPECT_FALSE(readResult);
  EXPECT_FALSE(device.WriteReport(buffer.data(), 500));
}

TEST(HidDeviceLifecycle, ClosedDeviceRefusesIoAndClosesTwice) {
  FakeHidBackend backend;
  FakeHidInterface& fake = backend.Add(kVid, kPid);
  HidDevice device(&backend);
  std::array<std::uint8_t, 64> buffer{};
  EXPECT_FALSE(device.ReadReport(buffer.data(), 0));
  EXPECT_FALSE(device.WriteReport(buffer.data(), 0));
  device.AbortRead();  // harmless while closed

  ASSERT_TRUE(device.Open(kVid, kPid, 64, 64, 0));
  device.Close();
  device.Close();
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(fake.LiveConnections(), 0);
  // The lengths belong to the open interface, so closing sets them back to 0.
  EXPECT_EQ(device.InputReportByteLength(), 0);
  EXPECT_FALSE(device.WriteReport(buffer.data(), 0));
}

TEST(HidDeviceLifecycle, DefaultBackendCanBeReplaced) {
  FakeHidBackend backend;
  FakeHidInterface& fake = backend.Add(kVid, kPid);
  HidDevice::SetDefaultBackend(&backend);
  {
    // Uses the default set above, as no backend is passed. The inner scope destroys the device
    // before the default is reset.
    HidDevice device;
    EXPECT_TRUE(device.Open(kVid, kPid, 64, 64, 0));
    EXPECT_EQ(fake.LiveConnections(), 1);
  }
  // The default is shared by the whole process and backend is a local, so leaving it set would
  // hand later devices a dangling pointer.
  HidDevice::SetDefaultBackend(nullptr);
  EXPECT_EQ(fake.LiveConnections(), 0) << "destruction closes";
}

}  // namespace
}  // namespace tbr
