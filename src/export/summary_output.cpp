#include "export/summary_output.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/run_end.h"
#include "textio/no_data.h"

const char* const summary_heading =
    "year,month,layer,cells,with_value,no_data,nan,infinite,minimum,mean,maximum\r\n";

// A value is nearly always a finite one: it is tested for first, and the
// range starts out empty (infinite bounds) so that it needs no test of its own.
value_tally::value_tally() {
  summary_.minimum = std::numeric_limits<float>::infinity();
  summary_.maximum = -std::numeric_limits<float>::infinity();
}

void value_tally::add(float value) {
  ++summary_.cells;
  if (std::isfinite(value) && value != textio::no_data) [[likely]] {
    summary_.minimum = std::min(summary_.minimum, value);
    summary_.maximum = std::max(summary_.maximum, value);
    ++summary_.with_value;
    sum_ += value;
  } else if (std::isnan(value)) {
    ++summary_.nan;
  } else if (std::isinf(value)) {
    ++summary_.infinite;
  } else {
    ++summary_.no_data;
  }
}

namespace {

// A float's bits as a signed key that orders as the floats do (-0 below +0);
// the same steps turn a key back into the bits.
std::int32_t order_key(std::uint32_t bits) {
  const auto key = static_cast<std::int32_t>(bits);
  return key ^ ((key >> 31) & 0x7fffffff);
}
float from_order_key(std::int32_t key) {
  return std::bit_cast<float>(
      static_cast<std::uint32_t>(order_key(static_cast<std::uint32_t>(key))));
}

constexpr std::uint32_t magnitude_mask = 0x7fffffff;
constexpr std::uint32_t largest_finite = 0x7f7fffff;
constexpr std::uint32_t negative_zero = 0x80000000;

// What one pass over a run of values finds, in a loop the compiler turns
// into vector instructions (integer compares only, which the baseline vector
// set has): whether any value is unusual (NaN, infinite, the no-data value,
// or -0, whose place in the range depends on the order), the range as order
// keys and the smallest magnitude other than zero (as bits, moved so that
// zero comes out the largest).
struct run_scan {
  std::uint32_t unusual = 0;
  std::int32_t lowest_key = std::numeric_limits<std::int32_t>::max();
  std::int32_t highest_key = std::numeric_limits<std::int32_t>::min();
  std::int32_t smallest_magnitude = std::numeric_limits<std::int32_t>::max();
};

void scan_values(const float* values, std::size_t count, run_scan& found) {
  std::uint32_t unusual = found.unusual;
  std::int32_t lowest = found.lowest_key;
  std::int32_t highest = found.highest_key;
  std::int32_t smallest = found.smallest_magnitude;
  for (std::size_t i = 0; i < count; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(values[i]);
    const std::uint32_t magnitude = bits & magnitude_mask;
    unusual |= static_cast<std::uint32_t>(magnitude > largest_finite) |
               static_cast<std::uint32_t>(bits == textio::no_data_bits) |
               static_cast<std::uint32_t>(bits == negative_zero);
    const std::int32_t key = order_key(bits);
    lowest = std::min(lowest, key);
    highest = std::max(highest, key);
    // Moved down by 2^31 - 1: zero comes out the largest, 1 the smallest.
    smallest = std::min(smallest, static_cast<std::int32_t>(magnitude + magnitude_mask));
  }
  found.unusual = unusual;
  found.lowest_key = lowest;
  found.highest_key = highest;
  found.smallest_magnitude = smallest;
}

// The same findings over values that are all finite and not negative (no
// sign bit: no no-data value, no -0), as most of a model's are, in fewer
// steps: their bits are their order keys and their magnitudes, and the
// smallest is the one other than zero unless a zero is among them. Without a
// sign bit, floats order as their bits do, and the baseline vector set
// compares floats where it has no 32-bit integer minimum; NaN, which
// compares with nothing, and -0, equal to +0, are told by their bits
// instead. False, with found untouched, where a value is not plain.
bool scan_plain_values(const float* values, std::size_t count, run_scan& found) {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  constexpr std::size_t lanes = 8;
  float lowest[lanes];
  float highest[lanes];
  float smallest[lanes];  // other than zero
  std::uint32_t all_bits[lanes];
  std::uint32_t nan[lanes];
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    lowest[lane] = infinity;
    highest[lane] = 0;
    smallest[lane] = infinity;
    all_bits[lane] = 0;
    nan[lane] = 0;
  }
  const auto take = [&](std::size_t lane, float value) {
    lowest[lane] = value < lowest[lane] ? value : lowest[lane];
    highest[lane] = value > highest[lane] ? value : highest[lane];
    const float other_than_zero = value == 0 ? infinity : value;
    smallest[lane] = other_than_zero < smallest[lane] ? other_than_zero : smallest[lane];
    all_bits[lane] |= std::bit_cast<std::uint32_t>(value);
    nan[lane] |= value != value ? 1 : 0;
  };
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    for (std::size_t lane = 0; lane < lanes; ++lane) take(lane, values[i + lane]);
  }
  for (; i < count; ++i) take(0, values[i]);
  float low = lowest[0];
  float high = highest[0];
  float small = smallest[0];
  std::uint32_t bits = all_bits[0];
  std::uint32_t unordered = nan[0];
  for (std::size_t lane = 1; lane < lanes; ++lane) {
    low = std::min(low, lowest[lane]);
    high = std::max(high, highest[lane]);
    small = std::min(small, smallest[lane]);
    bits |= all_bits[lane];
    unordered |= nan[lane];
  }
  if ((bits & ~magnitude_mask) != 0 || unordered != 0 ||
      std::bit_cast<std::uint32_t>(high) > largest_finite) {
    return false;
  }
  found.lowest_key = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(low));
  found.highest_key = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(high));
  // Moved down as scan_values does, zero (none other than zero) the largest.
  const std::uint32_t small_bits = small == infinity ? 0 : std::bit_cast<std::uint32_t>(small);
  found.smallest_magnitude = static_cast<std::int32_t>(small_bits + magnitude_mask);
  return true;
}

