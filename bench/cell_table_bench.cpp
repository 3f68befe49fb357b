// Loading a cell table of 200,000 cells (about 4.4 MB of text, CR LF lines)
// through load_range_cells, reported as MB/s of file text per CPU second
// (the Time column shows the wall clock beside it; on a busy machine the two
// part). The figure to quote is the median of the repetitions.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/run_settings.h"
#include "cells/cell_table.h"
#include "cells/range_cells.h"

namespace {

constexpr int cell_count = 200000;

// A generated cell table in a directory of its own, removed at exit.
class generated_table {
 public:
  generated_table() {
    directory_ = std::filesystem::temp_directory_path() /
                 ("rangeasc-cell-table-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
    const std::string text = table_text();
    std::ofstream(directory_ / "Rng_Data.vkd", std::ios::binary) << text;
    size_ = text.size();
  }
  ~generated_table() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  std::string model_directory() const { return directory_.string() + "/"; }
  std::size_t size() const { return size_; }

 private:
  // A global grid of one twelfth of a degree; cells spread over it by a
  // fixed sequence.
  static std::string table_text() {
    std::string text = std::to_string(cell_count) +
                       " 4320 2160 -180.0 -90.0 180.0 90.0 0.0833333333 1950 2010\r\n";
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t range) {
      seed = seed * 1664525u + 1013904223u;
      return 1 + (seed >> 8) % range;
    };
    for (int cell = 1; cell <= cell_count; ++cell) {
      text += std::to_string(cell) + " " + std::to_string(next(99)) + " " +
              std::to_string(next(4320)) + " " + std::to_string(next(2160)) + " " +
              std::to_string(next(20)) + "\r\n";
    }
    return text;
  }

  std::filesystem::path directory_;
  std::size_t size_ = 0;
};

void load_cell_table(benchmark::State& state) {
  static const generated_table table;
  for (auto _ : state) {
    run_settings settings;
    settings.in_path = table.model_directory();
    cell_table run;
    load_range_cells(settings, run);
    benchmark::DoNotOptimize(run.r_cells.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(table.size()));
  state.counters["file_MB"] = static_cast<double>(table.size()) / 1e6;
}

BENCHMARK(load_cell_table)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
