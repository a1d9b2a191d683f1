/*
 * Drives the simulated device through its HID backend, as a host would, and checks what comes
 * back. A Rig holds the device, its backend, a manual clock and an open client. The client splits
 * a request frame into reports, writes them and joins the answer, while reports that belong to no
 * answer collect in its others list. Time moves only when a test advances the clock, so mode
 * switches and pacing can be checked to the millisecond. The tests with a second thread cover
 * reads that block without a limit.
 */
#include <gtest/gtest.h>

#include <thread>

#include "sim/device_status.h"
#include "sim_test_client.h"

namespace tbr::sim {
namespace {

using testing::Answer;
using testing::Bytes;
using testing::MakeFrame;
using testing::Rig;

// These are the header's kind byte. An acknowledgement or reply carries the request's kind plus
// one: 1 for a Set and 3 for a Get.
constexpr std::uint8_t kSet = 0;
constexpr std::uint8_t kGet = 2;

TEST(SimBackend, ShowsTheDeviceUnderItsNormalModeIdentity) {
  Rig rig;
  const auto found = rig.backend.Enumerate();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].vendorId, kUsbVendorId);
  EXPECT_EQ(found[0].productId, kProductIdNormal);
  EXPECT_EQ(found[0].inputReportByteLength, 65);
  EXPECT_EQ(found[0].outputReportByteLength, 65);

  // A read hands over the whole report: report ID 0, then marker and fragment.
  ASSERT_EQ(rig.client.Send(MakeFrame(kGet, 0x0006, 0x21)), HidIoResult::kOk);
  // Filled with 0xFF so that the zero checked in byte 0 must have been written by the read.
  Bytes report(65, 0xFF);
  ASSERT_EQ(rig.client.Connection().Read(report, 0), HidIoResult::kOk);
  EXPECT_EQ(report[0], 0x00);
  EXPECT_EQ(report[1], 0x83);
  EXPECT_EQ(rig.client.Connection().Read(report, 0), HidIoResult::kTimeout);
}

TEST(SimBackend, WakesReadersAndReportsUnplugAndBadReports) {
  Rig rig;
  Bytes report(65);
  // The wake comes before anyone is reading and has to be remembered. Otherwise the unlimited read
  // on the next line would never return.
  rig.client.Connection().WakeReader();
  EXPECT_EQ(rig.client.Connection().Read(report, -1), HidIoResult::kWoken);

  // A report must be exactly 65 bytes long and carry report ID 0. This one is a byte short, and
  // the next has ID 5; both are refused while the device is still present.
  EXPECT_EQ(rig.client.Connection().Write(Bytes(64, 0), 0), HidIoResult::kError);
  Bytes withId(65, 0);
  withId[0] = 5;
  EXPECT_EQ(rig.client.Connection().Write(withId, 0), HidIoResult::kError);

  // A reader blocked without limit on another thread wakes when the device goes.
  HidIoResult seen = HidIoResult::kOk;
  std::thread reader([&] { seen = rig.client.Connection().Read(report, -1); });
  rig.device->Unplug();
  // The join has to come before seen is read, because the reader thread writes it without a lock.
  reader.join();
  EXPECT_EQ(seen, HidIoResult::kGone);
  EXPECT_EQ(rig.client.Connection().Write(Bytes(65, 0), 0), HidIoResult::kGone);
  EXPECT_TRUE(rig.backend.Enumerate().empty());

  rig.device->Plug(DeviceMode::kNormal);
  testing::TestClient again(rig.backend);
  EXPECT_TRUE(again.Open());
}

TEST(SimBackend, EveryOpenHandleGetsEveryReport) {
  Rig rig;
  testing::TestClient watcher(rig.backend);
  ASSERT_TRUE(watcher.Open());
  rig.device->SendNotification(3, 0x01, 0x02);
  // A notification is no answer, so Receive puts it in others. Entries there start with the marker
  // and have no report ID, so 0x90 is at index 0.
  rig.client.Receive();
  watcher.Receive();
  ASSERT_EQ(rig.client.others.size(), 1u);
  ASSERT_EQ(watcher.others.size(), 1u);
  EXPECT_EQ(watcher.others[0][0], 0x90);
  EXPECT_EQ(watcher.others[0][1], 3);
  EXPECT_EQ(watcher.others[0][2], 0x01);
  EXPECT_EQ(watcher.others[0][3], 0x02);
}

