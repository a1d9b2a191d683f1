#include "link/device_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "common/device_ids.h"
#include "link/main_window.h"
#include "link/result_code.h"
#include "link_test_support.h"
#include "scripted_device.h"

namespace tbr {
namespace {

using test::CutFrame;
using test::MakeFrame;
using test::MakeReport;
using test::Posted;
using test::Report;
using test::ResponseReports;
using test::ScriptedDevice;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Generous for answers that come (the wait ends as soon as they do), tiny for the
// cases that must time out.
const Timing kAnswered = Timing::Production();
const Timing kTimesOut = Timing::Shrunk(1000);  // 5,000 ms -> 5 ms

constexpr std::uint32_t kNominal = 5000;

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), seed);
  return bytes;
}

std::vector<std::uint8_t> Bytes(std::span<const std::uint8_t> from, std::size_t n) {
  return {from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n)};
}

// A request as the command set builds it: header with `code` and an empty payload.
std::vector<std::uint8_t> Request(std::uint16_t code) {
  return MakeFrame(2, code, 0);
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
    link_ = std::make_unique<DeviceLink>(timing, &device_);
    EXPECT_TRUE(link_->Open(kProductIdNormal));
    return *link_;
  }

  // Every complete request is answered with `reports`, sent at once.
  void AnswerWith(std::vector<Report> reports) {
    device_.SetResponder([this, reports = std::move(reports)](std::span<const std::uint8_t>) {
      device_.Send(reports);
    });
  }

  int Send(const std::vector<std::uint8_t>& frame, std::uint32_t timeout = kNominal) {
    return link_->SendRequest(frame.data(), static_cast<std::uint32_t>(frame.size()), timeout);
  }

  ScriptedDevice device_{kProductIdNormal};
  test::RecordingSink sink_;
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
    const std::size_t before = device_.Written().size();
    const std::vector<std::uint8_t> frame = Pattern(c.length);
    EXPECT_EQ(Send(frame), kResultTimeout);  // nobody answers

    const std::vector<Report> all = device_.Written();
    const std::vector<Report> written(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_EQ(written.size(), c.markers.size());
    std::vector<std::uint8_t> carried;
    for (std::size_t i = 0; i < written.size(); ++i) {
      EXPECT_EQ(written[i][0], c.markers[i]);
      carried.insert(carried.end(), written[i].begin() + 1, written[i].end());
    }
    // The frame, then zeros to the end of the last report.
    std::vector<std::uint8_t> expected = frame;
    expected.resize(written.size() * 63, 0);
    EXPECT_EQ(carried, expected);
  }
}

TEST_F(DeviceLinkTest, EmptyFrameSendsNothing) {
  Open(kAnswered);
  const std::uint8_t frame[1] = {0};
  EXPECT_EQ(link_->SendRequest(frame, 0, kNominal), kResultEmptyRequest);
  EXPECT_EQ(device_.ReportsWritten(), 0);
}

TEST_F(DeviceLinkTest, FailedWriteStopsTheRequest) {
  Open(kAnswered);
  device_.SetWritesFail(true);
  EXPECT_EQ(Send(Pattern(127)), kResultTimeout);
  EXPECT_EQ(device_.ReportsWritten(), 0);
}

// --- Responses joined from reports ------------------------------------------------

TEST_F(DeviceLinkTest, ShortResponseIsCompleteInItsFirstReport) {
  const std::vector<std::uint8_t> answer = MakeFrame(3, 0x0B01, 0, Pattern(55, 9));
  ASSERT_EQ(ResponseReports(answer).size(), 1u);
  AnswerWith(ResponseReports(answer));
  Open(kAnswered);
  EXPECT_EQ(Send(Request(0x0B01)), kResultOk);
  EXPECT_EQ(Bytes(link_->ResponseBuffer(), answer.size()), answer);
}

TEST_F(DeviceLinkTest, LongerResponseWaitsForItsLastReport) {
  const std::vector<std::uint8_t> answer = MakeFrame(3, 0x0B01, 0, Pattern(56, 9));
  const std::vector<Report> reports = ResponseReports(answer);
  ASSERT_EQ(reports.size(), 2u);
  ASSERT_EQ(reports[1][0], 0x85);

  Open(kTimesOut);
  AnswerWith({reports[0]});
  EXPECT_EQ(Send(Request(0x0B01)), kResultTimeout);

  AnswerWith(reports);
  EXPECT_EQ(Send(Request(0x0B01), DeviceLink::kNoTimeout), kResultOk);
  EXPECT_EQ(Bytes(link_->ResponseBuffer(), answer.size()), answer);
}

