#include "export/summary_output.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/run_end.h"
#include "export/grid_file.h"
#include "textio/no_data.h"

namespace {

// The shortest text that reads back as the same number.
template <typename Number>
void append_number(std::string& line, Number value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  line.append(text, end);
}

}  // namespace

const char* const summary_heading =
    "year,month,layer,cells,with_value,no_data,nan,infinite,minimum,mean,maximum\r\n";

block_summary summarise_block(std::span<const float> values) {
  block_summary summary;
  summary.cells = static_cast<std::int64_t>(values.size());
  double sum = 0;
  for (const float value : values) {
    if (std::isnan(value)) {
      ++summary.nan;
    } else if (std::isinf(value)) {
      ++summary.infinite;
    } else if (value == textio::no_data) {
      ++summary.no_data;
    } else {
      if (summary.with_value == 0 || value < summary.minimum) summary.minimum = value;
      if (summary.with_value == 0 || value > summary.maximum) summary.maximum = value;
      ++summary.with_value;
      sum += value;
    }
  }
  if (summary.with_value > 0) summary.mean = sum / static_cast<double>(summary.with_value);
  return summary;
}

std::string summary_line(const block_position& at, const block_summary& summary) {
  std::string line;
  for (const std::int64_t number :
       {std::int64_t{at.year}, std::int64_t{at.month}, std::int64_t{at.layer}, summary.cells,
        summary.with_value, summary.no_data, summary.nan, summary.infinite}) {
    append_number(line, number);
    line += ',';
  }
  // A block without a value has no range: empty fields.
  if (summary.with_value > 0) {
    append_number(line, summary.minimum);
    line += ',';
    append_number(line, summary.mean);
    line += ',';
    append_number(line, summary.maximum);
  } else {
    line += ",,";
  }
  line += "\r\n";
  return line;
}

summary_output::summary_output(const run_settings& settings, const cell_table&, run_record& record)
    : path_(settings.summary_path), inputs_(run_inputs(settings)), record_(record) {
  run_end::active_call call("summary_output");
  std::string refusal;
  const grid_file::opening checked =
      check_name_to_take(settings, summary_driver, path_, &record.files_written, refusal);
  if (checked != grid_file::opening::opened) stop_cannot_create(path_, checked, refusal);
  begin_temporary(temporary_, path_);
  write(summary_heading);
}

summary_output::~summary_output() {
  if (!finished_) temporary_.remove();
}

void summary_output::write(const std::string& text) {
  if (!temporary_.write(text.data(), text.size())) run_end::fail(path_, temporary_.error());
}

void summary_output::put_block(const block_position& at, std::span<const float> values) {
  run_end::active_call call("summary_output");
  write(summary_line(at, summarise_block(values)));
}

void summary_output::end_of_run() {
  run_end::active_call call("summary_output");
  put_in_place(temporary_, path_, inputs_, record_.files_written);
  finished_ = true;
}

output_forecast forecast_summary(const run_settings& settings, const cell_table&) {
  output_forecast forecast;
  forecast.name = "the summary";
  const std::uint64_t blocks = static_cast<std::uint64_t>(
      (std::int64_t{settings.end_year} - settings.start_year + 1) * 12 * settings.layers);
  // The heading, and a line of at most about 120 characters per block.
  forecast.bytes = std::strlen(summary_heading) + blocks * 120;
  const std::string& path = settings.summary_path;
  forecast.files = "Summary the run would write: " + path + ", " + std::to_string(blocks) +
                   " lines, at most about " + std::to_string(forecast.bytes) + " bytes; ";
  forecast.writes_in = path;
  forecast.one_file = true;
  // The refusals the run meets before its first block, in its order.
  std::string refusal;
  if (check_name_to_take(settings, summary_driver, path, nullptr, refusal) !=
      grid_file::opening::opened) {
    forecast.refusal = "the summary's file " + path + ": " + refusal;
  } else if (platform::temporary_held_by_another_run(path, false)) {
    forecast.refusal = "the summary's file " + path + " is being written by another run";
  }
  return forecast;
}

namespace {

std::string set_summary(run_settings& state, std::string_view path) {
  state.summary_path = path;
  return {};
}

constexpr option_definition summary_options[] = {
    {"--summary", "FILE",
     "also write FILE, a CSV of each grid's cell counts,\nminimum, mean and maximum",
     "the name of the summary file to write", set_summary},
};

std::string no_lines(const run_settings&) { return {}; }

}  // namespace

constinit const output_driver summary_driver = {
    .options = summary_options,
    .chosen = [](const run_settings& settings) { return !settings.summary_path.empty(); },
    .option_refusals = no_lines,
    .option_warnings = no_lines,
    .argument_refusals = no_lines,
    .make = [](const run_settings& settings, const cell_table& table, run_record& record,
               bool) -> std::unique_ptr<output> {
      return std::make_unique<summary_output>(settings, table, record);
    },
    .forecast = forecast_summary,
    .each_file_name =
        [](const run_settings& settings, const std::function<bool(const std::string&)>& each) {
          return each(settings.summary_path);
        },
    .files_are = "the run's summary",
    // A line of about a hundred bytes per block: not counted on the progress line.
    .bytes_per_block = [](const run_settings&, const cell_table&) -> std::uint64_t { return 0; },
    .keeps_thread = false,
    .interrupted_before =
        [](const run_settings& settings, const block_position&) {
          return "while writing " + run_end::shown_path(settings.summary_path) +
                 "; the summary was not written (an older file of that name is as it was)";
        },
    .written = nullptr,
    .written_alone = false,
    .promise = "it would list every block",
};
