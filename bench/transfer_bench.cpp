// The firmware transfer against the transport:
// - host overhead: the shipped package written with WriteFirmwareImage to the in-process
//   simulated device without pacing, against a raw pump that writes the very same request
//   reports and reads one answer report per request through the same backend, with no
//   framing, checksums, validation or receive thread. Both measure the process's CPU time,
//   so the simulated device's own work is in both and a busy machine shifts neither.
// - paced transfer: the same transfer with the device paced at one report per millisecond
//   each way, in real time, against the wire time of this stop-and-wait protocol:
//   (request reports + answer reports) x 1 ms.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "commands/firmware_transfer.h"
#include "common/device_ids.h"
#include "common/wire_format.h"
#include "figures.h"
#include "firmware/package.h"
#include "link/device_link.h"
#include "link/result_code.h"
#include "res/builtin_package.h"
#include "sim/in_process_backend.h"
#include "sim/sim_clock.h"
#include "sim/simulated_device.h"

namespace {

using Report = std::vector<std::uint8_t>;  // a whole report: report ID, then 64 bytes
constexpr int kWireMillisPerReport = 1;

// The shipped package's images, in package order.
std::vector<std::vector<std::uint8_t>> ShippedImages() {
  std::vector<std::vector<std::uint8_t>> images;
  tbr::WalkPackage(tbr::BuiltinPackage(), [&](const tbr::PackageImage& found) {
    const auto bytes = tbr::BuiltinPackage().subspan(found.offset, found.length);
    images.emplace_back(bytes.begin(), bytes.end());
    return true;
  });
  return images;
}

const std::vector<std::vector<std::uint8_t>>& Images() {
  static const auto images = ShippedImages();
  return images;
}

// A simulated device in update mode and its in-process backend.
struct Rig {
  explicit Rig(bool pacing) {
    tbr::sim::DeviceConfig config;
    config.initialMode = tbr::sim::DeviceMode::kUpdate;
    config.pacing = pacing;
    device = std::make_shared<tbr::sim::SimulatedDevice>(
        config, std::make_shared<tbr::sim::SteadySimClock>());
    backend = std::make_unique<tbr::sim::InProcessBackend>(device);
  }
  std::shared_ptr<tbr::sim::SimulatedDevice> device;
  std::unique_ptr<tbr::sim::InProcessBackend> backend;
};

// Records what passes through a connection: the raw pump replays these reports.
class RecordingBackend final : public tbr::HidBackend {
 public:
  explicit RecordingBackend(tbr::HidBackend& inner) : inner_(inner) {}

  std::vector<tbr::HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
  std::unique_ptr<tbr::HidConnection> Open(const tbr::HidInterfaceInfo& info,
                                           tbr::HidOpenError* error) override {
    auto connection = inner_.Open(info, error);
    if (!connection) {
      return nullptr;
    }
    return std::make_unique<Connection>(std::move(connection), *this);
  }

  std::vector<Report> Written() {
    std::lock_guard hold(mutex_);
    return written_;
  }
  std::size_t ReadCount() {
    std::lock_guard hold(mutex_);
    return readCount_;
  }

 private:
  class Connection final : public tbr::HidConnection {
   public:
    Connection(std::unique_ptr<tbr::HidConnection> inner, RecordingBackend& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    tbr::HidIoResult Read(std::span<std::uint8_t> report, int timeoutMs) override {
      const tbr::HidIoResult result = inner_->Read(report, timeoutMs);
      if (result == tbr::HidIoResult::kOk) {
        std::lock_guard hold(owner_.mutex_);
        ++owner_.readCount_;
      }
      return result;
    }
    tbr::HidIoResult Write(std::span<const std::uint8_t> report, int timeoutMs) override {
      {
        std::lock_guard hold(owner_.mutex_);
        owner_.written_.emplace_back(report.begin(), report.end());
      }
      return inner_->Write(report, timeoutMs);
    }
    void WakeReader() override { inner_->WakeReader(); }

   private:
    std::unique_ptr<tbr::HidConnection> inner_;
    RecordingBackend& owner_;
  };