run_scan scan_run(std::span<const float> values) {
  run_scan found;
  if (!scan_plain_values(values.data(), values.size(), found)) {
    scan_values(values.data(), values.size(), found);
  }
  return found;
}

// The power of two of the lowest bit set in a double other than zero.
int lowest_bit_power(double number) {
  const auto bits = std::bit_cast<std::uint64_t>(number);
  const auto field = static_cast<int>(bits >> 52 & 0x7ff);
  std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
  if (field != 0) significand |= std::uint64_t{1} << 52;
  return std::max(field, 1) - 1075 + std::countr_zero(significand);
}

// The least power of two above a double's magnitude.
int power_above(double number) {
  return std::max(static_cast<int>(std::bit_cast<std::uint64_t>(number) >> 52 & 0x7ff), 1) - 1022;
}

// The exponent field of a float's magnitude bits, 1 for a subnormal: the
// magnitude is below 2^(field - 126) and a multiple of 2^(field - 150).
int exponent_field(std::uint32_t magnitude) {
  return std::max(static_cast<int>(magnitude >> 23), 1);
}

}  // namespace

lane_sums sum_in_lanes(std::span<const float> values) {
  lane_sums sums;
  std::size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    for (std::size_t lane = 0; lane < 4; ++lane) sums.lane[lane] += values[i + lane];
  }
  for (; i < values.size(); ++i) sums.lane[0] += values[i];
  return sums;
}

void value_tally::add_all(std::span<const float> values) {
  if (values.size() < worth_a_scan) {
    for (const float value : values) add(value);
    return;
  }
  add_all(values, sum_in_lanes(values));
}

void value_tally::add_all(std::span<const float> values, const lane_sums& sums) {
  if (values.size() < worth_a_scan || !add_exactly(values, sums)) {
    for (const float value : values) add(value);
  }
}

