#include "update_bench.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/ui_strings.h"
#include "common/message_sink.h"
#include "firmware/package.h"
#include "fwpack/image_builder.h"
#include "fwpack/image_description.h"
#include "link/result_code.h"
#include "queue_sink.h"
#include "test_images.h"
#include "workflow/device_state.h"

namespace tbr::reliability {

namespace {

// Only a hang waits this long: every step of a run posts far sooner.
constexpr auto kHangBound = std::chrono::seconds(20);

// The selector that reports each ComponentKind's version, as the host asks for it.
constexpr std::uint8_t kSelectors[] = {0x00, 0x21, 0x20, 0x22, 0x01, 0x01};

constexpr std::uint16_t kCodeStart = 0x0900;
constexpr std::uint16_t kCodeBlock = 0x0901;
constexpr std::size_t kHeader = 8;

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text)
    out.push_back(static_cast<char>(c));
  return out;
}

// The device's version text as the host shows it: up to four characters, leading "0"s
// dropped while a digit follows.
std::string ShownVersion(const sim::VersionText& text) {
  std::size_t length = 0;
  while (length < 4 && text[length] != 0)
    ++length;
  std::size_t start = 0;
  while (start + 1 < length && text[start] == '0' && text[start + 1] >= '0' &&
         text[start + 1] <= '9') {
    ++start;
  }
  return std::string(text.begin() + static_cast<std::ptrdiff_t>(start),
                     text.begin() + static_cast<std::ptrdiff_t>(length));
}

class CountedConnection final : public HidConnection {
 public:
  CountedConnection(std::unique_ptr<HidConnection> inner, std::shared_ptr<std::atomic<int>> open)
      : inner_(std::move(inner)), open_(std::move(open)) {
    ++*open_;
  }
  ~CountedConnection() override { --*open_; }
  HidIoResult Read(std::span<std::uint8_t> report, int timeoutMs) override {
    return inner_->Read(report, timeoutMs);
  }
  HidIoResult Write(std::span<const std::uint8_t> report, int timeoutMs) override {
    return inner_->Write(report, timeoutMs);
  }
  void WakeReader() override { inner_->WakeReader(); }

 private:
  std::unique_ptr<HidConnection> inner_;
  std::shared_ptr<std::atomic<int>> open_;
};

std::int32_t StateOf(sim::DeviceMode mode) {
  switch (mode) {
    case sim::DeviceMode::kNormal:
      return kDeviceStateNormal;
    case sim::DeviceMode::kUpdate:
      return kDeviceStateUpdate;
    default:
      return kDeviceStateAbsent;
  }
}

}  // namespace

Timing BenchTiming() {
  Timing t;
  t.probeInterval = Millis{2};
  t.reportWrite = Millis{2000};
  t.countdownStep = Millis{1};
  t.waitUpdateMode = Millis{2000};
  // The wait after the countdown finds the device already there in a healthy run (the
  // first wait saw it); only a device that is gone and stays gone runs it out.
  t.waitUpdateModeAgain = Millis{250};
  t.updateModePoll = Millis{2};
  t.threadStop = Millis{10000};
  // 5,000 ms answers become 1,000 ms. The simulated device answers at once, but the
  // link's receive thread has to run to take the answer: at 250 ms a loaded machine
  // (load 15 on two cores) sometimes kept it waiting longer, and a healthy exchange
  // timed out. It answers a closing request as fast as any other, so no command needs
  // longer: the closing's time-outs (2 to 20 s divided) are capped to the same 1,000 ms,
  // so an unanswered closing costs what an unanswered version read costs.
  t.defaultCommand = Millis{1000};
  t.commandTimeoutDivisor = 5;
  t.commandTimeoutCap = Millis{1000};
  return t;
}

