// The device watcher's cost while it only watches: the CPU time of its thread over a
// stretch of probing (60 s by default), with no device and with the device present,
// through the in-process simulated device or through the hidraw backend on a umockdev
// testbed (then the program must run under umockdev-wrapper).
//
// Each benchmark runs once and reports the watcher thread's own CPU time as its time, so
// nothing else in the process (nor the machine's load) counts. Run one benchmark per
// process: DeviceState is process-wide, and two watchers would report changes to it
// against each other.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/device_ids.h"
#include "figures.h"
#include "hid/hidraw_backend.h"
#include "sim/in_process_backend.h"
#include "sim/sim_clock.h"
#include "sim/simulated_device.h"
#include "workflow/device_state.h"
#include "workflow/device_watcher.h"
#ifdef TBR_BENCH_UMOCKDEV
#include "umockdev_testbed.h"
#endif

namespace {

constexpr const char* kWatcherThreadName = "CDeviceWatcher";

std::chrono::seconds WatchDuration() {
  const char* text = std::getenv("TBR_BENCH_WATCH_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

// The kernel's count of nanoseconds the thread `tid` of this process has run.
std::optional<double> ThreadCpuSeconds(const std::string& tid) {
  std::ifstream stat("/proc/self/task/" + tid + "/schedstat");
  unsigned long long ns = 0;
  if (!(stat >> ns)) {
    return std::nullopt;
  }
  return static_cast<double>(ns) / 1e9;
}

// The id of this process's thread with the watcher's name, or "".
std::string WatcherTid() {
  std::string found;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return found;
  }
  while (const dirent* entry = readdir(tasks)) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == "..") {
      continue;
    }
    std::ifstream comm("/proc/self/task/" + tid + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == kWatcherThreadName) {
      found = tid;
    }
  }
  closedir(tasks);
  return found;
}

// Runs a production-timed watcher on `backend` (nullptr: the default, hidraw) for the
// watch duration; the iteration time is the watcher thread's CPU time.
void Watch(benchmark::State& state, tbr::HidBackend* backend, std::int32_t expected) {
  const auto duration = WatchDuration();
  for (auto _ : state) {
    auto watcher = std::make_shared<tbr::CDeviceWatcher>(tbr::Timing::Production(), backend);
    if (!tbr::StartDeviceWatcher(*watcher, nullptr, nullptr)) {
      state.SkipWithError("the watcher did not start");
      break;
    }
    const std::string tid = WatcherTid();
    const auto before = ThreadCpuSeconds(tid);
    std::this_thread::sleep_for(duration);
    const auto after = ThreadCpuSeconds(tid);
    const std::int32_t found = tbr::DeviceState().load();
    watcher->Shutdown();
    if (!before || !after) {
      state.SkipWithError("the watcher thread's CPU time cannot be read");
      break;
    }
    if (found != expected) {
      state.SkipWithError("the watcher did not find what the testbed holds");
      break;
    }
    state.SetIterationTime(*after - *before);
  }
  state.counters["watched_s"] = static_cast<double>(duration.count());
}

// range(0): 1 with the device present (in normal mode), 0 without.
void WatchInProcess(benchmark::State& state) {
  tbr::sim::DeviceConfig config;
  config.initialMode =
      state.range(0) != 0 ? tbr::sim::DeviceMode::kNormal : tbr::sim::DeviceMode::kAbsent;
  auto device = std::make_shared<tbr::sim::SimulatedDevice>(
      config, std::make_shared<tbr::sim::SteadySimClock>());
  tbr::sim::InProcessBackend backend(device);
  Watch(state, &backend, state.range(0) != 0 ? tbr::kDeviceStateNormal : tbr::kDeviceStateAbsent);
}
BENCHMARK(WatchInProcess)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The hidraw backend on a sysfs tree and a device node on disk, without the testbed's
// preload: what the probes cost the product itself (the node is a plain file, which
// opens like an idle hidraw node).
void WatchSysfsTree(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("tbr-watch-" + std::to_string(getpid()));
  const fs::path device = root / "sys/class/hidraw/hidraw0/device";
  fs::create_directories(root / "dev");
  fs::create_directories(root / "sys/class/hidraw");
  if (state.range(0) != 0) {
    fs::create_directories(device);
    char uevent[64];
    std::snprintf(uevent, sizeof uevent, "HID_ID=0003:%08X:%08X\n", tbr::kUsbVendorId,
                  tbr::kProductIdNormal);
    std::ofstream(device / "uevent") << uevent;
    // Vendor page, one 64-byte input and one 64-byte output report, no report IDs.
    const unsigned char descriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                                        0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
                                        0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
    std::ofstream(device / "report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptor), sizeof descriptor);
    std::ofstream(root / "dev/hidraw0") << "";
  }
  tbr::HidrawBackend backend((root / "sys").string(), (root / "dev").string());
  Watch(state, &backend, state.range(0) != 0 ? tbr::kDeviceStateNormal : tbr::kDeviceStateAbsent);
  fs::remove_all(root);
}
BENCHMARK(WatchSysfsTree)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#ifdef TBR_BENCH_UMOCKDEV
void WatchHidraw(benchmark::State& state) {
  if (!tbr::testing::UmockdevTestbed::InMockEnvironment()) {
    state.SkipWithError("run under umockdev-wrapper");
    return;
  }
  tbr::testing::UmockdevTestbed testbed;
  if (state.range(0) != 0) {
    testbed.AddHidDevice({tbr::kUsbVendorId, tbr::kProductIdNormal});
  }
  Watch(state, nullptr, state.range(0) != 0 ? tbr::kDeviceStateNormal : tbr::kDeviceStateAbsent);
}
BENCHMARK(WatchHidraw)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

void PrintFigures(const tbr::bench::CollectingReporter& reporter) {
  const struct {
    const char* benchmark;
    const char* figure;
  } rows[] = {
      {"WatchInProcess/0", "watching, no device, in-process"},
      {"WatchInProcess/1", "watching, device present, in-process"},
      {"WatchHidraw/0", "watching, no device, hidraw on umockdev"},
      {"WatchHidraw/1", "watching, device present, hidraw on umockdev"},
      {"WatchSysfsTree/0", "(reference) watching, no device, hidraw on a tree on disk"},
      {"WatchSysfsTree/1", "(reference) watching, device present, hidraw on a tree on disk"},
  };
  for (const auto& row : rows) {
    const auto* times = reporter.Find(row.benchmark);
    if (times == nullptr) {
      continue;  // not this process's share of the figures
    }
    const double watched = tbr::bench::Median(times->counters.at("watched_s"));
    const double share = tbr::bench::Median(times->real) / watched * 100;
    tbr::bench::PrintFigure(row.figure,
                            tbr::bench::Format("%.3f %% of one core (%.1f ms CPU in %.0f s)", share,
                                               tbr::bench::Median(times->real) * 1000, watched),
                            "below 0.2 %", share < 0.2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return tbr::bench::RunBenchmarks(argc, argv, PrintFigures);
}