TEST_F(DeviceLinkTest, StrayReportsAreIgnoredAndAFirstFragmentRestarts) {
  const std::vector<std::uint8_t> abandoned = MakeFrame(3, 0x0101, 0, Pattern(150, 0x40));
  const std::vector<std::uint8_t> answer = MakeFrame(3, 0x0202, 0, Pattern(70, 0x90));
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
  for (const Report& r : ResponseReports(answer)) {
    reports.push_back(r);
  }
  AnswerWith(reports);
  Open(kAnswered);
  EXPECT_EQ(Send(Request(0x0202)), kResultOk);
  EXPECT_EQ(Bytes(link_->ResponseBuffer(), answer.size()), answer);
}

TEST_F(DeviceLinkTest, LargestResponseIsAcceptedAndOneReportMoreIsDropped) {
  // 8 + 65,535 bytes: exactly 1,041 reports.
  const std::vector<std::uint8_t> largest = MakeFrame(3, 0x0E01, 0, Pattern(65535, 3));
  const std::vector<Report> reports = ResponseReports(largest);
  ASSERT_EQ(reports.size(), 1041u);

  Open(kTimesOut);
  AnswerWith(reports);
  EXPECT_EQ(Send(Request(0x0E01), DeviceLink::kNoTimeout), kResultOk);
  EXPECT_EQ(Bytes(link_->ResponseBuffer(), largest.size()), largest);

  // The same with one more middle fragment: 1,042 reports, dropped; the sender times
  // out.
  std::vector<Report> tooMany = reports;
  tooMany.insert(tooMany.begin() + 1, MakeReport(0x84, Pattern(63)));
  AnswerWith(tooMany);
  EXPECT_EQ(Send(Request(0x0E01)), kResultTimeout);

  // The link is not stuck in the dropped response.
  const std::vector<std::uint8_t> small = MakeFrame(3, 0x0E02, 0);
  AnswerWith(ResponseReports(small));
  EXPECT_EQ(Send(Request(0x0E02), DeviceLink::kNoTimeout), kResultOk);
  EXPECT_EQ(Bytes(link_->ResponseBuffer(), small.size()), small);
}

TEST_F(DeviceLinkTest, StatusByteDecidesTheResult) {
  struct Case {
    std::uint8_t marker;  // 0x83 response, 0x9x Notice
    std::uint8_t kind;
    std::uint8_t status;
    int expected;
  };
  const Case cases[] = {
      {0x83, 3, 0x00, kResultOk},
      {0x83, 3, 0xFE, kResultOk},
      {0x83, 3, 0x01, kResultDeviceStatus},
      {0x9F, 4, 0x12, kResultDeviceStatus},  // a Notice wakes the sender too
      {0x90, 4, 0x00, kResultOk},
  };
  Open(kAnswered);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    const std::vector<std::uint8_t> answer = MakeFrame(c.kind, 0x0901, c.status, {}, 0x5A);
    AnswerWith({MakeReport(c.marker, answer)});
    EXPECT_EQ(Send(Request(0x0901)), c.expected);
    EXPECT_EQ(link_->LastStatus(), c.status);
    EXPECT_EQ(link_->LastStatusDetail(), 0x5A);
  }
  EXPECT_THAT(sink_.Take(), IsEmpty());  // a Notice is no notification
}

TEST_F(DeviceLinkTest, StatusIsKeptWhenNoAnswerCame) {
  Open(kTimesOut);
  AnswerWith({MakeReport(0x83, MakeFrame(1, 0x0001, 0x33, {}, 0x44))});
  EXPECT_EQ(Send(Request(0x0001), DeviceLink::kNoTimeout), kResultDeviceStatus);
  AnswerWith({});
  EXPECT_EQ(Send(Request(0x0001)), kResultTimeout);
  const std::uint8_t empty[1] = {0};
  EXPECT_EQ(link_->SendRequest(empty, 0, kNominal), kResultEmptyRequest);
  EXPECT_EQ(link_->LastStatus(), 0x33);
  EXPECT_EQ(link_->LastStatusDetail(), 0x44);
}

