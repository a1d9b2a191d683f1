#include "link/device_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "chat_device.h"
#include "common/device_ids.h"
#include "fast_timing.h"
#include "link/main_window.h"
#include "link/result_code.h"
#include "recording_sink.h"

namespace tbr {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Generous for answers that come (the wait ends as soon as they do), tiny for the
// cases that must time out.
const Timing kAnswered = Timing::Production();
const Timing kTimesOut = TimeoutTiming();  // 5,000 ms -> 5 ms

constexpr std::uint32_t kNominal = 5000;

Bytes Head(std::span<const std::uint8_t> from, std::size_t n) {
  return {from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n)};
}

// A request as the command set builds it: header with `code` and an empty payload.
Bytes Request(std::uint16_t code) {
  return Frame(kGet, code);
}

class DeviceLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterMainWindow(&sink_); }
  void TearDown() override {
    if (link_) {
      link_->Close();
    }
    RegisterMainWindow(nullptr);
  }

  DeviceLink& Open(const Timing& timing) {
    link_ = std::make_unique<DeviceLink>(timing, &backend_);
    EXPECT_TRUE(link_->Open(kProductIdNormal));
    return *link_;
  }

  int Send(const Bytes& frame, std::uint32_t timeout = kNominal) {
    return link_->SendRequest(frame.data(), static_cast<std::uint32_t>(frame.size()), timeout);
  }
  // Sends each row's request; a row that is answered waits without a bound, so that only
  // the rows that must time out depend on the timing.
  void Chat(std::vector<Row> rows) {
    device_.Run(std::move(rows), [&](const Row& next) {
      const bool answered = next.result != kResultTimeout;
      return Send(next.request, answered ? DeviceLink::kNoTimeout : kNominal);
    });
  }

  FakeHidBackend backend_;
  FakeHidInterface& interface_ = backend_.Add(kUsbVendorId, kProductIdNormal);
  ChatDevice device_{interface_};
  RecordingSink sink_;
  std::unique_ptr<DeviceLink> link_;
};

// --- Requests cut into reports ----------------------------------------------------

TEST_F(DeviceLinkTest, FramesAreCutIntoMarkedZeroFilledReports) {
  struct Case {
    std::size_t length;
    std::vector<std::uint8_t> markers;
  };
  const Case cases[] = {
      {1, {0x80}},
      {63, {0x80}},
      {64, {0x80, 0x82}},
      {126, {0x80, 0x82}},
      {127, {0x80, 0x81, 0x82}},
      {189, {0x80, 0x81, 0x82}},
  };
  Open(kTimesOut);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes frame = Pattern(c.length);
    // Each report: its marker, 63 bytes of the frame, zeros after the frame's end.
    std::vector<Report> reports;
    for (std::size_t i = 0; i < c.markers.size(); ++i) {
      const std::size_t at = i * kFragment;
      reports.push_back(MakeReport(
          c.markers[i], std::span(frame).subspan(at, std::min(kFragment, frame.size() - at))));
    }
    device_.Expect({RawRow(reports, Silence(), kResultTimeout)});
    EXPECT_EQ(Send(frame), kResultTimeout);  // nobody answers
    EXPECT_TRUE(device_.Finished());
  }
}

TEST_F(DeviceLinkTest, EmptyFrameOrFailedWriteSendsNothing) {
  Open(kTimesOut);
  const std::uint8_t frame[1] = {0};
  EXPECT_EQ(link_->SendRequest(frame, 0, kNominal), kResultEmptyRequest);
  // A write that does not go out within its time-out stops the request.
  interface_.HoldWrites(true);
  EXPECT_EQ(Send(Pattern(127)), kResultTimeout);
  EXPECT_THAT(interface_.TakeWrittenReports(), IsEmpty());
}

// --- Responses joined from reports ------------------------------------------------

TEST_F(DeviceLinkTest, ResponseOfUpTo55PayloadBytesIsCompleteInItsFirstReport) {
  const Bytes answer = Frame(kGetReply, 0x0B01, 0, Pattern(55, 9));
  Open(kAnswered);
  Chat({{Request(0x0B01), Reports({MakeReport(0x83, answer)}), kResultOk}});
  EXPECT_EQ(Head(link_->ResponseBuffer(), answer.size()), answer);
}