TEST(SimBackend, StaleDescriptionsDoNotOpen) {
  Rig rig;
  const auto before = rig.backend.Enumerate();
  rig.device->Unplug();
  rig.device->Plug(DeviceMode::kNormal);
  HidOpenError error = HidOpenError::kNone;
  // The device is back with the same identity, yet the description taken before the unplugging no
  // longer opens. A description belongs to one plugging in, so the host must enumerate again.
  EXPECT_EQ(rig.backend.Open(before[0], &error), nullptr);
  EXPECT_EQ(error, HidOpenError::kAbsent);
  auto wrongId = rig.backend.Enumerate()[0];
  // This description is current but its product id has been altered, which gives a different error
  // from a stale one.
  wrongId.productId = kProductIdUpdate;
  EXPECT_EQ(rig.backend.Open(wrongId, &error), nullptr);
  EXPECT_EQ(error, HidOpenError::kDescriptorMismatch);
}

// What a Set writes, the matching Get reads back, with the reply lengths of the set.
TEST(SimDevice, GetReadsBackWhatSetWrote) {
  struct Case {
    const char* name;
    std::uint16_t code;
    std::uint8_t param;
    Bytes setPayload;
    Bytes getPayload;
    Bytes expectedReply;
    std::uint8_t expectedParam;
  };
  // The first byte, 7, doubles as the record's key. The Get sends only that byte and must receive
  // all 18 back.
  const Bytes record18 = {7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Case cases[] = {
      {"header value", 0x0002, 5, {}, {}, {}, 5},
      {"byte", 0x000F, 0, {0x33}, {}, {0x33}, 0},
      {"indexed byte", 0x0013, 2, {0x40}, {}, {0x40}, 2},
      {"indexed word", 0x0017, 1, {0x34, 0x12}, {}, {0x34, 0x12}, 1},
      {"keyed record", 0x000B, 3, {9, 0x77}, {9}, {9, 0x77}, 3},
      {"record with key", 0x0106, 1, record18, {7}, record18, 1},
      {"plain record", 0x0018, 0, {1, 2, 3, 4}, {}, {1, 2, 3, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh device for each case, so a value can't come from an earlier Set.
    Rig rig;
    // The header-value Get sends param 0 and receives the value in the reply's param.
    const bool headerValue = c.setPayload.empty();
    const auto set = rig.client.Exchange(MakeFrame(kSet, c.code, c.param, c.setPayload));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->kind, 1);
    EXPECT_EQ(set->status, 0);
    EXPECT_EQ(set->length, 0);
    const auto get =
        rig.client.Exchange(MakeFrame(kGet, c.code, headerValue ? 0 : c.param, c.getPayload));
    ASSERT_TRUE(get);
    EXPECT_EQ(get->kind, 3);
    EXPECT_EQ(get->code, c.code);
    EXPECT_EQ(get->status, 0);
    EXPECT_EQ(get->payload, c.expectedReply);
    EXPECT_EQ(get->param, c.expectedParam);
  }
}

TEST(SimDevice, AnswersGetOnlyCodesWithTheirReplyLengths) {
  Rig rig;
  for (const auto& [code, length] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
           {0x0005, 76}, {0x0007, 8}, {0x0700, 160}, {0x0402, 59}, {0x0A05, 16}}) {
    const auto a = rig.client.Exchange(MakeFrame(kGet, code, 0));
    ASSERT_TRUE(a) << code;
    EXPECT_EQ(a->length, length) << code;
    EXPECT_EQ(a->payload.size(), length) << code;
  }
  // 1,024 bytes go out in 17 reports and still join to one answer.
  const auto big = rig.client.Exchange(MakeFrame(kGet, 0x0204, 1));
  // With its header the frame is 1,032 bytes. Sixteen reports carry 1,008 of them, which is why a
  // seventeenth is needed.
  ASSERT_TRUE(big);
  EXPECT_EQ(big->length, 1024);
  // The two slow actions acknowledge with one result byte.
  const auto slow = rig.client.Exchange(MakeFrame(kSet, 0x0B04, 2));
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->length, 1);
}