  tbr::HidBackend& inner_;
  std::mutex mutex_;
  std::vector<Report> written_;
  std::size_t readCount_ = 0;
};

// Writes every shipped image with number 0x88's handler; the ResultCode of the first
// failure, or 0.
int WriteShipped(tbr::HidBackend& backend) {
  tbr::DeviceLink link(tbr::Timing::Production(), &backend);
  if (!link.Open(tbr::kProductIdUpdate)) {
    return tbr::kResultTimeout;
  }
  for (const auto& image : Images()) {
    tbr::CommandArgs args;
    tbr::FirmwareImageArgs{image.data(), static_cast<std::uint32_t>(image.size()), nullptr, nullptr}
        .StoreInto(args);
    if (const int result = tbr::WriteFirmwareImage(link, &args); result != tbr::kResultOk) {
      return result;
    }
  }
  return tbr::kResultOk;
}

// The host's request reports of one whole transfer, grouped by request.
struct Recording {
  std::vector<std::vector<Report>> requests;
  std::size_t requestReports = 0;
  std::size_t answerReports = 0;
};

const Recording& Recorded() {
  static const Recording recording = [] {
    Rig rig(false);
    RecordingBackend recorder(*rig.backend);
    Recording r;
    if (WriteShipped(recorder) != tbr::kResultOk) {
      std::fprintf(stderr, "the shipped package was not accepted by the simulated device\n");
      std::exit(EXIT_FAILURE);
    }
    for (Report& report : recorder.Written()) {
      if (report[1 + tbr::kReportMarkerOffset] == tbr::marker::kRequestFirst ||
          r.requests.empty()) {
        r.requests.emplace_back();
      }
      r.requests.back().push_back(std::move(report));
      ++r.requestReports;
    }
    r.answerReports = recorder.ReadCount();
    return r;
  }();
  return recording;
}

void SetReportCounters(benchmark::State& state) {
  const Recording& r = Recorded();
  state.counters["requests"] = static_cast<double>(r.requests.size());
  state.counters["request_reports"] = static_cast<double>(r.requestReports);
  state.counters["answer_reports"] = static_cast<double>(r.answerReports);
}

// range(0): 1 for a device paced like a full-speed interrupt endpoint.
void TransferShippedPackage(benchmark::State& state) {
  Recorded();  // recorded once, outside every measurement
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<Rig>(state.range(0) != 0);
    state.ResumeTiming();
    if (const int result = WriteShipped(*rig->backend); result != tbr::kResultOk) {
      state.SkipWithError("the transfer failed");
      break;
    }
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  SetReportCounters(state);
}

// range(0): as above. Writes the recorded reports one request at a time and reads the
// one-report answer after each, on one thread.
void RawPump(benchmark::State& state) {
  const Recording& recording = Recorded();
  Report answer(tbr::kReportPayloadLength + 1);
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<Rig>(state.range(0) != 0);
    const auto found = rig->backend->Enumerate();
    auto connection = found.empty() ? nullptr : rig->backend->Open(found.front(), nullptr);
    state.ResumeTiming();
    if (!connection) {
      state.SkipWithError("the simulated device cannot be opened");
      break;
    }
    bool ok = true;
    for (const auto& request : recording.requests) {
      for (const Report& report : request) {
        ok = ok && connection->Write(report, 500) == tbr::HidIoResult::kOk;
      }
      ok = ok && connection->Read(answer, 5000) == tbr::HidIoResult::kOk;
    }
    if (!ok) {
      state.SkipWithError("the raw pump lost the device");
      break;
    }
    state.PauseTiming();
    connection.reset();
    rig.reset();
    state.ResumeTiming();
  }
  SetReportCounters(state);
}

BENCHMARK(TransferShippedPackage)
    ->Name("TransferShippedPackage/unpaced")
    ->Arg(0)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RawPump)
    ->Name("RawPump/unpaced")
    ->Arg(0)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TransferShippedPackage)
    ->Name("TransferShippedPackage/paced")
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The reference for the paced figure: what the paced device itself allows on this
// machine, with no host work between the reports.
BENCHMARK(RawPump)
    ->Name("RawPump/paced")
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Under which scheduling the paced runs took place: scripts/bench gives them a real-time
// priority where it may, so that other processes' load does not delay the 1 ms slots.
std::string Scheduling() {
  return sched_getscheduler(0) == SCHED_FIFO ? "real-time priority" : "normal priority";
}

// Prints the figures whose benchmarks ran in this process.
void PrintFigures(const tbr::bench::CollectingReporter& reporter) {
  using tbr::bench::Format;
  using tbr::bench::Median;
  const Recording& r = Recorded();
  const auto* transfer = reporter.Find("TransferShippedPackage/unpaced/0");
  const auto* pump = reporter.Find("RawPump/unpaced/0");
  if (transfer != nullptr && pump != nullptr) {
    const double ours = Median(transfer->cpu);
    const double raw = Median(pump->cpu);
    const double ratio = ours / raw;
    tbr::bench::PrintFigure(
        "host overhead of a transfer",
        Format("%.3f x (CPU %.0f ms against %.0f ms)", ratio, ours * 1000, raw * 1000),
        "at most 1.25 x", ratio <= 1.25);
  }
  const double wire =
      static_cast<double>(r.requestReports + r.answerReports) * kWireMillisPerReport / 1000;
  const auto paced = [&](const char* benchmark, const char* figure) {
    const auto* times = reporter.Find(benchmark);
    if (times == nullptr) {
      return;
    }
    const double took = Median(times->real);
    const double ratio = took / wire;
    tbr::bench::PrintFigure(
        figure,
        Format("%.4f x (%.2f s against %.3f s of wire time: ", ratio, took, wire) +
            Format("%.0f request + %.0f answer reports; ", static_cast<double>(r.requestReports),
                   static_cast<double>(r.answerReports)) +
            Scheduling() + ")",
        "at most 1.03 x", ratio <= 1.03);
  };
  paced("TransferShippedPackage/paced/1", "paced transfer against the wire");
  paced("RawPump/paced/1", "(reference) paced raw pump against the wire");
}

}  // namespace

int main(int argc, char** argv) {
  return tbr::bench::RunBenchmarks(argc, argv, PrintFigures);
}