TEST_F(DeviceLinkTest, LongerResponseWaitsForItsLastReport) {
  const Bytes answer = Frame(kGetReply, 0x0B01, 0, Pattern(56, 9));  // 64 bytes
  const Report first = MakeReport(0x83, Head(answer, 63));
  const Report last = MakeReport(0x85, std::span(answer).subspan(63));
  Open(kTimesOut);
  Chat({
      {Request(0x0B01), Reports({first}), kResultTimeout},
      {Request(0x0B01), Reports({first, last}), kResultOk},
  });
  EXPECT_EQ(Head(link_->ResponseBuffer(), answer.size()), answer);
}

TEST_F(DeviceLinkTest, StrayReportsAreIgnoredAndAFirstFragmentRestarts) {
  const Bytes abandoned = Frame(kGetReply, 0x0101, 0, Pattern(150, 0x40));
  const Bytes answer = Frame(kGetReply, 0x0202, 0, Pattern(70, 0x90));
  std::vector<Report> reports;
  // Middle and last fragments with nothing in progress, markers outside the table.
  for (std::uint8_t marker :
       {0x84, 0x85, 0x80, 0x81, 0x82, 0x86, 0x8F, 0x00, 0x7F, 0xA3, 0xAF, 0xB0, 0xFF}) {
    reports.push_back(MakeReport(marker, Pattern(63, 0xEE)));
  }
  // A response that a new first fragment abandons half-way.
  const std::vector<Report> partial = ResponseReports(abandoned);
  ASSERT_EQ(partial.size(), 3u);
  reports.push_back(partial[0]);
  reports.push_back(partial[1]);
  Open(kAnswered);
  Chat({{Request(0x0202), Reports(reports) + Reply(answer), kResultOk}});
  EXPECT_EQ(Head(link_->ResponseBuffer(), answer.size()), answer);
}

TEST_F(DeviceLinkTest, LargestResponseIsAcceptedAndOneReportMoreIsDropped) {
  // 8 + 65,535 bytes: exactly 1,041 reports.
  const Bytes largest = Frame(kGetReply, 0x0E01, 0, Pattern(65535, 3));
  std::vector<Report> tooMany = ResponseReports(largest);
  ASSERT_EQ(tooMany.size(), 1041u);
  tooMany.insert(tooMany.begin() + 1, MakeReport(0x84, Pattern(63)));
  const Bytes small = Frame(kGetReply, 0x0E02, 0);

  Open(kTimesOut);
  Chat({{Request(0x0E01), Reply(largest), kResultOk}});
  EXPECT_EQ(Head(link_->ResponseBuffer(), largest.size()), largest);
  Chat({
      // One middle fragment more: 1,042 reports, dropped; the sender times out.
      {Request(0x0E01), Reports(tooMany), kResultTimeout},
      // The link is not stuck in the dropped response.
      {Request(0x0E02), Reply(small), kResultOk},
  });
  EXPECT_EQ(Head(link_->ResponseBuffer(), small.size()), small);
}

// Reports that went missing between a response's first and last report: the joined bytes
// fall short of the header's length, and the response is dropped as any broken frame.
TEST_F(DeviceLinkTest, ResponseShortOfItsAnnouncedLengthIsDropped) {
  struct Case {
    std::size_t payload;
    std::vector<std::size_t> missing;  // indices of the reports that never come
  };
  const Case cases[] = {
      {120, {1}},     // 128 bytes in three reports, the middle one lost
      {262, {1, 2}},  // a 256-byte block read's answer, two of its five reports lost
      {262, {3}},     // the report right before the last one lost
  };
  Open(kTimesOut);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.missing));
    const Bytes answer = Frame(kGetReply, 0x0800, 0, Pattern(c.payload, 7));
    std::vector<Report> reports = ResponseReports(answer);
    for (auto at = c.missing.rbegin(); at != c.missing.rend(); ++at) {
      reports.erase(reports.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    Chat({{Request(0x0800), Reports(reports), kResultTimeout}});
    EXPECT_EQ(link_->LastFailure().kind, RequestFailureKind::kNoAnswer);
    // The same answer whole is taken, and only its own bytes are handed on.
    Chat({{Request(0x0800), Reply(answer), kResultOk}});
    EXPECT_EQ(Head(link_->Response(), answer.size()), answer);
    EXPECT_EQ(link_->Response().size(), ResponseReports(answer).size() * kFragment);
  }
}