// Adds a run of ordinary values in any order where no sum along the way can
// round, which gives the very sum adding them in turn gives; false, with
// nothing added, where a value is unusual or a sum might round.
bool value_tally::add_exactly(std::span<const float> values, const lane_sums& sums) {
  const run_scan found = scan_run(values);
  if (found.unusual != 0) return false;
  // Every value is a multiple of the lowest bit the smallest one's exponent
  // allows, and the sum so far a multiple of its own lowest bit; every
  // partial sum is then a multiple of the smaller of the two, and exact while
  // it needs at most 53 bits of it. A partial sum is below twice the larger
  // of the powers of two above the sum so far and above the values' bound.
  const std::uint32_t smallest =
      static_cast<std::uint32_t>(found.smallest_magnitude) - magnitude_mask;
  int unit = smallest == 0 ? 0 : exponent_field(smallest) - 150;  // all zero: any unit
  if (sum_ != 0) unit = std::min(unit, lowest_bit_power(sum_));
  const std::uint32_t largest =
      std::max(std::bit_cast<std::uint32_t>(from_order_key(found.lowest_key)) & magnitude_mask,
               std::bit_cast<std::uint32_t>(from_order_key(found.highest_key)));
  const int values_power =
      static_cast<int>(std::bit_width(values.size() - 1)) + exponent_field(largest) - 126;
  if (std::max(power_above(sum_), values_power) + 1 > 53 + unit) return false;
  sum_ += (sums.lane[0] + sums.lane[1]) + (sums.lane[2] + sums.lane[3]);
  const auto count = static_cast<std::int64_t>(values.size());
  summary_.cells += count;
  summary_.with_value += count;
  summary_.minimum = std::min(summary_.minimum, from_order_key(found.lowest_key));
  summary_.maximum = std::max(summary_.maximum, from_order_key(found.highest_key));
  return true;
}

block_summary value_tally::result() const {
  block_summary done = summary_;
  if (done.with_value > 0) {
    done.mean = sum_ / static_cast<double>(done.with_value);
  } else {
    done.minimum = 0;
    done.maximum = 0;
  }
  return done;
}

namespace {

// A line with the group's key columns ("3,7,"; empty for the whole block)
// between the block's position and the statistics.
std::string keyed_line(const block_position& at, std::string_view keys,
                       const block_summary& summary) {
  std::string line;
  for (const std::int64_t number : {std::int64_t{at.year}, std::int64_t{at.month}}) {
    append_shortest(line, number);
    line += ',';
  }
  append_shortest(line, std::int64_t{at.layer});
  line += ',';
  line += keys;
  for (const std::int64_t number :
       {summary.cells, summary.with_value, summary.no_data, summary.nan, summary.infinite}) {
    append_shortest(line, number);
    line += ',';
  }
  // A block without a value has no range: empty fields.
  if (summary.with_value > 0) {
    append_shortest(line, summary.minimum);
    line += ',';
    append_shortest(line, summary.mean);
    line += ',';
    append_shortest(line, summary.maximum);
  } else {
    line += ",,";
  }
  line += "\r\n";
  return line;
}

}  // namespace

block_summary summarise_block(std::span<const float> values) {
  value_tally counted;
  counted.add_all(values);
  return counted.result();
}

std::string summary_line(const block_position& at, const block_summary& summary) {
  return keyed_line(at, {}, summary);
}

namespace {

// A cell's key: its zone in the upper half, its range type in the lower,
// each zero where the summary is not by it.
struct key_mask {
  std::uint32_t zone;
  std::uint32_t range_type;
};
std::uint64_t packed_key(const cell_entry& cell, key_mask mask) {
  return std::uint64_t{static_cast<std::uint32_t>(cell.zone) & mask.zone} << 32 |
         (static_cast<std::uint32_t>(cell.range_type) & mask.range_type);
}

// Each entry's key among the keys in the order first met (met_of), those
// keys, how many entries have each, and how many runs of one key the table
// lists.
template <typename Index>
struct found_keys {
  std::vector<std::uint64_t> met;
  std::vector<std::size_t> counts;
  std::vector<Index> met_of;
  std::size_t runs = 0;
};

// The keys met so far, in the order first met, with a count for each. A
// small cache in front of a map answers for the keys met lately, so that a
// table scattered over a few keys seldom asks the map.
class key_index {
 public:
  key_index(std::vector<std::uint64_t>& met, std::vector<std::size_t>& counts)
      : met_(met), counts_(counts) {}
  std::uint32_t of(std::uint64_t packed) {
    // Both halves folded in first: keys often differ in the upper one only.
    recent& seen = cache_[(packed ^ packed >> 32) * 0x9e3779b97f4a7c15 >> (64 - cache_bits)];
    if (seen.packed != packed || !seen.set) [[unlikely]]
      seen = {packed, looked_up(packed), true};
    return seen.index;
  }