Bytes SmallPackage(const std::string& version) {
  const std::string digits = version.substr(0, 1) + version.substr(2);  // "1.07" -> "107"
  // A "TIPA" image takes the rest of the package, so it comes last.
  const std::vector<std::string> lines = {
      "kind=2,size=9000,seed=2,version=" + version,
      "kind=4,size=5000,seed=3,version=" + digits.substr(1),
      "kind=0,size=8300,seed=1,version=0" + digits,
  };
  std::vector<fwpack::ImageDescription> descriptions;
  std::string error;
  for (const std::string& line : lines) {
    auto description = fwpack::ParseImageDescription(line, error);
    if (!description)
      return {};
    descriptions.push_back(*description);
  }
  return fwpack::BuildPackage(descriptions, error).value_or(Bytes{});
}

std::unique_ptr<HidConnection> CountingBackend::Open(const HidInterfaceInfo& info,
                                                     HidOpenError* error) {
  auto connection = inner_.Open(info, error);
  if (connection == nullptr)
    return nullptr;
  return std::make_unique<CountedConnection>(std::move(connection), open_);
}

UpdateBench::UpdateBench(const std::string& faultPlan)
    : device_([&] {
        sim::DeviceConfig config;
        config.modeSwitchDelay = kSwitchDelay;
        if (auto error = config.faults.Parse(faultPlan))
          throw std::invalid_argument(*error);
        return std::make_shared<sim::SimulatedDevice>(std::move(config), clock_);
      }()),
      inner_(device_) {}

UpdateBench::~UpdateBench() = default;

void UpdateBench::AdvanceSwitch() {
  clock_->Advance(kSwitchDelay);
}

std::string UpdateBench::DeviceVersion(std::uint8_t selector) {
  const auto text = device_->Version(selector);
  return text ? ShownVersion(*text) : std::string("(none)");
}

bool UpdateBench::DeviceHasPackageVersions(const Bytes& package) {
  ComponentSlots slots;
  SplitPackage(package, slots);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (slots[k].Filled() && DeviceVersion(kSelectors[k]) != Narrow(slots[k].packageVersion))
      return false;
  }
  return true;
}

// Every image announced by a start request must be one of the package's (same size and
// check value), and every block must carry that image's bytes at its offset: what goes
// to the device is exactly what validated.
std::string UpdateBench::CheckSentImages(const Bytes& package, std::size_t transcriptFrom) {
  std::vector<std::span<const std::uint8_t>> images;
  WalkPackage(package, [&](const PackageImage& image) {
    images.emplace_back(package.data() + image.offset, image.length);
    return true;
  });
  const auto entries = device_->TranscriptEntries();
  // The image of the last start request (none yet: null). A pointer rather than an
  // optional span, which MinGW's GCC 12 takes for uninitialized at -O1.
  const std::span<const std::uint8_t>* current = nullptr;
  for (std::size_t i = transcriptFrom; i < entries.size(); ++i) {
    const sim::TranscriptEntry& e = entries[i];
    if (e.kind != sim::TranscriptKind::kRequest || e.bytes.size() < kHeader)
      continue;
    const auto code = static_cast<std::uint16_t>(e.bytes[1] | (e.bytes[2] << 8));
    const std::uint8_t* payload = e.bytes.data() + kHeader;
    const std::size_t length = e.bytes.size() - kHeader;
    if (code == kCodeStart) {
      if (length < 5)
        return "a start request too short to name an image";
      const std::uint32_t size = Le32(payload + 1);
      current = nullptr;
      for (const auto& image : images) {
        if (image.size() == size)
          current = &image;
      }
      if (!current)
        return "a start request for an image of " + std::to_string(size) +
               " bytes that the package does not hold";
    } else if (code == kCodeBlock) {
      if (!current)
        return "a block sent without a start request";
      if (length < 6)
        return "a block request too short";
      const std::uint32_t offset = Le32(payload);
      const std::size_t n = length - 6;
      if (offset > current->size() || n > current->size() - offset ||
          !std::equal(payload + 6, payload + 6 + n, current->begin() + offset)) {
        return "a block at offset " + std::to_string(offset) + " that is not the image's";
      }
    }
  }
  return {};
}

