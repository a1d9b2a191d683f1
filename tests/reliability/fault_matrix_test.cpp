// The fault matrix: whole updates through the UI-free controller against the simulated
// device, with one fault in each, in two sweeps: every phase against the faults that can
// happen there, and every device transaction of a clean update against each fault kind.
// Each case checks that the outcome shown is the true one, that nothing but validated
// images went out, that no thread or connection stays behind, and that a second update
// through a new controller (as after restarting the program) succeeds.
//
// With TBR_RELIABILITY_TABLES=<file> the tables are appended to that file as Markdown.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "firmware/package.h"
#include "link/result_code.h"
#include "sim/transcript.h"
#include "update_bench.h"

namespace tbr::reliability {
namespace {

using sim::DeviceMode;

constexpr int kNoUpdate = 1;   // Start never became enabled: no update ran
constexpr int kAnyResult = 2;  // the outcome depends on a race the product leaves open

std::string Outcome(const RunOutcome& run) {
  if (run.hung)
    return "hang";
  if (!run.updated)
    return run.startEnabled ? "not started" : "no Start";
  return std::to_string(run.result);
}

void Publish(const std::string& markdown) {
  std::cout << markdown;
  if (const char* path = std::getenv("TBR_RELIABILITY_TABLES")) {
    std::ofstream(path, std::ios::app) << markdown;
  }
}

bool FaultTaken(sim::SimulatedDevice& device) {
  bool switched = false;
  for (const sim::TranscriptEntry& e : device.TranscriptEntries()) {
    if (e.note.find("fault plan") != std::string::npos)
      return true;
    // return-normal shows only as the mode the first switch leads to
    if (!switched && e.note.starts_with("switching to ")) {
      if (e.note == "switching to normal mode")
        return true;
      switched = true;
    }
  }
  return false;
}

// What the bench does to the device beside its fault plan.
enum class Action {
  kNone,
  kUnplugInCountdown,     // the cable is pulled during the countdown
  kNormalInCountdown,     // ... and the device comes back in normal mode
  kBurstInCountdown,      // garbage and notifications arrive during the countdown
  kBackUnderWrongId,      // after its fault the device returns in the other mode
  kReplugUpdateWhenGone,  // after its fault the device comes back in update mode
};

// One run with the fault and its action, then the second update through a new
// controller; returns the first run's outcome, and records every broken promise.
struct CaseResult {
  RunOutcome first;
  RunOutcome second;
  bool faultTaken = false;
};

CaseResult RunCase(const std::string& plan, Action action, DeviceMode replug,
                   DeviceMode wrongMode = DeviceMode::kNormal) {
  const Bytes package = SmallPackage("1.07");
  UpdateBench bench(plan);
  BenchHooks hooks;
  bool acted = false;
  if (action == Action::kUnplugInCountdown || action == Action::kNormalInCountdown ||
      action == Action::kBurstInCountdown) {
    hooks.onProgress = [&](int value) {
      // Progress 1..10 is the countdown of the first component.
      if (acted || value < 1 || value > 10)
        return;
      acted = true;
      if (action == Action::kBurstInCountdown) {
        for (int i = 0; i < 20; ++i)
          bench.Device().SendNotification(static_cast<std::uint8_t>(i), 1, 2);
        const std::uint8_t junk[200] = {0xA1, 0xFF};
        bench.Device().SendStream(0xA1, junk);
        return;
      }
      if (action == Action::kUnplugInCountdown)
        bench.Device().Unplug();
      else
        bench.Device().Plug(DeviceMode::kNormal);
    };
  }
  if (action == Action::kBackUnderWrongId || action == Action::kReplugUpdateWhenGone) {
    hooks.onAbsent = [&] {
      if (!acted && bench.Device().Mode() == DeviceMode::kAbsent && FaultTaken(bench.Device())) {
        acted = true;
        bench.Device().Plug(action == Action::kBackUnderWrongId ? wrongMode : DeviceMode::kUpdate);
        return;
      }
      bench.AdvanceSwitch();
    };
  }
  CaseResult r;
  r.first = bench.Run(package, hooks);
  r.faultTaken = FaultTaken(bench.Device()) || acted;
  if (bench.Device().Mode() == DeviceMode::kAbsent) {
    bench.Device().Plug(replug);  // the user plugs the device in again
  }
  bench.Device().ClearTranscript();
  r.second = bench.Run(package);
  if (r.second.updated && r.second.result == kResultOk && !bench.DeviceHasPackageVersions(package))
    r.second.failure += "the second update left other versions; ";
  return r;
}

void ExpectSound(const CaseResult& r, const std::string& name) {
  SCOPED_TRACE(name);
  EXPECT_TRUE(r.faultTaken) << "the fault never acted";
  EXPECT_EQ(r.first.failure, "");
  EXPECT_EQ(r.second.failure, "");
  EXPECT_TRUE(r.second.updated) << "second update: " << Outcome(r.second);
  EXPECT_EQ(r.second.result, kResultOk) << "second update";
}

TEST(FaultMatrix, ACleanUpdateSucceedsAndASecondOneToo) {
  const Bytes package = SmallPackage("1.07");
  UpdateBench bench;
  for (int run = 0; run < 2; ++run) {
    const RunOutcome outcome = bench.Run(package);
    EXPECT_EQ(outcome.failure, "");
    EXPECT_TRUE(outcome.updated);
    EXPECT_EQ(outcome.result, kResultOk) << bench.Device().FormatTranscript();
    EXPECT_TRUE(bench.DeviceHasPackageVersions(package));
  }
}

// ---- sweep 1: phase x fault ----------------------------------------------------------

struct PhaseCase {
  const char* phase;
  const char* plan;
  Action action;
  int expected;  // the first update's ResultCode, or kNoUpdate
  DeviceMode replug = DeviceMode::kNormal;
  const char* note = "";
};

const PhaseCase kPhaseCases[] = {
    // version reading at start-up: a failed read shows "---" and the update still runs;
    // Start pressed as the device vanishes races the watcher (-7 or -2)
    {"version reading", "drop code=0x0006 skip=1", Action::kNone, kResultOk},
    {"version reading", "status code=0x0006 skip=1 value=0x12", Action::kNone, kResultOk},
    {"version reading", "wrong-code code=0x0006 skip=1", Action::kNone, kResultOk},
    {"version reading", "wrong-length code=0x0006 skip=1", Action::kNone, kResultOk},
    {"version reading", "late code=0x0006 skip=1", Action::kNone, kResultOk},
    {"version reading", "burst type=garbage count=50 code=0x0006", Action::kNone, kResultOk},
    {"version reading", "burst type=stream count=20 code=0x0006", Action::kNone, kResultOk},
    {"version reading", "unplug code=0x0006 skip=1", Action::kNone, kAnyResult},
    // the switch into update mode (up to four tries): the device leaves on the request
    // whatever it answers, so a try that fails leaves the next ones to a lost link (-7)
    // or, once the channel has been reopened in update mode, to a device already there
    // (0): which comes first is a race between the updater and the window's thread
    {"mode switch", "drop code=0x0001 param=0", Action::kNone, kAnyResult},
    {"mode switch", "status code=0x0001 param=0 value=0x12 times=4", Action::kNone, kAnyResult},
    {"mode switch", "wrong-code code=0x0001 param=0", Action::kNone, kAnyResult},
    {"mode switch", "wrong-kind code=0x0001 param=0", Action::kNone, kAnyResult},
    {"mode switch", "wrong-length code=0x0001 param=0", Action::kNone, kAnyResult},
    {"mode switch", "late code=0x0001 param=0", Action::kNone, kAnyResult},
    {"mode switch", "burst type=notification count=30 code=0x0001", Action::kNone, kResultOk},
    {"mode switch", "unplug at=switch", Action::kNone, kAnyResult},
    // the wait for update mode
    {"wait for update mode", "no-return", Action::kNone, kResultNoUpdateMode},
    {"wait for update mode", "return-normal", Action::kNone, kResultNoUpdateMode},
    // the countdown: the bench acts when it takes a countdown step's progress message;
    // on a loaded machine the updater may have finished the countdown and passed the
    // wait after it by then, and the device leaves under the start request instead (-11
    // rather than -2); both are sound and the checks of every run hold either way
    {"countdown", "", Action::kUnplugInCountdown, kAnyResult},
    {"countdown", "", Action::kNormalInCountdown, kAnyResult},
    {"countdown", "", Action::kBurstInCountdown, kResultOk},
    // the start request (three tries)
    {"start request", "reject-start times=1", Action::kNone, kResultOk},
    {"start request", "reject-start times=3", Action::kNone, kResultNotAccepted,
     DeviceMode::kNormal},
    {"start request", "drop code=0x0900", Action::kNone, kResultOk},
    {"start request", "status code=0x0900 value=0x12", Action::kNone, kResultOk},
    {"start request", "wrong-code code=0x0900", Action::kNone, kResultOk},
    {"start request", "wrong-length code=0x0900", Action::kNone, kResultOk},
    {"start request", "late code=0x0900", Action::kNone, kResultOk},
    {"start request", "unplug at=start", Action::kNone, kResultLinkStopped, DeviceMode::kUpdate},
    // the blocks of the first component (three): first, middle and last
    {"first block", "reject-block block=0 times=1", Action::kNone, kResultOk},
    {"first block", "reject-block block=0 times=5", Action::kNone, kResultNotAccepted},
    {"first block", "drop code=0x0901 block=0", Action::kNone, kResultOk},
    {"first block", "unplug at=block block=0", Action::kNone, kResultLinkStopped,
     DeviceMode::kUpdate},
    {"middle block", "drop code=0x0901 block=1", Action::kNone, kResultOk},
    {"middle block", "status code=0x0901 block=1 value=0x12", Action::kNone, kResultOk},
    {"middle block", "wrong-code code=0x0901 block=1", Action::kNone, kResultOk},
    {"middle block", "wrong-length code=0x0901 block=1", Action::kNone, kResultOk},
    {"middle block", "late code=0x0901 block=1", Action::kNone, kResultOk},
    {"middle block", "burst type=garbage count=20 code=0x0901", Action::kNone, kResultOk},
    {"middle block", "unplug at=block block=1", Action::kNone, kResultLinkStopped,
     DeviceMode::kUpdate},
    {"last block", "drop code=0x0901 block=2", Action::kNone, kResultOk},
    {"last block", "last-block-result value=1", Action::kNone, kResultNotAccepted},
    {"last block", "unplug at=block block=2", Action::kNone, kResultLinkStopped,
     DeviceMode::kUpdate},
    // the closing request (five tries, each with the component's own time-out)
    {"closing request", "closing-timeout times=1", Action::kNone, kResultOk},
    {"closing request", "closing-timeout times=5", Action::kNone, kResultCloseNotAccepted},
    {"closing request", "status code=0x0903 value=0x12", Action::kNone, kResultOk},
    {"closing request", "wrong-code code=0x0903", Action::kNone, kResultOk},
    {"closing request", "unplug at=closing", Action::kNone, kResultLinkStopped,
     DeviceMode::kUpdate},
    // the switch back: its result is not looked at, every image was already taken
    {"switch back", "drop code=0x0001 param=1", Action::kNone, kResultOk},
    {"switch back", "status code=0x0001 param=1 value=0x12", Action::kNone, kResultOk},
    {"switch back", "unplug code=0x0001 param=1", Action::kNone, kResultOk},
    // reading the versions after the update
    {"version reading after", "drop code=0x0006 skip=12", Action::kNone, kResultOk},
    {"version reading after", "unplug code=0x0006 skip=12", Action::kNone, kResultOk},
};

TEST(FaultMatrix, EveryPhaseAgainstEveryFaultThatCanHappenThere) {
  std::ostringstream table;
  table << "\n| Phase | Fault | First update | Shown | Second update |\n"
        << "|---|---|---|---|---|\n";
  for (const PhaseCase& c : kPhaseCases) {
    const std::string name =
        std::string(c.phase) + ": " +
        (c.plan[0]                                ? c.plan
         : c.action == Action::kUnplugInCountdown ? "unplug"
         : c.action == Action::kNormalInCountdown ? "back in normal mode"
                                                  : "notification and stream burst");
    const CaseResult r = RunCase(c.plan, c.action, c.replug);
    ExpectSound(r, name);
    if (c.expected == kNoUpdate) {
      EXPECT_FALSE(r.first.updated) << name;
    } else if (c.expected == kAnyResult) {
      EXPECT_TRUE(r.first.updated) << name;
    } else {
      EXPECT_TRUE(r.first.updated) << name;
      EXPECT_EQ(r.first.result, c.expected) << name;
    }
    const std::size_t colon = name.find(": ");
    table << "| " << c.phase << " | `" << name.substr(colon + 2) << "` | " << Outcome(r.first)
          << " | " << (r.first.updated ? std::to_string(r.first.statusText) : "-") << " | "
          << (r.second.result == kResultOk && r.second.failure.empty() ? "ok" : "FAILED") << " |\n";
  }
  Publish(table.str());
}

// ---- sweep 2: every transaction k of a clean update x each fault kind ---------------

struct Transaction {
  std::uint16_t code;
  std::uint8_t param;
  int occurrence;  // earlier requests with the same code
  DeviceMode mode;
  std::string what;
};

std::string Hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

std::vector<Transaction> CleanTransactions() {
  const Bytes package = SmallPackage("1.07");
  UpdateBench bench;
  ComponentSlots slots;
  SplitPackage(package, slots);
  int filled = 0;
  for (const ComponentSlot& slot : slots)
    filled += slot.Filled() ? 1 : 0;
  EXPECT_EQ(filled, 3) << "the package holds three components";
  const RunOutcome clean = bench.Run(package);
  EXPECT_EQ(clean.failure, "");
  EXPECT_EQ(clean.result, kResultOk);
  std::vector<Transaction> list;
  std::map<std::uint16_t, int> seen;
  DeviceMode mode = DeviceMode::kNormal;
  for (const sim::TranscriptEntry& e : bench.Device().TranscriptEntries()) {
    if (e.kind == sim::TranscriptKind::kEvent) {
      if (e.note.starts_with("appeared in update"))
        mode = DeviceMode::kUpdate;
      else if (e.note.starts_with("appeared in normal"))
        mode = DeviceMode::kNormal;
      continue;
    }
    if (e.kind != sim::TranscriptKind::kRequest || e.bytes.size() < 8)
      continue;
    Transaction t;
    t.code = static_cast<std::uint16_t>(e.bytes[1] | (e.bytes[2] << 8));
    t.param = e.bytes[3];
    t.occurrence = seen[t.code]++;
    t.mode = mode;
    t.what = e.note;
    list.push_back(t);
  }
  return list;
}

struct SweepKind {
  const char* name;
  const char* fault;  // fault plan name; the code and skip are added
  Action action;
};

const SweepKind kSweepKinds[] = {
    {"no answer", "drop", Action::kNone},
    {"status 0x12", "status value=0x12", Action::kNone},
    {"wrong code", "wrong-code", Action::kNone},
    {"device gone", "unplug", Action::kNone},
    {"back under the other product ID", "unplug", Action::kBackUnderWrongId},
};

TEST(FaultMatrix, EveryTransactionOfACleanUpdateAgainstEachFaultKind) {
  const std::vector<Transaction> transactions = CleanTransactions();
  ASSERT_GT(transactions.size(), 20u);
  std::ostringstream table;
  table << "\nN = " << transactions.size() << " device transactions in the clean update.\n\n"
        << "| k | Transaction | Mode |";
  for (const SweepKind& kind : kSweepKinds)
    table << " " << kind.name << " |";
  table << "\n|---|---|---|";
  for (std::size_t i = 0; i < std::size(kSweepKinds); ++i)
    table << "---|";
  table << "\n";

  std::map<std::string, int> tally;
  for (std::size_t k = 0; k < transactions.size(); ++k) {
    const Transaction& t = transactions[k];
    table << "| " << k + 1 << " | " << t.what << " | "
          << (t.mode == DeviceMode::kUpdate ? "update" : "normal") << " |";
    for (const SweepKind& kind : kSweepKinds) {
      const std::string plan = std::string(kind.fault) + " code=" + Hex4(t.code) +
                               " skip=" + std::to_string(t.occurrence);
      // A device that vanishes is plugged in again where it was; the switch into update
      // mode that never completed leaves it in normal mode.
      const bool intoUpdate = t.code == 0x0001 && t.param == 0;
      const DeviceMode where = intoUpdate ? DeviceMode::kNormal : t.mode;
      const DeviceMode other = intoUpdate                      ? DeviceMode::kNormal
                               : t.mode == DeviceMode::kUpdate ? DeviceMode::kNormal
                                                               : DeviceMode::kUpdate;
      const CaseResult r = RunCase(plan, kind.action, where, other);
      ExpectSound(r, "k=" + std::to_string(k + 1) + " " + t.what + ": " + plan);
      const std::string outcome = Outcome(r.first);
      ++tally[std::string(kind.name) + " -> " + outcome];
      const bool sound = r.first.failure.empty() && r.second.failure.empty() &&
                         r.second.result == kResultOk && r.faultTaken;
      table << " " << outcome << (sound ? "" : " FAILED") << " |";
    }
    table << "\n";
  }
  table << "\nOutcomes of the first update per fault kind (the second update succeeded in "
           "every case):\n\n";
  for (const auto& [what, count] : tally)
    table << "- " << what << ": " << count << "\n";
  Publish(table.str());
}

}  // namespace
}  // namespace tbr::reliability