 private:
  std::uint32_t looked_up(std::uint64_t packed) {
    const auto [at, added] = index_of_.try_emplace(packed, static_cast<std::uint32_t>(met_.size()));
    if (added) {
      met_.push_back(packed);
      counts_.push_back(0);
    }
    return at->second;
  }

  struct recent {
    std::uint64_t packed = 0;
    std::uint32_t index = 0;
    bool set = false;
  };
  static constexpr int cache_bits = 6;
  std::array<recent, std::size_t{1} << cache_bits> cache_{};
  std::unordered_map<std::uint64_t, std::uint32_t> index_of_;
  std::vector<std::uint64_t>& met_;
  std::vector<std::size_t>& counts_;
};

// The keys of the table, or none where there are more than an Index tells
// apart.
template <typename Index>
std::optional<found_keys<Index>> find_keys(const std::vector<cell_entry>& cells, key_mask mask) {
  found_keys<Index> found;
  key_index index_of(found.met, found.counts);
  const cell_entry* const entries = cells.data();
  const std::size_t total = cells.size();
  found.met_of.resize(total);
  Index* const met_of = found.met_of.data();
  std::size_t runs = 0;
  for (std::size_t entry = 0; entry < total;) {
    const std::uint64_t packed = packed_key(entries[entry], mask);
    const std::uint32_t index = index_of.of(packed);
    if (index > std::numeric_limits<Index>::max()) return std::nullopt;
    const std::size_t run_start = entry;
    do met_of[entry++] = static_cast<Index>(index);
    while (entry < total && packed_key(entries[entry], mask) == packed);
    found.counts[index] += entry - run_start;
    ++runs;
  }
  found.runs = runs;
  return found;
}

// The groups from the keys found: ranked, named, and laid out for counting.
template <typename Index>
summary_groups groups_of(found_keys<Index>& found, bool by_zone, bool by_range_type) {
  const auto zone_of = [](std::uint64_t packed) { return static_cast<std::int32_t>(packed >> 32); };
  const auto range_type_of = [](std::uint64_t packed) {
    return static_cast<std::int32_t>(packed & 0xffffffff);
  };
  const std::vector<std::uint64_t>& met = found.met;
  // Only the few distinct keys are sorted.
  std::vector<std::uint32_t> order(met.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::pair(zone_of(met[a]), range_type_of(met[a])) <
           std::pair(zone_of(met[b]), range_type_of(met[b]));
  });
  summary_groups groups;
  const std::size_t cells = found.met_of.size();
  groups.cells = cells;
  std::vector<std::uint32_t> rank(met.size());
  std::vector<std::size_t> first(met.size() + 1, 0);
  for (std::uint32_t position = 0; position < order.size(); ++position) {
    const std::uint32_t index = order[position];
    rank[index] = position;
    first[position + 1] = first[position] + found.counts[index];
    std::string text;
    if (by_zone) append_shortest(text, std::int64_t{zone_of(met[index])}), text += ',';
    if (by_range_type) append_shortest(text, std::int64_t{range_type_of(met[index])}), text += ',';
    groups.keys.push_back(std::move(text));
  }
  Index* const met_of = found.met_of.data();
  // Long runs are counted where they lie.
  if (found.runs * value_tally::worth_a_scan <= cells) {
    groups.runs.reserve(found.runs);
    for (std::size_t entry = 0; entry < cells; ++entry) {
      if (entry == 0 || met_of[entry] != met_of[entry - 1]) {
        groups.runs.push_back({static_cast<std::uint32_t>(entry), rank[met_of[entry]]});
      }
    }
    return groups;
  }
  // Short runs of a few groups: for each piece of the table, where each
  // group's values begin once sorted by group, and each entry's place there.
  if constexpr (sizeof(Index) == 1) {
    const std::size_t group_count = met.size();
    const std::size_t pieces = (cells + summary_piece - 1) / summary_piece;
    groups.piece_starts.assign(pieces * (group_count + 1), 0);
    for (std::size_t entry = 0; entry < cells; ++entry) {
      met_of[entry] = static_cast<Index>(rank[met_of[entry]]);
      ++groups.piece_starts[entry / summary_piece * (group_count + 1) + met_of[entry] + 1];
    }
    static_assert(summary_piece <= 65536, "a place within a piece is 16 bits");
    groups.places.resize(cells);
    std::array<std::uint32_t, 256> next;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
      std::uint32_t* const starts = groups.piece_starts.data() + piece * (group_count + 1);
      for (std::size_t group = 0; group < group_count; ++group) starts[group + 1] += starts[group];
      std::copy(starts, starts + group_count, next.begin());
      const std::size_t end = std::min(cells, (piece + 1) * summary_piece);
      for (std::size_t entry = piece * summary_piece; entry < end; ++entry) {
        groups.places[entry] = static_cast<std::uint16_t>(next[met_of[entry]]++);
      }
    }
    return groups;
  }
  // Of many: the entries group by group.
  std::vector<std::size_t> next(met.size());  // by the order first met
  for (std::size_t index = 0; index < met.size(); ++index) next[index] = first[rank[index]];
  groups.entries_by_group.resize(cells);
  std::uint32_t* const places = groups.entries_by_group.data();
  for (std::uint32_t entry = 0; entry < cells; ++entry) places[next[met_of[entry]]++] = entry;
  groups.first = std::move(first);
  return groups;
}

}  // namespace

