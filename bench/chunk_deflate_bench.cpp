// Compressing one chunk of the cube (or one tile of a GeoTIFF) through the
// chunk encoder, reported as MB/s of the chunk's bytes. A mostly-fill chunk
// is what a global grid of rangeland patches gives (about one value in nine
// a cell, in short runs along a row): the fill-run path. A chunk of every
// position a cell goes to the general compressor.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "encode/chunk_deflate.h"

namespace {

constexpr std::size_t chunk_rows = 360;
constexpr std::size_t chunk_columns = 720;

// Biomass-like values: a few hundred, with the digits of a model's output.
std::vector<float> patchy_chunk(double cell_share) {
  std::mt19937 random(20261218);
  std::uniform_real_distribution<float> value(0.0F, 500.0F);
  std::uniform_int_distribution<int> patch(3, 20);
  std::bernoulli_distribution starts(cell_share / 11.5);
  std::vector<float> chunk(chunk_rows * chunk_columns, -9999.0F);
  for (std::size_t at = 0; at < chunk.size(); ++at) {
    if (!starts(random)) continue;
    for (int k = patch(random); k > 0 && at < chunk.size(); --k) chunk[at++] = value(random);
  }
  return chunk;
}

void compress(benchmark::State& state, const std::vector<float>& chunk) {
  encode::chunk_deflater deflater;
  for (auto _ : state) {
    benchmark::DoNotOptimize(deflater.deflate(chunk.data(), chunk.size()).size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size() * 4));
}

void BM_MostlyFillChunk(benchmark::State& state) { compress(state, patchy_chunk(0.116)); }
BENCHMARK(BM_MostlyFillChunk)->Unit(benchmark::kMicrosecond);

void BM_EveryPositionACellChunk(benchmark::State& state) { compress(state, patchy_chunk(50.0)); }
BENCHMARK(BM_EveryPositionACellChunk)->Unit(benchmark::kMicrosecond);

}  // namespace