TEST_F(DeviceLinkTest, StatusByteDecidesTheResult) {
  struct Case {
    std::uint8_t marker;  // 0x83 response, 0x9x Notice
    std::uint8_t kind;
    std::uint8_t status;
    int expected;
  };
  const Case cases[] = {
      {0x83, kGetReply, 0x00, kResultOk},
      {0x83, kGetReply, 0xFE, kResultOk},
      {0x83, kGetReply, 0x01, kResultDeviceStatus},
      {0x9F, kNotice, 0x12, kResultDeviceStatus},  // a Notice wakes the sender too
      {0x90, kNotice, 0x00, kResultOk},
  };
  Open(kAnswered);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    const Bytes answer = Frame(c.kind, 0x0901, 0, {}, c.status, 0x5A);
    Chat({{Request(0x0901), Reports({MakeReport(c.marker, answer)}), c.expected}});
    EXPECT_EQ(link_->LastStatus(), c.status);
    EXPECT_EQ(link_->LastStatusDetail(), 0x5A);
  }
  EXPECT_THAT(sink_.Take(), IsEmpty());  // a Notice is no notification
}

TEST_F(DeviceLinkTest, StatusIsKeptWhenNoAnswerCame) {
  Open(kTimesOut);
  Chat({
      {Request(0x0001), Reply(Frame(kSetAck, 0x0001, 0, {}, 0x33, 0x44)), kResultDeviceStatus},
      {Request(0x0001), Silence(), kResultTimeout},
  });
  const std::uint8_t empty[1] = {0};
  EXPECT_EQ(link_->SendRequest(empty, 0, kNominal), kResultEmptyRequest);
  EXPECT_EQ(link_->LastStatus(), 0x33);
  EXPECT_EQ(link_->LastStatusDetail(), 0x44);
}

TEST_F(DeviceLinkTest, LateAnswerIsNotTakenForTheNextRequest) {
  const Bytes answer = Frame(kGetReply, 0x0202, 0);
  Open(kTimesOut);
  Chat({{Request(0x0101), Silence(), kResultTimeout}});
  // The answer to the abandoned request arrives between the two requests.
  device_.Say(Reply(Frame(kGetReply, 0x0101, 0)));
  ASSERT_TRUE(device_.WaitDrained());
  Chat({{Request(0x0202), Reply(answer), kResultOk}});
  EXPECT_EQ(Head(link_->ResponseBuffer(), answer.size()), answer);
}

TEST_F(DeviceLinkTest, TimeoutsAreScaledByTheTimingTable) {
  // The longest closing time-out, 391.5 s nominal, shrinks to a few milliseconds.
  Open(Timing::Shrunk(100000));
  device_.Expect({{Request(0x0903), Silence(), kResultTimeout}});
  EXPECT_EQ(Send(Request(0x0903), 391500), kResultTimeout);
  EXPECT_FALSE(link_->WaitNextResponse(391500));
  EXPECT_TRUE(device_.Finished());
}

// --- Notice after the answer ---------------------------------------------------------

TEST_F(DeviceLinkTest, NoticeRightBehindTheAnswerSatisfiesTheNextWait) {
  const Bytes answer = Frame(kSetAck, 0x0903, 0, Pattern(4, 0x20));
  const Bytes notice = Frame(kNotice, 0x0903, 0, Pattern(2, 0x70));
  Open(kTimesOut);
  // The device sends both at once, and both are handled before the sender even waits:
  // the answer must survive the Notice.
  Chat({{Request(0x0903), Reply(answer) + Notice(notice) + UntilRead(), kResultOk}});
  EXPECT_EQ(Head(link_->ResponseBuffer(), answer.size()), answer);

  EXPECT_TRUE(link_->WaitNextResponse(kNominal));
  EXPECT_EQ(Head(link_->ResponseBuffer(), notice.size()), notice);
  // Consumed: the next wait needs a new frame.
  EXPECT_FALSE(link_->WaitNextResponse(kNominal));
}

TEST_F(DeviceLinkTest, FrameArrivingWhileAHandlerReadsDoesNotOverwriteTheAnswer) {
  const Bytes answer = Frame(kGetReply, 0x0B01, 0, Pattern(20, 0x30));
  const Bytes notice = Frame(kNotice, 0x0B01, 0, {}, 0x12);
  Open(kAnswered);
  Chat({{Request(0x0B01), Reply(answer), kResultOk}});

  device_.Say(Notice(notice, 0x95));
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_EQ(Head(link_->ResponseBuffer(), answer.size()), answer);
  EXPECT_TRUE(link_->WaitNextResponse(kNominal));
  EXPECT_EQ(Head(link_->ResponseBuffer(), notice.size()), notice);
}

