#include "export/ascii_grid.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "cells/raster_order.h"
#include "platform/platform.h"
#include "textio/grid_row.h"
#include "textio/no_data.h"
#include "textio/text_record.h"

namespace {

// A pebibyte per grid file: beyond every disk, and a window this large is
// always a damaged cell table.
constexpr double largest_grid_file_bytes = 1125899906842624.0;

[[noreturn]] void stop_window_too_large(const grid_window& window) {
  const std::string message = "The output window of " + std::to_string(window.columns) +
                              " columns by " + std::to_string(window.rows) +
                              " rows is too large: each grid file would exceed 1 PiB.";
  run_end::stop(run_end::exit_stopped, {{message}}, "rangeasc: " + message + "\n");
}

void header_line(const run_settings& settings, textio::text_target& target,
                 std::string_view keyword) {
  textio::begin_record(target,
                       settings.plain_header ? textio::lead_in::none : textio::lead_in::blank);
  textio::put_text(target, keyword);
}

// The six header lines; after_first runs once the first has ended.
template <typename AfterFirst>
void write_header_lines(const run_settings& settings, const cell_table& table,
                        textio::text_target& target, AfterFirst&& after_first) {
  header_line(settings, target, "ncols         ");
  textio::put_integer(target, table.x_dim);
  textio::end_record(target);
  after_first();
  header_line(settings, target, "nrows         ");
  textio::put_integer(target, table.y_dim);
  textio::end_record(target);
  header_line(settings, target, "xllcorner     ");
  textio::put_real(target, table.rlower_x);
  textio::end_record(target);
  header_line(settings, target, "yllcorner     ");
  textio::put_real(target, table.rlower_y);
  textio::end_record(target);
  header_line(settings, target, "cellsize      ");
  textio::put_real(target, table.cell_size);
  textio::end_record(target);
  // Consecutive text items join: the keyword and the no-data value's text.
  header_line(settings, target, "NODATA_value  ");
  textio::put_text(target, textio::no_data_header_text);
  textio::end_record(target);
}

// Counts the bytes of the records it receives.
class byte_counter final : public textio::text_target {
 public:
  byte_counter() : text_target(256, textio::hand_on::whole_blocks) {}
  std::uint64_t counted = 0;