summary_groups group_cells(const std::vector<cell_entry>& cells, bool by_zone, bool by_range_type) {
  const key_mask mask{by_zone ? ~std::uint32_t{0} : 0, by_range_type ? ~std::uint32_t{0} : 0};
  // A byte for each entry's key where there are few keys: memory fresh in
  // proportion to the table costs more than working out the keys.
  if (auto few = find_keys<std::uint8_t>(cells, mask))
    return groups_of(*few, by_zone, by_range_type);
  auto many = find_keys<std::uint32_t>(cells, mask);
  return groups_of(*many, by_zone, by_range_type);
}

namespace {

// Long runs: the values of [begin, end), in the table's order, run by run.
void tally_runs(const summary_groups& groups, std::span<const float> values, std::size_t begin,
                std::size_t end, std::vector<value_tally>& tallies) {
  // The run that holds `begin`: the last to start at or before it.
  auto run = std::upper_bound(groups.runs.begin(), groups.runs.end(), begin,
                              [](std::size_t at, const group_run& r) { return at < r.first_cell; });
  --run;
  for (std::size_t from = begin; from < end; ++run) {
    const std::size_t run_end = run + 1 == groups.runs.end() ? end : run[1].first_cell;
    const std::size_t to = std::min(end, run_end);
    tallies[run->group].add_all(values.subspan(from, to - from));
    from = to;
  }
}

// Short runs of a few groups: a piece at a time, the piece's values sorted
// by group into `gathered` (the table's order kept within a group), then
// each group's counted side by side.
void tally_scattered(const summary_groups& groups, std::span<const float> values, std::size_t begin,
                     std::size_t end, std::vector<float>& gathered,
                     std::vector<value_tally>& tallies) {
  const std::size_t group_count = groups.keys.size();
  const std::uint16_t* const places = groups.places.data();
  if (values.size() < groups.cells) {
    // A block shorter than the table has no value for the entries past it;
    // one no run writes, counted a value at a time, each in the group its
    // place lies in.
    end = std::min(end, values.size());
    for (std::size_t entry = begin; entry < end; ++entry) {
      const std::uint32_t* const starts =
          groups.piece_starts.data() + entry / summary_piece * (group_count + 1);
      const auto group =
          std::upper_bound(starts, starts + group_count + 1, places[entry]) - starts - 1;
      tallies[static_cast<std::size_t>(group)].add(values[entry]);
    }
    return;
  }
  if (gathered.size() < std::min(summary_piece, end - begin)) {
    gathered.resize(std::min(summary_piece, end - begin));
  }
  for (std::size_t from = begin; from < end; from += summary_piece) {
    const std::uint32_t* const starts =
        groups.piece_starts.data() + from / summary_piece * (group_count + 1);
    const std::size_t to = std::min(end, from + summary_piece);
    float* const sorted = gathered.data();
    for (std::size_t entry = from; entry < to; ++entry) sorted[places[entry]] = values[entry];
    for (std::size_t group = 0; group < group_count; ++group) {
      tallies[group].add_all(
          std::span<const float>(sorted + starts[group], starts[group + 1] - starts[group]));
    }
  }
}

// Short runs of many groups: the values at the places [begin, end) of
// entries_by_group, gathered group by group.
void tally_gathered(const summary_groups& groups, std::span<const float> values, std::size_t begin,
                    std::size_t end, std::vector<float>& gathered,
                    std::vector<value_tally>& tallies) {
  if (gathered.size() < end - begin) gathered.resize(end - begin);
  // The group that holds `begin`: the last to start at or before it.
  std::size_t group = static_cast<std::size_t>(
      std::upper_bound(groups.first.begin(), groups.first.end(), begin) - groups.first.begin() - 1);
  const std::uint32_t* const entries = groups.entries_by_group.data();
  const std::size_t block_cells = values.size();
  for (std::size_t from = begin; from < end; ++group) {
    const std::size_t to = std::min(end, groups.first[group + 1]);
    std::size_t count = 0;
    lane_sums sums;
    if (block_cells >= groups.cells) {
      // Summed on the way, which costs less than another pass.
      for (std::size_t place = from; place + 4 <= to; place += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
          const float value = values[entries[place + lane]];
          gathered[count++] = value;
          sums.lane[lane] += value;
        }
      }
      for (; count < to - from; ++count) {
        const float value = values[entries[from + count]];
        gathered[count] = value;
        sums.lane[0] += value;
      }
    } else {
      // A block shorter than the table has no value for the entries past it.
      for (std::size_t place = from; place < to; ++place) {
        const std::uint32_t entry = entries[place];
        if (entry < block_cells) gathered[count++] = values[entry];
      }
      sums = sum_in_lanes(std::span<const float>(gathered.data(), count));
    }
    tallies[group].add_all(std::span<const float>(gathered.data(), count), sums);
    from = to;
  }
}

}  // namespace