// --- Notifications and stream messages -------------------------------------------

TEST_F(DeviceLinkTest, NotificationsReachTheMainWindowBySubCode) {
  Open(kAnswered);
  device_.Say(Reports({
      MakeReport(0x90, {1, 0x11, 0xAA}), MakeReport(0x95, {2, 0x22}),
      MakeReport(0x9A, {3, 0x01, 0x02}), MakeReport(0x9F, {5, 0x55}), MakeReport(0x91, {7, 0x77}),
      MakeReport(0x92, {6, 0x66}),        // dropped
      MakeReport(0x93, {0, 0x01}),        // dropped
      MakeReport(0x94, {8, 0x08, 0x09}),  // dropped
  }));
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(
      sink_.Take(),
      ElementsAre(Posted{kMsgLinkNotification, 1, 0x11}, Posted{kMsgLinkNotification, 2, 0x22},
                  Posted{kMsgLinkNotification, 3, 258}, Posted{kMsgLinkNotification, 5, 0x55},
                  Posted{kMsgLinkNotification, 7, 0x77}));
  // The last notification's fragment stays in the notification buffer.
  EXPECT_EQ(link_->NotificationBuffer()[0], 8);
  EXPECT_EQ(link_->NotificationBuffer()[2], 9);
}

TEST_F(DeviceLinkTest, SubCodeFourIsANoticeNotANotification) {
  Open(kAnswered);
  device_.Say(Reports({MakeReport(0x97, {4, 0x01})}));
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(sink_.Take(), IsEmpty());
  EXPECT_TRUE(link_->WaitNextResponse(0));
  EXPECT_EQ(link_->ResponseBuffer()[0], 4);
}

struct StreamCall {
  int type;
  std::vector<std::uint8_t> data;  // N bytes from the data address: N - 1 data + 0
  int length;
  bool operator==(const StreamCall&) const = default;
};

std::mutex gStreamMutex;
std::vector<StreamCall> gStreamCalls;

void RecordStream(int type, const std::uint8_t* data, int length) {
  std::lock_guard hold(gStreamMutex);
  // With N = 0 the data address holds nothing of the message; read no byte there.
  std::vector<std::uint8_t> bytes;
  if (length > 0) {
    bytes.assign(data, data + length);
  }
  gStreamCalls.push_back({type, bytes, length});
}

std::vector<StreamCall> TakeStreamCalls() {
  std::lock_guard hold(gStreamMutex);
  std::vector<StreamCall> taken;
  taken.swap(gStreamCalls);
  return taken;
}

// A stream message: N (little-endian), type, N - 1 data bytes; with N = 0 the type byte
// a device sends anyway.
Bytes StreamMessage(std::uint8_t type, std::size_t n) {
  return Join({Le16(static_cast<std::uint16_t>(n)), {type}, Pattern(n > 0 ? n - 1 : 0, 0x41)});
}

Bytes Terminated(std::size_t n) {
  return Join({Pattern(n - 1, 0x41), {0}});
}

TEST_F(DeviceLinkTest, StreamMessagesAreJoinedTerminatedAndHandedOn) {
  Open(kAnswered);
  link_->SetStreamCallback(&RecordStream);
  TakeStreamCalls();

  // N = 0: the terminator lands on the type byte before the call.
  device_.Say(Reports({MakeReport(0xA0, StreamMessage(0x33, 0))}));
  // N = 61 fits its first report.
  device_.Say(Reports({MakeReport(0xA0, StreamMessage(0x44, 61))}));
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(TakeStreamCalls(),
              ElementsAre(StreamCall{0, {}, 0}, StreamCall{0x44, Terminated(61), 61}));

  // N = 62 needs its last report.
  const Bytes n62 = StreamMessage(0x55, 62);
  device_.Say(Reports({MakeReport(0xA0, Head(n62, 63))}));
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(TakeStreamCalls(), IsEmpty());
  device_.Say(Reports({MakeReport(0xA2, std::span(n62).subspan(63))}));
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(TakeStreamCalls(), ElementsAre(StreamCall{0x55, Terminated(62), 62}));

  // Without a callback messages are joined and dropped.
  link_->SetStreamCallback(nullptr);
  device_.Say(Reports(CutFrame(0xA0, StreamMessage(0x66, 200), 61)));
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(TakeStreamCalls(), IsEmpty());
  EXPECT_THAT(sink_.Take(), IsEmpty());
}

