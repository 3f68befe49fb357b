#include "export/summary_output.h"

#include <algorithm>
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
  for (const float value : values) counted.add(value);
  return counted.result();
}

std::string summary_line(const block_position& at, const block_summary& summary) {
  return keyed_line(at, {}, summary);
}

summary_groups group_cells(const std::vector<cell_entry>& cells, bool by_zone, bool by_range_type) {
  using key = std::pair<std::int32_t, std::int32_t>;
  // A cell's key: zone and range type, or the one of them asked for.
  const auto key_of = [&](const cell_entry& cell) {
    return key{by_zone ? cell.zone : 0, by_range_type ? cell.range_type : 0};
  };
  // The keys in the order first met, each cell's among them: a table lists
  // its cells in runs of one key, so the map is asked only where a run
  // begins, and only the few distinct keys are sorted.
  std::vector<key> met;
  std::unordered_map<std::uint64_t, std::uint32_t> index_of;
  std::vector<std::uint32_t> met_index;
  met_index.reserve(cells.size());
  std::optional<key> last;
  std::uint32_t last_index = 0;
  for (const cell_entry& cell : cells) {
    const key k = key_of(cell);
    if (k != last) {
      const std::uint64_t packed = std::uint64_t{static_cast<std::uint32_t>(k.first)} << 32 |
                                   static_cast<std::uint32_t>(k.second);
      const auto [at, added] = index_of.try_emplace(packed, static_cast<std::uint32_t>(met.size()));
      if (added) met.push_back(k);
      last = k;
      last_index = at->second;
    }
    met_index.push_back(last_index);
  }
  std::vector<std::uint32_t> order(met.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return met[a] < met[b]; });
  std::vector<std::uint32_t> rank(met.size());
  summary_groups groups;
  for (std::uint32_t position = 0; position < order.size(); ++position) {
    rank[order[position]] = position;
    const auto& [zone, range_type] = met[order[position]];
    std::string text;
    if (by_zone) append_shortest(text, std::int64_t{zone}), text += ',';
    if (by_range_type) append_shortest(text, std::int64_t{range_type}), text += ',';
    groups.keys.push_back(std::move(text));
  }
  groups.group_of_cell.reserve(cells.size());
  for (const std::uint32_t index : met_index) groups.group_of_cell.push_back(rank[index]);
  return groups;
}

std::string summary_heading_by(bool by_zone, bool by_range_type) {
  return std::string("year,month,layer,") + (by_zone ? "zone," : "") +
         (by_range_type ? "range_type," : "") +
         "cells,with_value,no_data,nan,infinite,minimum,mean,maximum\r\n";
}

std::string summary_lines_by(const block_position& at, const summary_groups& groups,
                             std::span<const float> values) {
  std::vector<value_tally> tallies(groups.keys.size());
  // A block holds one value per entry of the table the groups were made from.
  const std::size_t cells = std::min(values.size(), groups.group_of_cell.size());
  for (std::size_t i = 0; i < cells; ++i) tallies[groups.group_of_cell[i]].add(values[i]);
  std::string lines;
  for (std::size_t group = 0; group < tallies.size(); ++group) {
    lines += keyed_line(at, groups.keys[group], tallies[group].result());
  }
  return lines;
}

summary_output::summary_output(const run_settings& settings, const cell_table& table,
                               run_record& record)
    : summary_output(settings, settings.outputs.of<summary_settings>(), table, record) {}

summary_output::summary_output(const run_settings& settings, const summary_settings& own,
                               const cell_table& table, run_record& record)
    : grouped_(own.by_zone || own.by_range_type), file_(own.path, settings, record) {
  run_end::active_call call("summary_output");
  if (!grouped_) {
    file_.begin(settings, summary_driver, summary_heading);
    tallies_.resize(1);
    return;
  }
  file_.begin(settings, summary_driver, summary_heading_by(own.by_zone, own.by_range_type));
  groups_ = group_cells(table.r_cells, own.by_zone, own.by_range_type);
  tallies_.resize(groups_.keys.size());
}

void summary_output::take(std::span<const float> values) {
  // A block holds one value per entry of the table the groups were made from.
  block_ = grouped_ ? values.first(std::min(values.size(), groups_.group_of_cell.size())) : values;
  std::fill(tallies_.begin(), tallies_.end(), value_tally{});
  counted_ = 0;
  taken_ = true;
}

void summary_output::take_block(const block_position&, std::span<const float> values,
                                block_pieces&) {
  take(values);
}

namespace {
// Small enough that a run's thread doing pieces while it waits is never long
// away from the next full block, large enough that a piece costs no more for
// being one.
constexpr std::size_t values_a_piece = 16384;
}  // namespace

bool summary_output::next_piece() noexcept {
  if (counted_ == block_.size()) return false;
  const std::size_t end = std::min(block_.size(), counted_ + values_a_piece);
  const float* const values = block_.data();
  if (grouped_) {
    const std::uint32_t* const group_of = groups_.group_of_cell.data();
    for (std::size_t i = counted_; i < end; ++i) tallies_[group_of[i]].add(values[i]);
  } else {
    value_tally& all = tallies_[0];
    for (std::size_t i = counted_; i < end; ++i) all.add(values[i]);
  }
  counted_ = end;
  return true;
}

void summary_output::put_block(const block_position& at, std::span<const float> values) {
  run_end::active_call call("summary_output");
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
    .make = [](const run_settings& settings, const cell_table& table, run_record& record,
               bool) -> std::unique_ptr<output> {
      return std::make_unique<summary_output>(settings, table, record);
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