 protected:
  void drain(const char*, std::size_t size) override { counted += size; }
};

// The coordinate system beside the finished grid: <grid name without .asc>.prj,
// replacing a file of that name, checked as the grid was.
void write_prj(const run_settings& settings, run_record& record, const std::string& grid_name) {
  const std::string name = grid_name.substr(0, grid_name.size() - 4) + ".prj";
  platform::output_file file;
  claim_output_file(file, name, run_inputs(settings), &record.files_written);
  const std::string& text = settings.prj_text;
  if (!file.write(text.data(), text.size()) || !file.cut(text.size()) || !file.close()) {
    run_end::fail(name, file.error());
  }
}

// Every grid is consistent: its data lines are the header's nrows lines of
// ncols values, and every cell of the table lies among them.
bool grids_match_header(const cell_table& table, const raster_order& order) {
  const grid_window& window = table.window;
  const bool no_rows = window.rows == 0 && table.y_dim <= 0;
  const bool columns_match = window.columns == table.x_dim || no_rows;
  return columns_match && window.rows == std::max(table.y_dim, 0) && order.outside == 0;
}

// Why a run that wrote every grid ends with status 3 although its blocks
// agree: data lines that do not match the header, or cells no grid shows.
std::string inconsistent_grids_note(const run_settings& settings, const cell_table& table,
                                    const raster_order& order) {
  const grid_window& window = table.window;
  std::string note = "rangeasc: ";
  const bool shape_differs = !(window.columns == table.x_dim && window.rows == table.y_dim);
  if (shape_differs) {
    note += "the grids' data lines hold " + std::to_string(window.rows) + " rows of " +
            std::to_string(window.columns) + " values, but their header says " +
            std::to_string(table.y_dim) + " rows (nrows) of " + std::to_string(table.x_dim) +
            " columns (ncols); ";
  }
  note += std::to_string(order.outside) + " of " + std::to_string(table.r_cells.size()) +
          " cells lie outside the grids and were not written";
  if (!settings.full_grid) note += "; --full-grid writes grids whose data lines match their header";
  return note + "\n";
}

// The six header lines, without their lead-in blank under --plain-header.
// The file is cut after the first, so an earlier, longer file of the same
// name keeps none of its old bytes.
void do_header(const run_settings& settings, const cell_table& table, grid_file& grid) {
  run_end::active_call call("do_header");
  write_header_lines(settings, table, grid, [&grid] { grid.cut_after_written(); });
}

std::string number(std::int64_t value) { return std::to_string(value); }

std::string plural(std::int64_t count, const char* one, const char* many) {
  return number(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string grid_file_name(const run_settings& settings, const block_position& at) {
  const int layer_width = at.layer >= 10 ? 2 : 1;
  return settings.out_path_root + "_" + textio::format_fixed_integer(at.year, 4) + "_" +
         at.month_string + "_" + textio::format_fixed_integer(at.layer, layer_width) + ".asc";
}

namespace {

// Whether path names one of the grid, .prj or GeoTIFF files the run writes,
// as the host compares names.
bool names_a_grid(const run_settings& settings, const std::string& path) {
  const std::string prefix = settings.out_path_root + "_";
  if ((settings.no_grids && !settings.cog) ||
      !platform::same_path_name(path.substr(0, prefix.size()), prefix)) {
    return false;
  }
  block_position at;
  for (at.year = settings.start_year; at.year <= settings.end_year; ++at.year) {
    for (at.month = 1; at.month <= 12; ++at.month) {
      at.month_string = {static_cast<char>('0' + at.month / 10),
                         static_cast<char>('0' + at.month % 10)};
      for (at.layer = 1; at.layer <= settings.layers; ++at.layer) {
        const std::string grid = grid_file_name(settings, at);
        if (settings.cog &&
            platform::same_path_name(grid.substr(0, grid.size() - 4) + ".tif", path)) {
          return true;
        }
        if (settings.no_grids) continue;
        if (platform::same_path_name(grid, path)) return true;
        if (settings.write_prj &&
            platform::same_path_name(grid.substr(0, grid.size() - 4) + ".prj", path)) {
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

grid_file::opening check_name_to_take(const run_settings& settings, const std::string& path,
                                      const written_files* written, std::string& refusal) {
  const grid_file::opening checked =
      check_name_to_replace(path, run_inputs(settings), written, refusal);
  if (checked != grid_file::opening::opened) return checked;
  if (names_a_grid(settings, path)) {
    refusal = "the file is one of the run's grid files";
    return grid_file::opening::a_grid_file;
  }
  return grid_file::opening::opened;
}

namespace {

bool beyond_files(const grid_window& window) {
  const auto fields = static_cast<double>(window.columns) * static_cast<double>(window.rows);
  return fields * textio::row_field_width > largest_grid_file_bytes;
}

// A second core formats the rows while this thread writes them, unless the
// cube's or the GeoTIFFs' thread keeps that core busy: three busy threads on two cores made a
// run with the cube slower than formatting here.
bool second_core_for_rows(const run_settings& settings) {
  return platform::usable_cores() > 1 && settings.netcdf_path.empty() && !settings.cog;
}

}  // namespace

void refuse_window_beyond_files(const grid_window& window) {
  if (beyond_files(window)) stop_window_too_large(window);
}

std::uint64_t grid_file_bytes(const run_settings& settings, const cell_table& table) {
  byte_counter counter;
  write_header_lines(settings, table, counter, [] {});
  counter.flush();
  const std::uint64_t columns =
      static_cast<std::uint64_t>(std::max<std::int64_t>(table.window.columns, 0));
  const std::uint64_t row_bytes = columns * textio::row_field_width + 2;
  return counter.counted + static_cast<std::uint64_t>(table.window.rows) * row_bytes;
}

ascii_grid_output::ascii_grid_output(const run_settings& settings, const cell_table& table,
                                     run_record& record)
    : settings_(settings),
      table_(table),
      record_(record),
      order_(order_cells(table.r_cells, table.window)),
      rows_(order_, second_core_for_rows(settings)) {}

void ascii_grid_output::before_read(const block_position& at) {
  refuse_window_beyond_files(table_.window);
  name_ = grid_file_name(settings_, at);
  file_.claim(name_, run_inputs(settings_), &record_.files_written);
  do_header(settings_, table_, file_);
}

void ascii_grid_output::put_block(const block_position&, std::span<const float> values) {
  rows_.write(table_.window, values, file_, name_);
  file_.finish();
  if (settings_.write_prj) write_prj(settings_, record_, name_);
}

std::optional<std::string> ascii_grid_output::mended_note() const {
  if (grids_match_header(table_, order_)) return std::nullopt;
  return inconsistent_grids_note(settings_, table_, order_);
}

output_forecast forecast_ascii_grids(const run_settings& settings, const cell_table& table) {
  output_forecast forecast;
  forecast.name = "the grids";
  const raster_order order = order_cells(table.r_cells, table.window);
  const grid_window& window = table.window;
  forecast.cell_lines.push_back(
      "Grid of the header: " + number(table.x_dim) + " columns by " + number(table.y_dim) +
      " rows. Data lines of the grids" + (settings.full_grid ? " (--full-grid)" : "") + ": " +
      number(window.rows) + " rows of " + number(window.columns) + " values.");
  const bool shape_agrees = window.columns == table.x_dim && window.rows == table.y_dim;
  forecast.cell_lines.push_back(std::string(shape_agrees ? "They agree" : "They do not agree") +
                                "; " + plural(order.outside, "cell lies", "cells lie") +
                                " outside the grids and would not be written.");
  const std::int64_t grids = (std::int64_t{settings.end_year} - settings.start_year + 1) * 12 *
                             std::int64_t{settings.layers};
  const std::uint64_t per_grid =
      grid_file_bytes(settings, table) + (settings.write_prj ? settings.prj_text.size() : 0);
  forecast.bytes = per_grid * static_cast<std::uint64_t>(grids);
  // Exact; a window beyond every file is refused at the first grid instead.
  forecast.least_bytes = beyond_files(window) ? 0 : forecast.bytes;
  forecast.files = "Grids the run would write: " + number(grids) +
                   (settings.write_prj ? " (each with its .prj)" : "") + ", " +
                   std::to_string(forecast.bytes) + " bytes in all; ";
  forecast.writes_in = settings.out_path_root;
  if (!grids_match_header(table, order)) {
    forecast.mended = "the grids would not match their header";
    if (!settings.full_grid) forecast.mended += " (--full-grid mends that)";
  }
  return forecast;
}
