// Validation of the shipped images, the walk of the shipped package, and Crc16 against
// Boost.CRC's table-driven CRC-16/GENIBUS over the same 3 MB (the package itself).
#include <benchmark/benchmark.h>

#include <boost/crc.hpp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "figures.h"
#include "firmware/crc16.h"
#include "firmware/firm_file.h"
#include "firmware/package.h"
#include "res/builtin_package.h"

namespace {

// Times image validation, package splitting and two CRC implementations over the built-in package,
// then turns median CPU times into two ratios. The entry point first checks that both CRCs agree,
// then hands over to RunBenchmarks, which runs the selected benchmarks and passes their times to
// PrintFigures. Results are looked up there by benchmark name, so renaming a benchmark or changing
// its arguments means changing those strings too. This constant is the split point: bytes before
// it are the "UAMC" image, the rest the "FWUP" image.
constexpr std::size_t kUamcSize = 2739684;

using BoostGenibus = boost::crc_optimal<16, 0x1021, 0xFFFF, 0xFFFF, false, false>;

// Each call starts a new CRC object from 0xFFFF, and checksum() applies the final XOR, so empty
// input gives 0xFFFF ^ 0xFFFF = 0.
std::uint16_t BoostCrc(std::span<const std::uint8_t> bytes) {
  BoostGenibus crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

void Crc16Ours(benchmark::State& state) {
  const std::span<const std::uint8_t> bytes = tbr::BuiltinPackage();
  for (auto _ : state) {
    // Without a use of the result, the compiler could drop the call and the loop would time
    // nothing.
    benchmark::DoNotOptimize(tbr::Crc16(bytes.data(), bytes.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(Crc16Ours)->Unit(benchmark::kMicrosecond);

void Crc16Boost(benchmark::State& state) {
  const std::span<const std::uint8_t> bytes = tbr::BuiltinPackage();
  for (auto _ : state) {
    benchmark::DoNotOptimize(BoostCrc(bytes));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(Crc16Boost)->Unit(benchmark::kMicrosecond);

// One pass of Crc16 over the "UAMC" image: what an image check cannot go below.
void Crc16UamcImage(benchmark::State& state) {
  // The package must hold at least kUamcSize bytes; a shorter one makes subspan undefined.
  const std::span<const std::uint8_t> image = tbr::BuiltinPackage().subspan(0, kUamcSize);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tbr::Crc16(image.data(), image.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(Crc16UamcImage)->Unit(benchmark::kMicrosecond);

// `image` 0: the "UAMC" image, 1: the "FWUP" image.
void LoadShippedImage(benchmark::State& state) {
  const std::span<const std::uint8_t> package = tbr::BuiltinPackage();
  const std::span<const std::uint8_t> image =
      state.range(0) == 0 ? package.subspan(0, kUamcSize) : package.subspan(kUamcSize);
  // Copied before the loop, so the copy stays out of the measured time; all iterations load from
  // this one buffer.
  std::vector<std::uint8_t> buffer(image.begin(), image.end());
  for (auto _ : state) {
    // A new object per iteration, so its construction and destruction are timed as well.
    tbr::CFirmFile file;
    // Zero means success here, whereas SplitPackage below signals it with 1.
    if (file.Load(buffer.data(), buffer.size()) != 0) {
      state.SkipWithError("the shipped image does not validate");
      break;
    }
    benchmark::DoNotOptimize(file.GetData(nullptr, nullptr));
  }
  state.SetLabel(state.range(0) == 0 ? "UAMC" : "FWUP");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
// The arguments become part of the run names; the "image check" figure uses only
// "LoadShippedImage/0".
BENCHMARK(LoadShippedImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void SplitShippedPackage(benchmark::State& state) {
  const std::span<const std::uint8_t> package = tbr::BuiltinPackage();
  std::vector<std::uint8_t> buffer(package.begin(), package.end());
  for (auto _ : state) {
    tbr::ComponentSlots slots;
    if (tbr::SplitPackage(buffer.data(), buffer.size(), slots) != 1) {
      // An errored run is left out by the reporter, as is one with no iterations.
      state.SkipWithError("the shipped package does not split");
      break;
    }
    benchmark::DoNotOptimize(slots[1].image.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.size()));
}
BENCHMARK(SplitShippedPackage)->Unit(benchmark::kMicrosecond);

void PrintFigures(const tbr::bench::CollectingReporter& reporter) {
  using tbr::bench::Format;
  using tbr::bench::Median;
  const auto* load = reporter.Find("LoadShippedImage/0");
  const auto* crc = reporter.Find("Crc16UamcImage");
  const char* const kCheck = "image check";
  // Both times are needed for a ratio, so filtering out either benchmark prints no line for this
  // figure.
  if (load != nullptr && crc != nullptr) {
    // Both sides cover the same image: 5 ms against 2.5 ms gives 2.00 x, which meets the goal.
    const double ratio = Median(load->cpu) / Median(crc->cpu);
    tbr::bench::PrintFigure(kCheck,
                            Format("%.2f x (CPU %.2f ms against %.2f ms)", ratio,
                                   Median(load->cpu) * 1000, Median(crc->cpu) * 1000),
                            "at most 2.5 x", ratio <= 2.5);
  }
  const auto* ours = reporter.Find("Crc16Ours");
  const auto* boost = reporter.Find("Crc16Boost");
  const char* const kChecksum = "checksum";
  if (ours != nullptr && boost != nullptr) {
    // Boost's time is on top, so larger is better for Crc16: 6 ms against 3 ms gives 2.00 x.
    const double ratio = Median(boost->cpu) / Median(ours->cpu);
    tbr::bench::PrintFigure(kChecksum,
                            Format("%.2f x (Boost.CRC CPU %.2f ms, ours %.2f ms)", ratio,
                                   Median(boost->cpu) * 1000, Median(ours->cpu) * 1000),
                            "at least 1.0 x", ratio >= 1.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Both sides must compute the same CRC, or the comparison means nothing.
  const std::span<const std::uint8_t> bytes = tbr::BuiltinPackage();
  const std::uint16_t ours = tbr::Crc16(bytes.data(), bytes.size());
  const std::uint16_t boost = BoostCrc(bytes);
  // Checked on every start, even when the arguments select no CRC benchmark; a mismatch ends the
  // program before any figure is printed.
  if (ours != boost) {
    std::fprintf(stderr, "Crc16 0x%04X differs from Boost.CRC 0x%04X\n", ours, boost);
    return EXIT_FAILURE;
  }
  return tbr::bench::RunBenchmarks(argc, argv, PrintFigures);
}