void tally_by_group(const summary_groups& groups, std::span<const float> values, std::size_t begin,
                    std::size_t end, std::vector<float>& gathered,
                    std::vector<value_tally>& tallies) {
  end = std::min(end, groups.cells);
  if (begin >= end) return;
  if (!groups.places.empty()) {
    tally_scattered(groups, values, begin, end, gathered, tallies);
  } else if (!groups.entries_by_group.empty()) {
    tally_gathered(groups, values, begin, end, gathered, tallies);
  } else {
    // A block shorter than the table has no value for the entries past it.
    end = std::min(end, values.size());
    if (begin < end) tally_runs(groups, values, begin, end, tallies);
  }
}

std::string summary_heading_by(bool by_zone, bool by_range_type) {
  return std::string("year,month,layer,") + (by_zone ? "zone," : "") +
         (by_range_type ? "range_type," : "") +
         "cells,with_value,no_data,nan,infinite,minimum,mean,maximum\r\n";
}

std::string summary_lines_by(const block_position& at, const summary_groups& groups,
                             std::span<const float> values) {
  std::vector<value_tally> tallies(groups.keys.size());
  std::vector<float> gathered;
  tally_by_group(groups, values, 0, groups.cells, gathered, tallies);
  std::string lines;
  for (std::size_t group = 0; group < tallies.size(); ++group) {
    lines += keyed_line(at, groups.keys[group], tallies[group].result());
  }
  return lines;
}

