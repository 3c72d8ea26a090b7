// Throughput of the Intel HEX writer (into a real file) and reader (from
// text in memory), in bytes of image per second, with the process's peak
// resident memory as a counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "output/file_output.h"
#include "output/intel_hex.h"

namespace {

using namespace korvex;

// A fixed seed makes each run work on the same bytes, so timings stay comparable; each 32-bit draw
// is cut to its low byte.
std::vector<std::uint8_t> randomImage(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::mt19937 random(42);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  return data;
}

double peakMiB() {
  // Linux counts ru_maxrss in KiB, so dividing by 1024 gives MiB. It is a high-water mark of the
  // whole process: a benchmark that runs after a larger one reports at least the larger one's
  // peak.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void BM_HexWriteFile(benchmark::State& state) {
  const auto data = randomImage(static_cast<std::size_t>(state.range(0)));
  // The process id keeps two runs at the same time from writing one file.
  const auto path = std::filesystem::temp_directory_path() / ("korvex-bench-" + std::to_string(::getpid()) + ".hex");
  for (auto _ : state) {
    if (!writeIntelHexFile(path, data, 0x08000000)) state.SkipWithError("write failed");
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["peak_MiB"] = peakMiB();
}

void BM_HexParse(benchmark::State& state) {
  const auto data = randomImage(static_cast<std::size_t>(state.range(0)));
  // Encoded once, outside the timed loop, so that only parsing is measured.
  const std::string text = *encodeIntelHex(data, 0x08000000);
  std::uint64_t sum = 0;
  for (auto _ : state) {
    const Status s = parseIntelHex(text, "bench.hex", [&](std::uint32_t a, std::span<const std::uint8_t> d) {
      // The sum uses every record's address and size, so the compiler cannot drop the callback's
      // work.
      sum += a + d.size();
      return Status::ok();
    });
    if (!s) state.SkipWithError(s.message().c_str());
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["peak_MiB"] = peakMiB();
}

// Sizes in bytes: 16, 32, then 64 KiB and 16 MiB.
BENCHMARK(BM_HexWriteFile)->Arg(16)->Arg(32)->Arg(64 << 10)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexParse)->Arg(16)->Arg(32)->Arg(64 << 10)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