TEST(SimDevice, RefusesRequestsItCannotServe) {
  struct Case {
    const char* name;
    Bytes frame;
    std::uint8_t status;
  };
  const Case cases[] = {
      {"unknown code", MakeFrame(kSet, 0x0C00, 0), kStatusUnknownCode},
      {"Get of a Set-only code", MakeFrame(kGet, 0x0003, 0), kStatusUnknownCode},
      {"Set of a Get-only code", MakeFrame(kSet, 0x0006, 0), kStatusUnknownCode},
      {"payload too long", MakeFrame(kSet, 0x0013, 1, {1, 2}), kStatusBadLength},
      {"payload missing", MakeFrame(kSet, 0x0018, 0), kStatusBadLength},
      {"param where none belongs", MakeFrame(kGet, 0x0018, 4), kStatusBadParam},
      {"an answer kind as request", MakeFrame(1, 0x0002, 0), kStatusBadKind},
      {"unknown version selector", MakeFrame(kGet, 0x0006, 0x02), kStatusBadParam},
      {"firmware in normal mode", MakeFrame(kSet, 0x0903, 0), kStatusWrongState},
  };
  // All cases share one device, so each refusal must also leave it able to answer the next
  // request.
  Rig rig;
  for (const Case& c : cases) {
    const auto a = rig.client.Exchange(c.frame);
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->status, c.status) << c.name;
    // The request is parsed as if it were an answer only to read its code, which sits in the same
    // place in both. A refusal must repeat the code it refuses.
    EXPECT_EQ(a->code, testing::ParseAnswer(c.frame).code) << c.name;
  }
}

TEST(SimDevice, ReportsVersionTextsPerSelector) {
  DeviceConfig config;
  // ParseVersions returns nothing on success and a value when it refuses the text, hence the
  // comparison with nullopt.
  ASSERT_EQ(ParseVersions("0x21=1.04,0x22=100A", &config.versions), std::nullopt);
  Rig rig(std::move(config));
  const auto a = rig.client.Exchange(MakeFrame(kGet, 0x0006, 0x21));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->length, 16);
  EXPECT_EQ(std::string(a->payload.begin(), a->payload.begin() + 4), "1.04");
  // The reply is always 16 bytes here, so a shorter text is followed by zeros.
  EXPECT_EQ(a->payload[4], 0);
  const auto b = rig.client.Exchange(MakeFrame(kGet, 0x0006, 0x22));
  EXPECT_EQ(std::string(b->payload.begin(), b->payload.begin() + 4), "100A");
  const auto c = rig.client.Exchange(MakeFrame(kGet, 0x0006, 0x00));
  // Selector 0x00 is not in the configured list and falls back to the text 1.00.
  EXPECT_EQ(std::string(c->payload.begin(), c->payload.begin() + 4), "1.00");

  std::map<std::uint8_t, VersionText> versions;
  // Three refusals: no equals sign, a selector that does not fit in a byte, and a text of 17
  // characters where the reply has room for 16.
  EXPECT_NE(ParseVersions("0x21", &versions), std::nullopt);
  EXPECT_NE(ParseVersions("0x100=1.00", &versions), std::nullopt);
  EXPECT_NE(ParseVersions("1=12345678901234567", &versions), std::nullopt);
}