TEST_F(DeviceLinkTest, LateAnswerIsNotTakenForTheNextRequest) {
  Open(kTimesOut);
  EXPECT_EQ(Send(Request(0x0101)), kResultTimeout);
  // The answer to the abandoned request arrives between the two requests.
  device_.Send(ResponseReports(MakeFrame(3, 0x0101, 0)));
  ASSERT_TRUE(device_.WaitDrained());

  const std::vector<std::uint8_t> answer = MakeFrame(3, 0x0202, 0);
  AnswerWith(ResponseReports(answer));
  EXPECT_EQ(Send(Request(0x0202), DeviceLink::kNoTimeout), kResultOk);
  EXPECT_EQ(Bytes(link_->ResponseBuffer(), answer.size()), answer);
}

TEST_F(DeviceLinkTest, TimeoutsAreScaledByTheTimingTable) {
  // The longest closing time-out, 391.5 s nominal, shrinks to a few milliseconds.
  Open(Timing::Shrunk(100000));
  EXPECT_EQ(Send(Request(0x0903), 391500), kResultTimeout);
  EXPECT_FALSE(link_->WaitNextResponse(391500));
}

// --- Notice after the answer ---------------------------------------------------------

TEST_F(DeviceLinkTest, NoticeRightBehindTheAnswerSatisfiesTheNextWait) {
  const std::vector<std::uint8_t> answer = MakeFrame(1, 0x0903, 0, Pattern(4, 0x20));
  const std::vector<std::uint8_t> notice = MakeFrame(4, 0x0903, 0, Pattern(2, 0x70));
  // The device sends both at once, and both are handled before the sender even waits:
  // the answer must survive the Notice.
  device_.SetResponder([&](std::span<const std::uint8_t>) {
    device_.Send(ResponseReports(answer));
    device_.Send(MakeReport(0x90, notice));
    device_.WaitDrained();
  });
  Open(kTimesOut);
  EXPECT_EQ(Send(Request(0x0903), DeviceLink::kNoTimeout), kResultOk);
  EXPECT_EQ(Bytes(link_->ResponseBuffer(), answer.size()), answer);

  EXPECT_TRUE(link_->WaitNextResponse(kNominal));
  EXPECT_EQ(Bytes(link_->ResponseBuffer(), notice.size()), notice);
  // Consumed: the next wait needs a new frame.
  EXPECT_FALSE(link_->WaitNextResponse(kNominal));
}

TEST_F(DeviceLinkTest, FrameArrivingWhileAHandlerReadsDoesNotOverwriteTheAnswer) {
  const std::vector<std::uint8_t> answer = MakeFrame(3, 0x0B01, 0, Pattern(20, 0x30));
  const std::vector<std::uint8_t> notice = MakeFrame(4, 0x0B01, 0x12);
  AnswerWith(ResponseReports(answer));
  Open(kAnswered);
  ASSERT_EQ(Send(Request(0x0B01)), kResultOk);

  device_.Send(MakeReport(0x95, notice));
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_EQ(Bytes(link_->ResponseBuffer(), answer.size()), answer);
  EXPECT_TRUE(link_->WaitNextResponse(kNominal));
  EXPECT_EQ(Bytes(link_->ResponseBuffer(), notice.size()), notice);
}

// --- Notifications and stream messages -------------------------------------------

