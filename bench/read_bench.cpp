// Reading a HEX file whose records come in no order: `read` (the option-file
// reader, which keeps only address ranges and the option-byte blocks)
// against `convert` (which keeps every byte) on the same file; and the JSON
// configuration reader on 1 MiB (its limit) of the shapes that cost a naive
// reader most: many keys in one object, many sibling objects.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>

#include "model/catalogue.h"
#include "ops/option_data.h"
#include "output/convert.h"
#include "output/option_reader_file.h"

namespace {

using namespace korvex;

void record(std::string& text, std::uint8_t type, std::uint16_t offset, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> r{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
                              static_cast<std::uint8_t>(offset), type};
  r.insert(r.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (auto b : r) sum += b;
  r.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text += ':';
  for (const std::uint8_t b : r) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  text += "\r\n";
}

std::filesystem::path gShuffled;  // removed at the end

// `count` records of 16 bytes, each after its own extended-address record,
// at the addresses of one block of firmware taken in a shuffled order.
const std::filesystem::path& shuffledFile(std::size_t count) {
  std::filesystem::path& path = gShuffled;
  static std::size_t made = 0;
  if (made == count) return path;
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::string text;
  std::uint8_t data[16];
  for (const std::uint32_t i : order) {
    const std::uint32_t address = 0x08000000 + i * 16;
    const std::uint8_t upper[] = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16)};
    record(text, 0x04, 0, upper);
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(i + (&b - data));
    record(text, 0x00, static_cast<std::uint16_t>(address), data);
  }
  record(text, 0x01, 0, {});
  const auto folder =
      std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
  path = folder / ("korvex-read-bench-" + std::to_string(::getpid()) + ".hex");
  std::ofstream(path, std::ios::binary) << text;
  made = count;
  return path;
}

void BM_ReadShuffled(benchmark::State& state) {
  const auto& path = shuffledFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    OptionFileContents contents;
    if (Status s = readOptionFile(path.string(), contents); !s) state.SkipWithError(s.message().c_str());
    benchmark::DoNotOptimize(contents.ranges.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ConvertShuffled(benchmark::State& state) {
  const auto& path = shuffledFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    SparseImage image;
    std::vector<StartRecord> starts;
    if (Status s = readHexImage(path.string(), image, starts); !s) state.SkipWithError(s.message().c_str());
    benchmark::DoNotOptimize(image.byteCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// 1 MiB of JSON: {"k0":0,"k1":0,...} or {"fields":[{},{},...]}.
std::string worstJson(bool manyKeys) {
  std::string text = manyKeys ? "{" : "{\"fields\":[";
  for (std::size_t i = 0; text.size() < ops::kMaxJson - 32; ++i) {
    if (i) text += ',';
    text += manyKeys ? "\"k" + std::to_string(i) + "\":0" : "{}";
  }
  text += manyKeys ? "}" : "]}";
  return text;
}

void BM_JsonWorst(benchmark::State& state) {
  const bool manyKeys = state.range(0) == 0;
  const std::string text = worstJson(manyKeys);
  const McuEntry& model = McuCatalogue::entry(kDefaultModelRow);
  for (auto _ : state) {
    ops::LoadedImage loaded;
    const Status s = ops::parseJsonConfiguration(text, "worst.json", model, loaded);
    benchmark::DoNotOptimize(s.isOk());
  }
  state.SetLabel(manyKeys ? "many keys in one object" : "many sibling objects");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_ReadShuffled)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertShuffled)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWorst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  if (!gShuffled.empty()) std::filesystem::remove(gShuffled, error);
  return 0;
}