TEST(SimDevice, BlockWritesAndReadsUseDeviceMemory) {
  Rig rig;
  Bytes write;
  // A block payload is a 4-byte address, a 2-byte count and then the data, with the numbers low
  // byte first. The 8-byte header, these 6 bytes and 100 of data make the 114 checked below.
  testing::AppendLe(write, 0x00012340, 4);
  testing::AppendLe(write, 100, 2);
  for (int i = 0; i < 100; ++i) {
    write.push_back(static_cast<std::uint8_t>(i * 3));
  }
  const Bytes frame = MakeFrame(kSet, 0x0800, 1, write);
  ASSERT_EQ(frame.size(), 114u);
  const auto ack = rig.client.Exchange(frame);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status, 0);

  Bytes read;
  testing::AppendLe(read, 0x00012340, 4);
  testing::AppendLe(read, 100, 2);
  const auto reply = rig.client.Exchange(MakeFrame(kGet, 0x0800, 1, read));
  ASSERT_TRUE(reply);
  // The reply repeats the address and count before the data, 6 + 100 bytes, so the comparison
  // skips the first 6 on both sides.
  EXPECT_EQ(reply->length, 106);
  EXPECT_EQ(Bytes(reply->payload.begin() + 6, reply->payload.end()),
            Bytes(write.begin() + 6, write.end()));
  // Another selector is another memory; the end of the address space is a wall.
  const auto other = rig.client.Exchange(MakeFrame(kGet, 0x0800, 2, read));
  EXPECT_EQ(other->payload[6], 0);
  Bytes past;
  // Sixteen bytes remain from 0xFFFFFFF0 to the end of a 32-bit address space, so a block of 32
  // does not fit. It must be refused and not wrap round to address 0.
  testing::AppendLe(past, 0xFFFFFFF0, 4);
  testing::AppendLe(past, 32, 2);
  past.resize(past.size() + 32, 1);
  EXPECT_EQ(rig.client.Exchange(MakeFrame(kSet, 0x0802, 0, past))->status, kStatusBadParam);
  // A count that disagrees with the length is refused.
  Bytes shortWrite = write;
  // The count still says 100 but only 99 data bytes follow.
  shortWrite.pop_back();
  EXPECT_EQ(rig.client.Exchange(MakeFrame(kSet, 0x0800, 1, shortWrite))->status, kStatusBadLength);
}

TEST(SimDevice, SwitchesModesAndComesBackAfterTheDelay) {
  DeviceConfig config;
  config.modeSwitchDelay = std::chrono::milliseconds(300);
  Rig rig(std::move(config));
  const auto ack = rig.client.Exchange(MakeFrame(kSet, 0x0001, 0));
  ASSERT_TRUE(ack);
  // Kind 1, then code 0x0001 with its low byte first.
  EXPECT_EQ(Bytes(ack->frame.begin(), ack->frame.begin() + 3), (Bytes{0x01, 0x01, 0x00}));
  // The acknowledgement was delivered; then the handle is gone.
  Bytes report(65);
  EXPECT_EQ(rig.client.Connection().Read(report, 0), HidIoResult::kGone);
  EXPECT_TRUE(rig.backend.Enumerate().empty());
  // The two steps, 299 and then 1, pin the delay exactly: the device is still away one millisecond
  // before it ends and is back when it does.
  rig.clock->Advance(std::chrono::milliseconds(299));
  EXPECT_TRUE(rig.backend.Enumerate().empty());
  rig.clock->Advance(std::chrono::milliseconds(1));
  ASSERT_EQ(rig.backend.Enumerate().size(), 1u);
  EXPECT_EQ(rig.backend.Enumerate()[0].productId, kProductIdUpdate);

  testing::TestClient update(rig.backend);
  ASSERT_TRUE(update.Open());
  // A Get of the same code tells the mode in its param: 0 is update mode.
  EXPECT_EQ(update.Exchange(MakeFrame(kGet, 0x0001, 0))->param, 0);
  // The same switch again changes nothing; param 1 goes back to normal mode.
  update.Exchange(MakeFrame(kSet, 0x0001, 0));
  // Had the repeated Set started another switch, this client's handle would be gone and the next
  // exchange could not work.
  EXPECT_EQ(rig.device->Mode(), DeviceMode::kUpdate);
  update.Exchange(MakeFrame(kSet, 0x0001, 1));
  rig.clock->Advance(std::chrono::milliseconds(300));
  EXPECT_EQ(rig.backend.Enumerate()[0].productId, kProductIdNormal);
}