TEST_F(DeviceLinkTest, NotificationsReachTheMainWindowBySubCode) {
  Open(kAnswered);
  device_.Send(std::vector<Report>{
      MakeReport(0x90, std::vector<std::uint8_t>{1, 0x11, 0xAA}),
      MakeReport(0x95, std::vector<std::uint8_t>{2, 0x22}),
      MakeReport(0x9A, std::vector<std::uint8_t>{3, 0x01, 0x02}),
      MakeReport(0x9F, std::vector<std::uint8_t>{5, 0x55}),
      MakeReport(0x91, std::vector<std::uint8_t>{7, 0x77}),
      MakeReport(0x92, std::vector<std::uint8_t>{6, 0x66}),        // dropped
      MakeReport(0x93, std::vector<std::uint8_t>{0, 0x01}),        // dropped
      MakeReport(0x94, std::vector<std::uint8_t>{8, 0x08, 0x09}),  // dropped
  });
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
  device_.Send(MakeReport(0x97, std::vector<std::uint8_t>{4, 0x01}));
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

// A stream message: N, type, N - 1 data bytes.
std::vector<std::uint8_t> StreamMessage(std::uint8_t type, std::size_t n) {
  std::vector<std::uint8_t> message = {static_cast<std::uint8_t>(n & 0xFF),
                                       static_cast<std::uint8_t>(n >> 8)};
  if (n > 0) {
    message.push_back(type);
    const std::vector<std::uint8_t> data = Pattern(n - 1, 0x41);
    message.insert(message.end(), data.begin(), data.end());
  } else {
    message.push_back(type);  // the type byte a device sends anyway
  }
  return message;
}

std::vector<std::uint8_t> Terminated(std::size_t n) {
  std::vector<std::uint8_t> data = Pattern(n - 1, 0x41);
  data.push_back(0);
  return data;
}

TEST_F(DeviceLinkTest, StreamMessagesAreJoinedTerminatedAndHandedOn) {
  Open(kAnswered);
  link_->SetStreamCallback(&RecordStream);
  TakeStreamCalls();

  // N = 0: the terminator lands on the type byte before the call.
  device_.Send(CutFrame(0xA0, StreamMessage(0x33, 0), 61));
  // N = 61 fits its first report.
  const std::vector<Report> n61 = CutFrame(0xA0, StreamMessage(0x44, 61), 61);
  ASSERT_EQ(n61.size(), 1u);
  device_.Send(n61);
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(TakeStreamCalls(),
              ElementsAre(StreamCall{0, {}, 0}, StreamCall{0x44, Terminated(61), 61}));

  // N = 62 needs its last report.
  const std::vector<Report> n62 = CutFrame(0xA0, StreamMessage(0x55, 62), 61);
  ASSERT_EQ(n62.size(), 2u);
  ASSERT_EQ(n62[1][0], 0xA2);
  device_.Send(n62[0]);
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(TakeStreamCalls(), IsEmpty());
  device_.Send(n62[1]);
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(TakeStreamCalls(), ElementsAre(StreamCall{0x55, Terminated(62), 62}));

  // Without a callback messages are joined and dropped.
  link_->SetStreamCallback(nullptr);
  device_.Send(CutFrame(0xA0, StreamMessage(0x66, 200), 61));
  ASSERT_TRUE(device_.WaitDrained());
  EXPECT_THAT(TakeStreamCalls(), IsEmpty());
  EXPECT_THAT(sink_.Take(), IsEmpty());
}

// --- Losing the device and closing ------------------------------------------------

TEST_F(DeviceLinkTest, UnplugWhileARequestWaitsStopsTheLink) {
  for (const bool transferActive : {false, true}) {
    SCOPED_TRACE(transferActive);
    ScriptedDevice device(kProductIdNormal);
    DeviceLink link(kAnswered, &device);
    ASSERT_TRUE(link.Open(kProductIdNormal));
    link.SetTransferActive(transferActive);
    device.SetResponder([&](std::span<const std::uint8_t>) { device.Unplug(); });

    const std::vector<std::uint8_t> request = Request(0x0901);
    EXPECT_EQ(link.SendRequest(request.data(), 8, DeviceLink::kNoTimeout), kResultLinkStopped);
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
  const std::vector<std::uint8_t> answer = MakeFrame(1, 0x0001, 0);
  Open(kAnswered);
  device_.SetResponder([&](std::span<const std::uint8_t>) {
    device_.Send(ResponseReports(answer));
    device_.Unplug();
    while (!link_->IsStopped())
      std::this_thread::yield();
  });
  const std::vector<std::uint8_t> request = MakeFrame(0, 0x0001, 0);
  EXPECT_EQ(link_->SendRequest(request.data(), 8, DeviceLink::kNoTimeout), kResultOk);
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
  DeviceLink link(kAnswered, &device_);
  EXPECT_FALSE(link.Open(kProductIdUpdate));
  // A request on a link that never opened fails at its first write.
  const std::vector<std::uint8_t> frame = Pattern(127);
  EXPECT_EQ(link.SendRequest(frame.data(), 127, kNominal), kResultTimeout);
  link.Close();
}

}  // namespace
}  // namespace tbr
