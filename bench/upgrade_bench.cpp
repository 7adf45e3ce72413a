// Throughput of the three stages' work on configurations of growing size, without the disk.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "config/access_list.h"
#include "config/legacy_reader.h"
#include "config/upgraded_writer.h"
#include "support/config_text.h"

namespace {

// A version 1.2 configuration with `count` item lines of a typical length.
std::string makeConfig(std::int64_t count) {
  std::vector<std::string> items;
  for (std::int64_t i = 0; i < count; ++i) {
    items.push_back("Level" + std::to_string(i) + ",1500,30,0,Y,Y,A month of access at this level");
  }
  return configText(items);
}

void BM_Read(benchmark::State& state) {
  std::string text = makeConfig(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(parseLegacyConfig(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Writes into a sink that only counts, as a disk that costs nothing would take them.
template <typename Write>
void runWriter(benchmark::State& state, Write write) {
  LegacyConfig config = parseLegacyConfig(makeConfig(state.range(0)));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    LineWriter out(
        [&bytes](std::string_view chunk) { bytes += static_cast<std::int64_t>(chunk.size()); });
    write(config, out);
    out.flush();
  }
  state.SetBytesProcessed(bytes);
}

void BM_WriteUpgradedConfig(benchmark::State& state) {
  runWriter(state, [](const LegacyConfig& c, LineWriter& out) { writeUpgradedLines(c, out); });
}

void BM_WriteAccessList(benchmark::State& state) {
  runWriter(state, [](const LegacyConfig& c, LineWriter& out) { writeAccessLines(c.items, out); });
}

// Every benchmark runs over the same sizes of configuration.
void itemCounts(benchmark::internal::Benchmark* b) {
  for (int items : {10, 1'000, 100'000, 1'000'000}) b->Arg(items);
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Read)->Apply(itemCounts);
BENCHMARK(BM_WriteUpgradedConfig)->Apply(itemCounts);
BENCHMARK(BM_WriteAccessList)->Apply(itemCounts);

BENCHMARK_MAIN();
