/*
 * Turns fault plan text into misbehaviour of a simulated device and checks what a host then sees.
 * The first test exercises the parser and its match counters directly; the others pass a plan
 * through WithFaults into a Rig and drive the device with raw frames. Time moves only when a test
 * advances the rig's manual clock, so silence after a long advance shows that an answer or device
 * is gone, not late. Transfers need update mode first, then start, blocks in order and closing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/device_status.h"
#include "sim_test_client.h"

namespace tbr::sim {
namespace {

using testing::Bytes;
using testing::MakeFrame;
using testing::Rig;

constexpr std::uint8_t kSet = 0;
constexpr std::uint8_t kGet = 2;

// Parse returns nothing on success and an error otherwise. EXPECT is used because ASSERT cannot
// return from a function with a result, so a bad plan fails the test but still yields a config.
// The 100 ms switch delay lies well within the ten seconds EnterUpdateMode advances, and the
// return-normal test relies on its exact value.
DeviceConfig WithFaults(const std::string& plan) {
  DeviceConfig config;
  config.modeSwitchDelay = std::chrono::milliseconds(100);
  const auto error = config.faults.Parse(plan);
  EXPECT_EQ(error, std::nullopt) << plan;
  return config;
}

// Entries may be separated by semicolons or newlines, numbers may be decimal or hex, and comment
// lines, extra blanks and a trailing semicolon are accepted.
TEST(FaultPlanText, ParsesEntriesAndExplainsMistakes) {
  FaultPlan plan;
  EXPECT_EQ(plan.Parse("reject-start times=2; reject-block block=3 times=all\n"
                       "# a comment\n  status code=0x0006 value=0xFE param=0x21 skip=1  ;"),
            std::nullopt);
  EXPECT_TRUE(plan.Has(FaultKind::kRejectStart));
  EXPECT_TRUE(plan.Has(FaultKind::kStatus));
  EXPECT_FALSE(plan.Has(FaultKind::kDrop));

  // Each text breaks one rule, such as an unknown fault, a missing or non-numeric argument, a zero
  // count, or a code that no longer fits 16 bits (0x10000).
  for (const char* bad :
       {"explode", "reject-block", "reject-block block=x", "status code=6", "drop code=0x10000",
        "drop code", "unplug", "unplug at=lunch", "unplug at=block", "burst type=confetti",
        "drop at=start", "last-block-result value=0", "drop times=0", "hold-return",
        "drop until=/tmp/x"}) {
    // A fresh plan per text, so that Empty shows a failed parse leaves no entry behind.
    FaultPlan p;
    EXPECT_NE(p.Parse(bad), std::nullopt) << bad;
    EXPECT_TRUE(p.Empty()) << bad;
  }
  // Counting: skip lets matches pass, times limits how often the fault acts.
  FaultPlan counted;
  ASSERT_EQ(counted.Parse("drop code=7 skip=1 times=2"), std::nullopt);
  std::vector<bool> acts;
  for (int i = 0; i < 5; ++i) {
    // Take does more than look up: every matching call advances the counters, and a non-null
    // result means the fault acts on this call.
    acts.push_back(counted.Take(FaultKind::kDrop, 7, 0, -1) != nullptr);
  }
  // With skip=1 and times=2, call 1 is let through, calls 2 and 3 act, and calls 4 and 5 find the
  // fault used up.
  EXPECT_EQ(acts, (std::vector<bool>{false, true, true, false, false}));
  EXPECT_EQ(counted.Take(FaultKind::kDrop, 8, 0, -1), nullptr);
}

TEST(FaultPlanRun, RejectsTheStartRequestNTimes) {
  Rig rig(WithFaults("reject-start times=2"));
  ASSERT_TRUE(rig.EnterUpdateMode());
  const Bytes image = testing::MakeOffset64Image("FWUP", "1.07", 100);
  EXPECT_EQ(rig.client.Start(2, image)->status, kStatusRefused);
  EXPECT_EQ(rig.client.Start(2, image)->status, kStatusRefused);
  EXPECT_EQ(rig.client.Start(2, image)->status, 0);
}

// Blocks count from zero: 5000 bytes make block 0 (4096 bytes) and block 1 (904 bytes at offset
// 4096), so only the second is refused.
TEST(FaultPlanRun, RejectsBlockKMTimes) {
  Rig rig(WithFaults("reject-block block=1 times=4"));
  ASSERT_TRUE(rig.EnterUpdateMode());
  const Bytes image = testing::MakeOffset64Image("FWUP", "1.07", 5000);
  rig.client.Start(2, image);
  EXPECT_EQ(rig.client.Block(image, 0, 4096)->status, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rig.client.Block(image, 4096, 904)->status, kStatusRefused);
  }
  // The four refusals must not move the transfer on, or offset 4096 would no longer be the
  // expected one. This fifth try completes the image, so its answer carries the image result byte.
  EXPECT_EQ(rig.client.Block(image, 4096, 904)->payload[0], 0);
}

TEST(FaultPlanRun, AnswersTheLastBlockWithANonZeroResult) {
  Rig rig(WithFaults("last-block-result value=3"));
  ASSERT_TRUE(rig.EnterUpdateMode());
  const Bytes image = testing::MakeOffset64Image("FWUP", "1.07", 5000);
  rig.client.Start(2, image);
  const auto last = rig.client.AllBlocks(image);
  // The block itself is acknowledged with status 0; the planned value travels in the payload. A
  // host that checks only the status would miss the failure, which then also shows as a refused
  // closing.
  EXPECT_EQ(last->status, 0);
  EXPECT_EQ(last->payload[0], 3);
  EXPECT_EQ(rig.client.Exchange(MakeFrame(kSet, 0x0903, 0))->status, kStatusRefused);
}

TEST(FaultPlanRun, LeavesClosingRequestsUnanswered) {
  Rig rig(WithFaults("closing-timeout times=2"));
  ASSERT_TRUE(rig.EnterUpdateMode());
  const Bytes image = testing::MakeOffset64Image("FWUP", "1.08", 100);
  rig.client.Start(2, image);
  rig.client.AllBlocks(image);
  EXPECT_FALSE(rig.client.Exchange(MakeFrame(kSet, 0x0903, 0)));
  // Ten minutes without an answer show that it was dropped rather than delayed.
  rig.clock->Advance(std::chrono::minutes(10));
  EXPECT_FALSE(rig.client.Receive());
  EXPECT_FALSE(rig.client.Exchange(MakeFrame(kSet, 0x0903, 0)));
  EXPECT_EQ(rig.client.Exchange(MakeFrame(kSet, 0x0903, 0))->status, 0);
  // Unanswered requests count as well: two left in silence plus the one answered.
  EXPECT_EQ(rig.device->CountRequests(0x0903), 3);
  EXPECT_EQ(testing::VersionString(*rig.device->Version(0x20)), "1.08");
}

// Faults that change one answer: the next request is answered normally again.
TEST(FaultPlanRun, SpoilsOneAnswerAsPlanned) {
  struct Case {
    const char* plan;
    std::optional<std::uint8_t> kind;  // nothing: no answer at all
    std::uint16_t code;
    std::uint16_t length;
    std::uint8_t status;
  };
  // A normal answer to this Get has kind 3 (the request's kind 2 plus one), code 0x0006 and 16
  // payload bytes. Each row changes one of these, or the status, or drops the answer.
  const Case cases[] = {
      {"drop code=0x0006", std::nullopt, 0, 0, 0},
      {"wrong-kind code=0x0006", 1, 0x0006, 16, 0},
      {"wrong-code code=0x0006", 3, 0x0007, 16, 0},
      {"wrong-length code=0x0006", 3, 0x0006, 17, 0},
      {"status code=0x0006 value=0x12", 3, 0x0006, 16, 0x12},
      {"status code=0x0006 value=0xFE", 3, 0x0006, 16, 0xFE},
      {"drop code=0x0006 param=0x00", 3, 0x0006, 16, 0},  // another selector than asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    Rig rig(WithFaults(c.plan));
    const auto a = rig.client.Exchange(MakeFrame(kGet, 0x0006, 0x21));
    // Comparing presence first keeps the reads of a and c.kind below valid, as both are then set
    // or both empty.
    ASSERT_EQ(a.has_value(), c.kind.has_value());
    if (a) {
      EXPECT_EQ(a->kind, *c.kind);
      EXPECT_EQ(a->code, c.code);
      EXPECT_EQ(a->length, c.length);
      // The client cuts the frame to its eight header bytes plus the announced length, so the
      // wrong-length row yields 8 + 17 = 25 bytes and a payload of 17.
      EXPECT_EQ(a->payload.size(), c.length);
      EXPECT_EQ(a->status, c.status);
    }
    const auto next = rig.client.Exchange(MakeFrame(kGet, 0x0006, 0x21));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind, 3);
    EXPECT_EQ(next->length, 16);
    EXPECT_EQ(next->status, 0);
  }
}

TEST(FaultPlanRun, SendsALateAnswerAfterTheNextRequest) {
  Rig rig(WithFaults("late code=0x0006"));
  EXPECT_FALSE(rig.client.Exchange(MakeFrame(kGet, 0x0006, 0x21)));
  // Exchange returns the first answer it reads, whichever request that belongs to, so the held
  // answer surfaces here and the real one stays queued for Receive.
  const auto first = rig.client.Exchange(MakeFrame(kGet, 0x0002, 0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->code, 0x0006);  // the late one, ahead of the answer to this request
  const auto second = rig.client.Receive();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->code, 0x0002);
}

TEST(FaultPlanRun, UnplugsAtAPhaseOrBlock) {
  // 9000 bytes make three blocks: 4096, 4096 and 808.
  const Bytes image = testing::MakeOffset64Image("FWUP", "1.07", 9000);
  struct Case {
    const char* plan;
    int blocksAnswered;  // -1: the start request goes unanswered
    bool closingUnanswered;
  };
  for (const Case& c :
       {Case{"unplug at=start", -1, false}, Case{"unplug at=block block=1", 1, false},
        Case{"unplug at=closing", 3, true}}) {
    SCOPED_TRACE(c.plan);
    Rig rig(WithFaults(c.plan));
    ASSERT_TRUE(rig.EnterUpdateMode());
    const auto start = rig.client.Start(2, image);
    if (c.blocksAnswered < 0) {
      EXPECT_FALSE(start);
    } else {
      int answered = 0;
      // AllBlocks would stop at the first missing answer. This loop goes on, so it also shows that
      // no later block is answered once the device is gone: with block=1 only block 0 counts.
      for (std::uint32_t at = 0; at < image.size(); at += 4096) {
        if (rig.client.Block(image, at, std::min<std::size_t>(4096, image.size() - at))) {
          ++answered;
        }
      }
      EXPECT_EQ(answered, c.blocksAnswered);
      if (c.closingUnanswered) {
        EXPECT_FALSE(rig.client.Exchange(MakeFrame(kSet, 0x0903, 0)));
      }
    }
    // Receive sets lastRead, and Exchange calls it only after a complete send. Later requests
    // whose send fails therefore leave the value as it was.
    EXPECT_EQ(rig.client.lastRead, HidIoResult::kGone);
    EXPECT_TRUE(rig.backend.Enumerate().empty());
    rig.clock->Advance(std::chrono::minutes(5));
    EXPECT_TRUE(rig.backend.Enumerate().empty());
  }
  // At the mode switch: no acknowledgement, and no return.
  Rig rig(WithFaults("unplug at=switch"));
  // The request is sent by hand because EnterUpdateMode gives up without an acknowledgement.
  EXPECT_FALSE(rig.client.Exchange(MakeFrame(kSet, 0x0001, 0)));
  rig.clock->Advance(std::chrono::minutes(5));
  EXPECT_TRUE(rig.backend.Enumerate().empty());
}

TEST(FaultPlanRun, NeverComesBackOrComesBackInNormalMode) {
  Rig gone(WithFaults("no-return"));
  ASSERT_TRUE(gone.client.Exchange(MakeFrame(kSet, 0x0001, 0)));
  gone.clock->Advance(std::chrono::minutes(5));
  EXPECT_TRUE(gone.backend.Enumerate().empty());

  Rig normal(WithFaults("return-normal"));
  ASSERT_TRUE(normal.client.Exchange(MakeFrame(kSet, 0x0001, 0)));
  EXPECT_TRUE(normal.backend.Enumerate().empty());
  // Exactly the switch delay set in WithFaults; just before this the device must still be away.
  normal.clock->Advance(std::chrono::milliseconds(100));
  ASSERT_EQ(normal.backend.Enumerate().size(), 1u);
  EXPECT_EQ(normal.backend.Enumerate()[0].productId, kProductIdNormal);
  // The fault acts once: the next switch works.
  normal.client = testing::TestClient(normal.backend);
  // The client was replaced because its old connection belongs to the device as it was before it
  // left. EnterUpdateMode needs an open one.
  ASSERT_TRUE(normal.client.Open());
  EXPECT_TRUE(normal.EnterUpdateMode());
}

// Held after the switch: away until the file exists, and back after a minute regardless.
TEST(FaultPlanRun, HoldsTheReturnUntilReleased) {
  const std::string release = ::testing::TempDir() + "tbr-hold-return-release";
  // A file left over from an earlier run would release the device at once.
  std::filesystem::remove(release);
  Rig held(WithFaults("hold-return until=" + release));
  ASSERT_TRUE(held.client.Exchange(MakeFrame(kSet, 0x0001, 0)));
  // Far beyond the 100 ms switch delay but short of the one-minute limit, so only the hold can
  // keep the device away.
  held.clock->Advance(std::chrono::seconds(30));
  EXPECT_TRUE(held.backend.Enumerate().empty());
  std::ofstream(release).put('\n');
  // The temporary stream has created and closed the file by now, and a small step of the clock is
  // enough for the device to return.
  held.clock->Advance(std::chrono::milliseconds(10));
  ASSERT_EQ(held.backend.Enumerate().size(), 1u);
  EXPECT_EQ(held.backend.Enumerate()[0].productId, kProductIdUpdate);
  // Removed again so that the next rig, which uses the same path, has to wait for the time limit.
  std::filesystem::remove(release);

  Rig forgotten(WithFaults("hold-return until=" + release));
  ASSERT_TRUE(forgotten.client.Exchange(MakeFrame(kSet, 0x0001, 0)));
  forgotten.clock->Advance(std::chrono::seconds(61));
  EXPECT_EQ(forgotten.backend.Enumerate().size(), 1u);
}

TEST(FaultPlanRun, SendsBurstsBeforeTheAnswer) {
  struct Case {
    const char* plan;
    // Counts HID reports, not messages: the stream row has three messages but 1 + 1 + 3 = 5
    // reports. firstMarkers may cover only the start of the burst, as in the garbage row.
    std::size_t reports;
    std::vector<std::uint8_t> firstMarkers;
  };
  const Case cases[] = {
      {"burst type=notification count=6", 6, {0x90, 0x90, 0x90, 0x90, 0x90, 0x90}},
      // The third stream message needs several reports.
      {"burst type=stream count=3", 5, {0xA0, 0xA0, 0xA0, 0xA1, 0xA2}},
      {"burst type=garbage count=15", 15, {0x00, 0x7F, 0x80, 0x81, 0x82, 0x84, 0x85}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    Rig rig(WithFaults(c.plan));
    // Receive puts the burst into others on its way to the answer. The garbage markers 0x84 and
    // 0x85 normally continue an answer, but land there too because none has been started.
    const auto a = rig.client.Exchange(MakeFrame(kGet, 0x0006, 0x21));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, 0x0006);
    ASSERT_EQ(rig.client.others.size(), c.reports);
    for (std::size_t i = 0; i < c.firstMarkers.size(); ++i) {
      // The client strips the leading byte of a report before storing it, so index 0 is the marker
      // and index 1 the sub-code read further down.
      EXPECT_EQ(rig.client.others[i][0], c.firstMarkers[i]) << i;
    }
  }
  // Notification sub-codes: the five the host delivers, then others; never a Notice.
  Rig rig(WithFaults("burst type=notification count=9"));
  rig.client.Exchange(MakeFrame(kGet, 0x0006, 0x21));
  std::vector<std::uint8_t> subCodes;
  for (const Bytes& r : rig.client.others) {
    subCodes.push_back(r[1]);
  }
  // Sub-code 4 must be absent: the client takes a 0x90 report with that value for a Notice and
  // would return it as the result of Exchange.
  EXPECT_EQ(subCodes, (std::vector<std::uint8_t>{1, 2, 3, 5, 7, 0, 6, 8, 0xFF}));
}

}  // namespace
}  // namespace tbr::sim
