// One block's tallies of --summary-by zone (value_tally through
// tally_by_group), reported per value: 200,000 cells in twelve zones, the
// table listing them in runs of about forty cells of one zone (a table in
// model order) or scattered (a table in random order), and the whole block
// as one group (--summary alone). Biomass-like values from 1 to 500, one in
// five hundred zero.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <span>
#include <vector>

#include "export/summary_output.h"

namespace {

constexpr std::size_t cells = 200000;
constexpr int zones = 12;

std::vector<cell_entry> table(bool scattered) {
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> zone(1, zones);
  std::vector<cell_entry> entries(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    entries[i].number = static_cast<std::int32_t>(i + 1);
    entries[i].zone = scattered ? zone(random) : static_cast<std::int32_t>(i / 42 % zones + 1);
  }
  return entries;
}

std::vector<float> block() {
  std::mt19937 random(20261219);
  std::uniform_real_distribution<float> value(1.0F, 500.0F);
  std::uniform_int_distribution<int> zero(0, 499);
  std::vector<float> values(cells);
  for (float& v : values) v = zero(random) == 0 ? 0.0F : value(random);
  return values;
}

void tally_blocks(benchmark::State& state, bool scattered) {
  const summary_groups groups = group_cells(table(scattered), true, false);
  const std::vector<float> values = block();
  std::vector<float> gathered;
  for (auto _ : state) {
    std::vector<value_tally> tallies(groups.keys.size());
    for (std::size_t begin = 0; begin < cells; begin += summary_piece) {
      tally_by_group(groups, values, begin, begin + summary_piece, gathered, tallies);
    }
    benchmark::DoNotOptimize(tallies.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cells));
}

void BM_ZonesInRuns(benchmark::State& state) { tally_blocks(state, false); }
BENCHMARK(BM_ZonesInRuns)->Unit(benchmark::kMicrosecond);

void BM_ZonesScattered(benchmark::State& state) { tally_blocks(state, true); }
BENCHMARK(BM_ZonesScattered)->Unit(benchmark::kMicrosecond);

void BM_WholeBlock(benchmark::State& state) {
  const std::vector<float> values = block();
  const std::span<const float> all(values);
  for (auto _ : state) {
    value_tally tally;
    for (std::size_t begin = 0; begin < cells; begin += summary_piece) {
      tally.add_all(all.subspan(begin, std::min(summary_piece, cells - begin)));
    }
    benchmark::DoNotOptimize(tally.result());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cells));
}
BENCHMARK(BM_WholeBlock)->Unit(benchmark::kMicrosecond);

void group(benchmark::State& state, bool scattered) {
  const std::vector<cell_entry> entries = table(scattered);
  for (auto _ : state) benchmark::DoNotOptimize(group_cells(entries, true, false).keys.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cells));
}

void BM_GroupsOfZonesInRuns(benchmark::State& state) { group(state, false); }
BENCHMARK(BM_GroupsOfZonesInRuns)->Unit(benchmark::kMicrosecond);

void BM_GroupsOfZonesScattered(benchmark::State& state) { group(state, true); }
BENCHMARK(BM_GroupsOfZonesScattered)->Unit(benchmark::kMicrosecond);

}  // namespace