TEST_F(DeviceLinkTest, StreamMessageShortOfItsAnnouncedLengthIsDropped) {
  Open(kAnswered);
  link_->SetStreamCallback(&RecordStream);
  TakeStreamCalls();
  // N = 200: four reports; without one of its middle ones the message is dropped.
  const std::vector<Report> reports = CutFrame(0xA0, StreamMessage(0x66, 200), 61);
  ASSERT_EQ(reports.size(), 4u);
  device_.Say(Reports({reports[0], reports[1], reports[3]}));
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(TakeStreamCalls(), IsEmpty());
  device_.Say(Reports(reports));
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(TakeStreamCalls(), ElementsAre(StreamCall{0x66, Terminated(200), 200}));
}

// --- Losing the device and closing ------------------------------------------------

TEST_F(DeviceLinkTest, UnplugWhileARequestWaitsStopsTheLink) {
  for (const bool transferActive : {false, true}) {
    SCOPED_TRACE(transferActive);
    FakeHidBackend backend;
    ChatDevice device(backend.Add(kUsbVendorId, kProductIdNormal));
    DeviceLink link(kAnswered, &backend);
    ASSERT_TRUE(link.Open(kProductIdNormal));
    link.SetTransferActive(transferActive);

    const Bytes request = Request(0x0901);
    device.Expect({{request, Unplug(), kResultLinkStopped}});
    EXPECT_EQ(link.SendRequest(request.data(), 8, DeviceLink::kNoTimeout), kResultLinkStopped);
    EXPECT_TRUE(device.Finished());
    EXPECT_TRUE(link.IsStopped());
    if (transferActive) {
      EXPECT_THAT(sink_.Take(), IsEmpty());
    } else {
      EXPECT_THAT(sink_.Take(), ElementsAre(Posted{kMsgLinkNotification, 255, 0}));
    }
    // Later requests fail at once instead of waiting out their time-out.
    EXPECT_LT(link.SendRequest(request.data(), 8, DeviceLink::kNoTimeout), 0);
    EXPECT_TRUE(link.WaitNextResponse(DeviceLink::kNoTimeout));
    link.Close();
  }
}

// The device acknowledges the switch into update mode and leaves the bus at once: the
// acknowledgement that arrived first is the answer, not a lost link. The responder runs
// on the sender's thread and returns only once the link has stopped, so the sender's wait
// always finds both the answer and the stop flag.
TEST_F(DeviceLinkTest, AnAnswerRightBeforeTheDeviceLeavesIsTheAnswer) {
  Open(kAnswered);
  Chat({{Frame(kSet, 0x0001),
         Reply(Frame(kSetAck, 0x0001)) + Unplug() + WaitUntil([&] { return link_->IsStopped(); }),
         kResultOk}});
  EXPECT_EQ(link_->ResponseBuffer()[1], 0x01);
  EXPECT_TRUE(link_->WaitNextResponse(DeviceLink::kNoTimeout));  // ended: the link stopped
  EXPECT_TRUE(link_->IsStopped());
}

TEST_F(DeviceLinkTest, CloseWhileTheReaderWaitsEndsSilently) {
  Open(kAnswered);
  ASSERT_TRUE(device_.WaitDrained());  // the receive thread is blocked in its read
  link_->Close();
  EXPECT_TRUE(link_->IsStopped());
  EXPECT_EQ(link_->GetNotifyCallback(), nullptr);
  link_->Close();  // a second close does nothing
  EXPECT_THAT(sink_.Take(), IsEmpty());
}

TEST_F(DeviceLinkTest, OpenFailsWithoutTheDevice) {
  DeviceLink link(kAnswered, &backend_);
  EXPECT_FALSE(link.Open(kProductIdUpdate));
  // A request on a link that never opened fails at its first write.
  const Bytes frame = Pattern(127);
  EXPECT_EQ(link.SendRequest(frame.data(), 127, kNominal), kResultTimeout);
  link.Close();
}

}  // namespace
}  // namespace tbr