TEST(SimDevice, PacesReportsOnePerMillisecond) {
  DeviceConfig config;
  config.pacing = true;
  Rig rig(std::move(config));
  // Eight header bytes and three of payload fit one report, so writing reports[0] sends the entire
  // request.
  const auto reports = testing::SplitRequest(MakeFrame(kGet, 0x0000, 1, {1, 2, 3}));
  Bytes second = testing::SplitRequest(MakeFrame(kGet, 0x0002, 0))[0];
  ASSERT_EQ(rig.client.Connection().Write(reports[0], 0), HidIoResult::kOk);
  // The endpoint takes the next report only a millisecond later.
  EXPECT_EQ(rig.client.Connection().Write(second, 0), HidIoResult::kTimeout);
  rig.clock->Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(rig.client.Connection().Write(second, 0), HidIoResult::kOk);

  // A three-report answer arrives one report per millisecond.
  rig.client.Receive();
  rig.client.Receive();
  rig.client.others.clear();
  // Lets the spacing after the earlier reports run out before the next request is written.
  rig.clock->Advance(std::chrono::milliseconds(5));
  // The reply is 160 bytes plus the header, 168 in all, so it needs three reports. The first is
  // due at once and the second, with the middle marker 0x84, only after the clock moves.
  ASSERT_EQ(rig.client.Send(MakeFrame(kGet, 0x0700, 0)), HidIoResult::kOk);
  Bytes report(65);
  ASSERT_EQ(rig.client.Connection().Read(report, 0), HidIoResult::kOk);
  EXPECT_EQ(report[1], 0x83);
  EXPECT_EQ(rig.client.Connection().Read(report, 0), HidIoResult::kTimeout);
  rig.clock->Advance(std::chrono::milliseconds(1));
  ASSERT_EQ(rig.client.Connection().Read(report, 0), HidIoResult::kOk);
  EXPECT_EQ(report[1], 0x84);
}

TEST(SimDevice, ABlockedReaderGetsReportsSentFromAnotherThread) {
  Rig rig;
  HidIoResult seen = HidIoResult::kError;
  Bytes report(65);
  std::thread reader([&] { seen = rig.client.Connection().Read(report, -1); });
  // The notification may be sent before or after the reader starts to wait; the read must return
  // it in both cases.
  rig.device->SendNotification(1, 9);
  reader.join();
  EXPECT_EQ(seen, HidIoResult::kOk);
  EXPECT_EQ(report[1], 0x90);
}

TEST(SimDevice, SendsStreamsAndNotices) {
  Rig rig;
  const Bytes text(100, 'x');
  rig.device->SendStream(2, text);
  const Bytes notice = MakeFrame(4, 0x0D00, 0);
  rig.device->SendNotice(notice);
  // Receive sets the stream's reports aside in others and returns the notice as a joined frame.
  // With its type byte the stream is 101 bytes long: the first report carries 60 data bytes and
  // the second the other 40, hence two entries.
  const auto a = rig.client.Receive();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, 4);
  ASSERT_EQ(rig.client.others.size(), 2u);
  EXPECT_EQ(rig.client.others[0][0], 0xA0);
  EXPECT_EQ(rig.client.others[1][0], 0xA2);
}

TEST(SimDevice, RecordsFramingViolationsInTheTranscript) {
  Rig rig;
  Bytes orphan(65, 0);
  // 0x82 marks the last report of a request, but no first report came before it.
  orphan[1] = 0x82;
  // The write itself succeeds, since the report is well formed for the transport. The broken
  // framing shows only in the transcript.
  ASSERT_EQ(rig.client.Connection().Write(orphan, 0), HidIoResult::kOk);
  rig.client.Exchange(MakeFrame(kGet, 0x0002, 0));
  const auto entries = rig.device->TranscriptEntries();
  int violations = 0;
  for (const auto& e : entries) {
    violations += e.kind == TranscriptKind::kViolation ? 1 : 0;
  }
  EXPECT_EQ(violations, 1);
  // The orphan is not counted as a request, and the valid Get after it is still served.
  EXPECT_EQ(rig.device->CountRequests(0x0002), 1);
  EXPECT_NE(rig.device->FormatTranscript().find("Get 0x0002"), std::string::npos);
}

}  // namespace
}  // namespace tbr::sim
