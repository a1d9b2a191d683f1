#pragma once

// The benchmark programs' shared ending: a reporter that keeps every run's times beside
// the console output, and the figure lines scripts/bench gathers into its one table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace tbr::bench {

// Per benchmark (by its run name), the CPU and real seconds of each repetition.
class CollectingReporter final : public benchmark::ConsoleReporter {
 public:
  struct Times {
    std::vector<double> cpu;
    std::vector<double> real;
    std::map<std::string, std::vector<double>> counters;  // one value per repetition
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
        continue;
      }
      Times& t = times_[run.run_name.function_name + Suffix(run)];
      const double n = static_cast<double>(run.iterations);
      t.cpu.push_back(run.cpu_accumulated_time / n);
      t.real.push_back(run.real_accumulated_time / n);
      for (const auto& [name, counter] : run.counters) {
        t.counters[name].push_back(counter.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Nullptr when the benchmark did not run (filtered out, or it failed).
  const Times* Find(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() || found->second.cpu.empty() ? nullptr : &found->second;
  }

 private:
  static std::string Suffix(const Run& run) {
    return run.run_name.args.empty() ? std::string() : "/" + run.run_name.args;
  }
  std::map<std::string, Times> times_;
};

// The median: robust against the odd repetition a busy machine spoils.
inline double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One row of the table: "@figure<TAB>figure<TAB>measured<TAB>goal<TAB>verdict".
inline void PrintFigure(const std::string& figure, const std::string& measured,
                        const std::string& goal, bool met) {
  std::printf("@figure\t%s\t%s\t%s\t%s\n", figure.c_str(), measured.c_str(), goal.c_str(),
              met ? "met" : "MISSED");
  std::fflush(stdout);
}

inline void PrintMissingFigure(const std::string& figure, const std::string& why) {
  std::printf("@figure\t%s\tnot measured: %s\t\tMISSED\n", figure.c_str(), why.c_str());
  std::fflush(stdout);
}

inline std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// Every benchmark program's main: runs the benchmarks its arguments select, then prints
// its figure lines from what they measured.
inline int RunBenchmarks(int argc, char** argv,
                         void (*printFigures)(const CollectingReporter& reporter)) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return EXIT_FAILURE;
  }
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printFigures(reporter);
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}

}  // namespace tbr::bench