summary_output::summary_output(const run_settings& settings, const cell_table& table,
                               run_record& record, const std::shared_ptr<start_up_work>& start_up)
    : summary_output(settings, settings.outputs.of<summary_settings>(), table, record, start_up) {}

summary_output::summary_output(const run_settings& settings, const summary_settings& own,
                               const cell_table& table, run_record& record,
                               const std::shared_ptr<start_up_work>& start_up)
    : grouped_(own.by_zone || own.by_range_type), file_(own.path, settings, record) {
  run_end::active_call call("summary_output");
  if (!grouped_) {
    file_.begin(settings, summary_driver, summary_heading);
    tallies_.resize(1);
    return;
  }
  file_.begin(settings, summary_driver, summary_heading_by(own.by_zone, own.by_range_type));
  start_up_ = start_up;
  grouping_ =
      start_up->run([this, &table, by_zone = own.by_zone, by_range_type = own.by_range_type] {
        groups_ = group_cells(table.r_cells, by_zone, by_range_type);
        tallies_.resize(groups_.keys.size());
        // Room for a piece's values, so that counting one allocates nothing.
        if (groups_.runs.empty()) gathered_.resize(std::min(summary_piece, groups_.cells));
      });
}

summary_output::~summary_output() {
  if (grouping_.valid()) grouping_.wait();
}

bool summary_output::groups_found() noexcept {
  if (grouping_.valid()) {
    if (!start_up_done(grouping_)) return false;
    try {
      grouping_.get();
    } catch (...) {
      grouping_failed_ = std::current_exception();
    }
  }
  return !grouping_failed_;
}

void summary_output::take(std::span<const float> values) {
  // A block holds one value per entry of the table the groups were made
  // from; the tallies start afresh once the groups are there.
  block_ = values;
  counted_ = 0;
  fresh_ = true;
  taken_ = true;
}

void summary_output::take_block(const block_position&, std::span<const float> values,
                                block_pieces&) {
  take(values);
}

bool summary_output::next_piece() noexcept {
  if (!groups_found()) return false;
  if (fresh_) {
    places_ = grouped_ ? groups_.cells : block_.size();
    std::fill(tallies_.begin(), tallies_.end(), value_tally{});
    fresh_ = false;
  }
  if (counted_ == places_) return false;
  const std::size_t end = std::min(places_, counted_ + summary_piece);
  if (grouped_) {
    tally_by_group(groups_, block_, counted_, end, gathered_, tallies_);
  } else {
    tallies_[0].add_all(block_.subspan(counted_, end - counted_));
  }
  counted_ = end;
  return true;
}

void summary_output::put_block(const block_position& at, std::span<const float> values) {
  run_end::active_call call("summary_output");
  if (grouping_.valid()) grouping_.wait();
  if (!groups_found()) std::rethrow_exception(grouping_failed_);
  if (!taken_) take(values);
  while (next_piece()) {
  }
  taken_ = false;
  if (!grouped_) {
    file_.write(summary_line(at, tallies_[0].result()));
    return;
  }
  std::string lines;
  for (std::size_t group = 0; group < tallies_.size(); ++group) {
    lines += keyed_line(at, groups_.keys[group], tallies_[group].result());
  }
  file_.write(lines);
}

void summary_output::end_of_run() {
  run_end::active_call call("summary_output");
  file_.put_in_place();
}

