// The real item kernel against the standard library's exact conversion of the
// same values, and a grid row of no-data values written by the grid export's
// own row writer into a text target.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "textio/real_item.h"
#include "textio/text_record.h"

namespace {

// The widest row of the largest window: 4320 values.
constexpr std::size_t row_values = 4320;
// One value of a grid row: separator, item, separator and the one-blank text.
constexpr std::size_t bytes_per_value = 1 + textio::real_item_width + 2;
constexpr std::size_t row_bytes = row_values * bytes_per_value + 2;  // and CR LF

// Finite singles drawn uniformly over the bit patterns between low and high.
std::vector<float> random_singles(std::uint32_t low, std::uint32_t high) {
  std::mt19937 generator(7);
  std::uniform_int_distribution<std::uint32_t> pattern(low, high);
  std::vector<float> values;
  while (values.size() < 4096) {
    const float value = std::bit_cast<float>(pattern(generator));
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

const std::vector<float>& any_finite() {
  static const auto values = random_singles(0, 0xffffffffu);
  return values;
}

// Magnitudes 0.1 to 10^9 of either sign: the fixed form, where grid values lie.
const std::vector<float>& fixed_form_range() {
  static const auto values = [] {
    auto v = random_singles(0x3dcccccdu, 0x4e6e6b27u);
    for (std::size_t i = 0; i < v.size(); i += 2) v[i] = -v[i];
    return v;
  }();
  return values;
}

void write_items(benchmark::State& state, const std::vector<float>& values) {
  char buffer[32];
  for (auto _ : state) {
    for (float value : values) {
      textio::write_real_item(buffer, value);
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void to_chars_items(benchmark::State& state, const std::vector<float>& values) {
  char buffer[32];
  for (auto _ : state) {
    for (float value : values) {
      auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                  std::chars_format::scientific, 8);
      benchmark::DoNotOptimize(result.ptr);
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void BM_write_real_item_random(benchmark::State& state) { write_items(state, any_finite()); }
void BM_to_chars_random(benchmark::State& state) { to_chars_items(state, any_finite()); }
void BM_write_real_item_fixed_range(benchmark::State& state) {
  write_items(state, fixed_form_range());
}
void BM_to_chars_fixed_range(benchmark::State& state) { to_chars_items(state, fixed_form_range()); }

// Takes whole blocks as a grid file does, with the grid file's block size,
// and lets them go.
class discarding_target final : public textio::text_target {
 public:
  discarding_target() : text_target(1024 * 1024, textio::hand_on::whole_blocks) {}

 protected:
  void drain(const char* data, std::size_t) override { benchmark::DoNotOptimize(data); }
};

// One grid row written again and again through the row writer.
void write_row_repeatedly(benchmark::State& state, const std::vector<float>& row) {
  discarding_target target;
  for (auto _ : state) {
    textio::begin_record(target);
    textio::put_reals_with_blanks(target, row.data(), row.size());
    textio::end_record(target);
  }
  target.flush();
}

void BM_no_data_grid_row(benchmark::State& state) {
  write_row_repeatedly(state, std::vector<float>(row_values, -9999.0f));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}

// A row of fixed-form values, every position a cell: the row writer with the
// kernel inlined into its loop.
void BM_fixed_form_grid_row(benchmark::State& state) {
  const auto& values = fixed_form_range();
  write_row_repeatedly(state, std::vector<float>(values.begin(), values.begin() + row_values));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * row_values));
}

BENCHMARK(BM_write_real_item_random);
BENCHMARK(BM_to_chars_random);
BENCHMARK(BM_write_real_item_fixed_range);
BENCHMARK(BM_to_chars_fixed_range);
BENCHMARK(BM_no_data_grid_row);
BENCHMARK(BM_fixed_form_grid_row);

}  // namespace