RunOutcome UpdateBench::Run(const Bytes& package, const BenchHooks& hooks) {
  RunOutcome out;
  const std::size_t transcriptFrom = device_->TranscriptEntries().size();
  const int threadsBefore = ThreadCount();
  test::FakeView view;
  test::QueueSink sink;
  {
    UpdaterController controller(view, sink, BenchTiming(), &backend_);
    std::int32_t lastState = kDeviceStateUnknown;
    const char* phase = "";
    bool absentForGood = false;
    const auto pumpUntil = [&](const std::function<bool()>& done) {
      while (!done()) {
        test::QueueSink::Message m;
        if (!sink.Take(&m, kHangBound)) {
          out.hung = true;
          out.hungWhile = phase;
          return false;
        }
        if (m.message == kMsgUpdateProgress) {
          if (hooks.onProgress)
            hooks.onProgress(static_cast<int>(m.wParam));
          continue;
        }
        controller.HandleMessage(m.message, m.wParam, 0);
        if (m.message != kMsgDeviceState)
          continue;
        lastState = static_cast<std::int32_t>(m.wParam);
        absentForGood = false;
        if (lastState == kDeviceStateAbsent) {
          if (hooks.onAbsent)
            hooks.onAbsent();
          else
            AdvanceSwitch();
          absentForGood = device_->Mode() == sim::DeviceMode::kAbsent;
        }
      }
      return true;
    };

    phase = "starting";
    controller.BeginStartUp();
    if (!controller.CompleteStartUp(test::Parsed(package))) {
      out.failure = "the package did not load";
      return out;
    }
    pumpUntil([&] { return controller.StartEnabled() || absentForGood; });
    out.startEnabled = controller.StartEnabled();
    if (hooks.beforeStart)
      hooks.beforeStart(controller, view);
    if (out.startEnabled && !out.hung) {
      controller.OnStart();
      if (controller.State() == DialogState::kUpdating) {
        phase = "updating";
        pumpUntil([&] { return controller.State() == DialogState::kFinished; });
        out.updated = controller.State() == DialogState::kFinished;
        // The device settles: back on the bus and read again, gone for good, or still in
        // update mode where the watcher last saw it (then no report comes: the watcher
        // runs on). A device back in normal mode is always read again, even when the
        // watcher saw it return before the update's end was handled: waiting for that
        // read keeps the number of transactions of a run the same from run to run.
        if (out.updated) {
          phase = "settling";
          pumpUntil([&] {
            return controller.ChannelConnected() || absentForGood ||
                   (lastState == kDeviceStateUpdate && lastState == StateOf(device_->Mode()));
          });
        }
      }
    }
    out.result = controller.LastResult();
    out.statusText = controller.StatusId();
    out.shown = view.results;
    out.verified = !view.verified.empty() && view.verified.back();
  }

  // The promises every run keeps.
  std::ostringstream why;
  if (out.hung)
    why << "hung while " << out.hungWhile << "; ";
  if (out.updated) {
    if (out.shown.size() != 1 || out.shown[0] != out.result)
      why << "the view was not shown the one result; ";
    // A device that went at the switch back (or while read back) is not verified: 4006.
    if ((out.statusText == kTextUpdated) != (out.result == kResultOk && out.verified))
      why << "status " << out.statusText << " for result " << out.result
          << (out.verified ? " (verified)" : " (not verified)") << "; ";
    if (out.verified && !DeviceHasPackageVersions(package))
      why << "success shown but the device is not at the package's versions; ";
  }
  if (const std::string sent = CheckSentImages(package, transcriptFrom); !sent.empty())
    why << sent << "; ";
  if (backend_.OpenConnections() != 0)
    why << backend_.OpenConnections() << " connection(s) left open; ";
  // A worker that has signalled its end may still be leaving the kernel for a moment;
  // one left behind stays.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ThreadCount() > threadsBefore && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (ThreadCount() != threadsBefore)
    why << ThreadCount() - threadsBefore << " thread(s) left behind; ";
  out.failure = why.str();
  return out;
}

}  // namespace tbr::reliability
