// Start-up and memory of the desktop application against a bare Qt dialog program, both
// offscreen. Each run starts the program as a child and takes, from the kernel's account
// of the child (wait4), its CPU time (user + system) and its peak resident memory; the
// wall time is recorded too, but on a busy machine the CPU time is the figure. The two
// programs run in turn, so both see the same load.
//
// Usage: startup_bench --reference=<bare dialog program> [--app=<program> [--app-args=..]]
//                      [--memory-args=...] [Google Benchmark options]
// --app-args are the arguments that make the application end once its main dialog is
// ready; --memory-args those that make it run a whole simulated update and end.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "figures.h"

extern char** environ;

namespace {

struct Programs {
  std::string reference;
  std::string app;
  std::vector<std::string> appArgs;
  std::vector<std::string> memoryArgs;
};

Programs& Configured() {
  static Programs programs;
  return programs;
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

struct ChildRun {
  bool ok = false;
  double cpuSeconds = 0;
  double wallSeconds = 0;
  double peakRssMb = 0;
};

ChildRun RunChild(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);
  ChildRun run;
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return run;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    return run;
  }
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The iteration time is the child's CPU time; wall time and peak memory are counters.
void Measure(benchmark::State& state, const std::string& program,
             const std::vector<std::string>& args) {
  std::vector<double> rss;
  std::vector<double> wall;
  for (auto _ : state) {
    const ChildRun run = RunChild(program, args);
    if (!run.ok) {
      state.SkipWithError(("the program failed: " + program).c_str());
      break;
    }
    state.SetIterationTime(run.cpuSeconds);
    rss.push_back(run.peakRssMb);
    wall.push_back(run.wallSeconds);
  }
  state.counters["peak_rss_mb"] = tbr::bench::Median(rss);
  state.counters["wall_ms"] = tbr::bench::Median(wall) * 1000;
}

void StartReference(benchmark::State& state) {
  Measure(state, Configured().reference, {});
}
void StartApplication(benchmark::State& state) {
  Measure(state, Configured().app, Configured().appArgs);
}
void WholeSimulatedUpdate(benchmark::State& state) {
  Measure(state, Configured().app, Configured().memoryArgs);
}

void PrintFigures(const tbr::bench::CollectingReporter& reporter) {
  using tbr::bench::Format;
  using tbr::bench::Median;
  const auto* reference = reporter.Find("StartReference");
  const auto* app = reporter.Find("StartApplication");
  const auto* update = reporter.Find("WholeSimulatedUpdate");
  const char* const kStartUp = "start-up";
  const char* const kMemory = "memory";
  if (reference == nullptr) {
    tbr::bench::PrintMissingFigure(kStartUp, "the bare Qt dialog program did not run");
    tbr::bench::PrintMissingFigure(kMemory, "the bare Qt dialog program did not run");
    return;
  }
  const double refCpu = Median(reference->real);
  const double refRss = Median(reference->counters.at("peak_rss_mb"));
  const std::string refText =
      Format("bare Qt dialog: CPU %.0f ms, peak %.1f MB", refCpu * 1000, refRss);
  if (app != nullptr) {
    const double ratio = Median(app->real) / refCpu;
    tbr::bench::PrintFigure(
        kStartUp,
        Format("%.2f x (CPU %.0f ms against ", ratio, Median(app->real) * 1000) + refText + ")",
        "at most 1.5 x", ratio <= 1.5);
  } else {
    tbr::bench::PrintMissingFigure(kStartUp, "no application given (" + refText + ")");
  }
  if (update != nullptr) {
    const double more = Median(update->counters.at("peak_rss_mb")) - refRss;
    tbr::bench::PrintFigure(kMemory,
                            Format("%+.1f MB (peak %.1f MB against %.1f MB)", more,
                                   Median(update->counters.at("peak_rss_mb")), refRss),
                            "at most 15 MB more", more <= 15);
  } else {
    tbr::bench::PrintMissingFigure(kMemory, "no application given (" + refText + ")");
  }
}

bool TakeOption(const char* arg, const char* name, std::string* value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') {
    return false;
  }
  *value = arg + n + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Programs& programs = Configured();
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string words;
    if (TakeOption(argv[i], "--reference", &programs.reference) ||
        TakeOption(argv[i], "--app", &programs.app)) {
      continue;
    }
    if (TakeOption(argv[i], "--app-args", &words)) {
      programs.appArgs = SplitWords(words);
      continue;
    }
    if (TakeOption(argv[i], "--memory-args", &words)) {
      programs.memoryArgs = SplitWords(words);
      continue;
    }
    rest.push_back(argv[i]);
  }
  if (programs.reference.empty()) {
    std::fprintf(stderr, "usage: %s --reference=<bare dialog program> [--app=<program>]\n",
                 argv[0]);
    return EXIT_FAILURE;
  }
  // Offscreen, like the GUI tests: no display needed, the same for both programs.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  benchmark::RegisterBenchmark("StartReference", StartReference)
      ->Iterations(1)
      ->Repetitions(9)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  if (!programs.app.empty()) {
    benchmark::RegisterBenchmark("StartApplication", StartApplication)
        ->Iterations(1)
        ->Repetitions(9)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (!programs.memoryArgs.empty()) {
      benchmark::RegisterBenchmark("WholeSimulatedUpdate", WholeSimulatedUpdate)
          ->Iterations(1)
          ->Repetitions(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  return tbr::bench::RunBenchmarks(static_cast<int>(rest.size()), rest.data(), PrintFigures);
}