output_forecast forecast_summary(const run_settings& settings, const cell_table& table,
                                 forecast_scope scope) {
  output_forecast forecast;
  forecast.name = "the summary";
  const summary_settings& own = settings.outputs.of<summary_settings>();
  const std::string& path = own.path;
  forecast.writes_in = path;
  forecast.one_file = true;
  // A run asks only for the room, and the summary's few bytes are not
  // counted against it: a run finds the groups once, for the output.
  if (scope == forecast_scope::room) return forecast;
  const std::uint64_t blocks = static_cast<std::uint64_t>(
      (std::int64_t{settings.end_year} - settings.start_year + 1) * 12 * settings.layers);
  if (!own.by_zone && !own.by_range_type) {
    // The heading, and a line of at most about 120 characters per block.
    forecast.bytes = std::strlen(summary_heading) + blocks * 120;
    forecast.files = "Summary the run would write: " + path + ", " + std::to_string(blocks) +
                     " lines, at most about " + std::to_string(forecast.bytes) + " bytes; ";
  } else {
    // A line per group of each block, its keys ahead of the same 120.
    const summary_groups groups = group_cells(table.r_cells, own.by_zone, own.by_range_type);
    std::uint64_t line_bytes = 0;
    for (const std::string& keys : groups.keys) line_bytes += keys.size() + 120;
    const std::string heading = summary_heading_by(own.by_zone, own.by_range_type);
    forecast.bytes = heading.size() + blocks * line_bytes;
    forecast.files = "Summary the run would write: " + path + ", " +
                     std::to_string(blocks * groups.keys.size()) + " lines (" +
                     std::to_string(groups.keys.size()) + " groups a grid), at most about " +
                     std::to_string(forecast.bytes) + " bytes; ";
  }
  forecast.refusal = csv_file_refusal(settings, summary_driver, path, "the summary's file");
  return forecast;
}

namespace {

std::string set_summary(run_settings& state, std::string_view path) {
  state.outputs.of<summary_settings>().path = path;
  return {};
}

std::string set_summary_by(run_settings& state, std::string_view keys) {
  summary_settings& own = state.outputs.of<summary_settings>();
  own.by_zone = keys == "zone" || keys == "zone,range-type";
  own.by_range_type = keys == "range-type" || keys == "zone,range-type";
  if (own.by_zone || own.by_range_type) return {};
  return "rangeasc: --summary-by: " + quoted(keys) +
         " should be zone, range-type or zone,range-type\n";
}

constexpr option_definition summary_options[] = {
    {"--summary", "FILE",
     "also write FILE, a CSV of each grid's cell counts,\nminimum, mean and maximum",
     "the name of the summary file to write", set_summary},
    {"--summary-by", "KEYS",
     "a summary line per zone, range type or both, as the\ncell table numbers them (zone, "
     "range-type or\nzone,range-type)",
     "zone, range-type or zone,range-type", set_summary_by},
};

std::string no_lines(const run_settings&) { return {}; }

std::string summary_by_without_summary(const run_settings& state, bool) {
  const summary_settings& own = state.outputs.of<summary_settings>();
  if (own.path.empty() && (own.by_zone || own.by_range_type)) {
    return "rangeasc: --summary-by needs --summary FILE\n";
  }
  return {};
}

}  // namespace

constinit const output_driver summary_driver = {
    .options = summary_options,
    .chosen =
        [](const run_settings& settings) {
          return !settings.outputs.of<summary_settings>().path.empty();
        },
    .option_refusals = summary_by_without_summary,
    .option_warnings = no_lines,
    .argument_refusals = no_lines,
    .make = [](const run_settings& settings, const cell_table& table, run_record& record, bool,
               const std::shared_ptr<start_up_work>& start_up) -> std::unique_ptr<output> {
      return std::make_unique<summary_output>(settings, table, record, start_up);
    },
    .forecast = forecast_summary,
    .each_file_name =
        [](const run_settings& settings, const std::function<bool(const std::string&)>& each) {
          return each(settings.outputs.of<summary_settings>().path);
        },
    .files_are = "the run's summary",
    // A line of about a hundred bytes per block: not counted on the progress line.
    .bytes_per_block = [](const run_settings&, const cell_table&) -> std::uint64_t { return 0; },
    .keeps_thread = false,
    .interrupted_before =
        [](const run_settings& settings, const block_position&) {
          return "while writing " +
                 run_end::shown_path(settings.outputs.of<summary_settings>().path) +
                 "; the summary was not written (an older file of that name is as it was)";
        },
    .written = nullptr,
    .written_alone = false,
    .promise = "it would list every block",
};
