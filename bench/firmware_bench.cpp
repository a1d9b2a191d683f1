// Validation of the shipped images, the walk of the shipped package, and Crc16 against
// Boost.CRC's table-driven CRC-16/GENIBUS over the same 3 MB (the package itself).
#include <benchmark/benchmark.h>

#include <boost/crc.hpp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "firmware/crc16.h"
#include "firmware/firm_file.h"
#include "firmware/package.h"
#include "res/builtin_package.h"

namespace {

constexpr std::size_t kUamcSize = 2739684;

using BoostGenibus = boost::crc_optimal<16, 0x1021, 0xFFFF, 0xFFFF, false, false>;

std::uint16_t BoostCrc(std::span<const std::uint8_t> bytes) {
  BoostGenibus crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

void Crc16Ours(benchmark::State& state) {
  const std::span<const std::uint8_t> bytes = tbr::BuiltinPackage();
  for (auto _ : state) {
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

// `image` 0: the "UAMC" image, 1: the "FWUP" image.
void LoadShippedImage(benchmark::State& state) {
  const std::span<const std::uint8_t> package = tbr::BuiltinPackage();
  const std::span<const std::uint8_t> image =
      state.range(0) == 0 ? package.subspan(0, kUamcSize) : package.subspan(kUamcSize);
  std::vector<std::uint8_t> buffer(image.begin(), image.end());
  for (auto _ : state) {
    tbr::CFirmFile file;
    if (file.Load(buffer.data(), buffer.size()) != 0) {
      state.SkipWithError("the shipped image does not validate");
      break;
    }
    benchmark::DoNotOptimize(file.GetData(nullptr, nullptr));
  }
  state.SetLabel(state.range(0) == 0 ? "UAMC" : "FWUP");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(LoadShippedImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void SplitShippedPackage(benchmark::State& state) {
  const std::span<const std::uint8_t> package = tbr::BuiltinPackage();
  std::vector<std::uint8_t> buffer(package.begin(), package.end());
  for (auto _ : state) {
    tbr::ComponentSlots slots;
    if (tbr::SplitPackage(buffer.data(), buffer.size(), slots) != 1) {
      state.SkipWithError("the shipped package does not split");
      break;
    }
    benchmark::DoNotOptimize(slots[1].image.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.size()));
}
BENCHMARK(SplitShippedPackage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Both sides must compute the same CRC, or the comparison means nothing.
  const std::span<const std::uint8_t> bytes = tbr::BuiltinPackage();
  const std::uint16_t ours = tbr::Crc16(bytes.data(), bytes.size());
  const std::uint16_t boost = BoostCrc(bytes);
  if (ours != boost) {
    std::fprintf(stderr, "Crc16 0x%04X differs from Boost.CRC 0x%04X\n", ours, boost);
    return EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return EXIT_FAILURE;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
