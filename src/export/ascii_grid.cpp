#include "export/ascii_grid.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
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

// A grid file and its .prj under --prj.
std::uint64_t bytes_per_grid(const run_settings& settings, const cell_table& table) {
  return grid_file_bytes(settings, table) + (settings.write_prj ? settings.prj_text.size() : 0);
}

std::string plural(std::int64_t count, const char* one, const char* many) {
  return number(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// An output root that ends in a folder separator names no file: the grids
// would be called _2000_01_1.asc and so on inside that folder, which is
// never what was meant.
std::string unusable_root(const run_settings& state, const char* extension) {
  const std::string_view root = state.out_path_root;
  if (root.empty() || (root.back() != '/' && root.back() != '\\')) return {};
  return "rangeasc: argument 3, the output root, is \"" + std::string(root) +
         "\": it ends in a folder separator, so the grids would be named " + std::string(root) +
         "_" + std::to_string(state.start_year) + "_01_1" + extension +
         " and so on; give the start of their names as well, as in \"" + std::string(root) +
         "grid\"\n";
}

std::string grid_file_name(const run_settings& settings, const block_position& at) {
  const int layer_width = at.layer >= 10 ? 2 : 1;
  return settings.out_path_root + "_" + textio::format_fixed_integer(at.year, 4) + "_" +
         at.month_string + "_" + textio::format_fixed_integer(at.layer, layer_width) + ".asc";
}

namespace {

bool beyond_files(const grid_window& window) {
  const auto fields = static_cast<double>(window.columns) * static_cast<double>(window.rows);
  return fields * textio::row_field_width > largest_grid_file_bytes;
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
                                     run_record& record, bool second_thread,
                                     const std::shared_ptr<start_up_work>& start_up)
    : settings_(settings),
      table_(table),
      record_(record),
      second_thread_(second_thread),
      start_up_(start_up) {
  // Started once every member is made: the task fills order_ meanwhile.
  ordering_ = start_up->run([this] { order_ = order_cells(table_.r_cells, table_.window); });
}

ascii_grid_output::~ascii_grid_output() {
  if (ordering_.valid()) ordering_.wait();
}

const raster_order& ascii_grid_output::ordered() {
  if (ordering_.valid()) ordering_.get();
  return order_;
}

grid_rows& ascii_grid_output::rows() {
  if (!rows_) rows_.emplace(ordered(), second_thread_);
  return *rows_;
}

void ascii_grid_output::before_read(const block_position& at) {
  refuse_window_beyond_files(table_.window);
  name_ = grid_file_name(settings_, at);
  file_.claim(name_, run_inputs(settings_), &record_.files_written);
  do_header(settings_, table_, file_);
}

void ascii_grid_output::take_block(const block_position&, std::span<const float> values,
                                   block_pieces& meanwhile) {
  meanwhile_ = &meanwhile;
  // While the cells are still being ordered (the first block), the rows wait
  // for put_block, and the run's thread does the other outputs' pieces.
  rows_started_ = !ordering_.valid() || start_up_done(ordering_);
  if (rows_started_) rows().start(table_.window, values, file_);
}

void ascii_grid_output::put_block(const block_position&, std::span<const float> values) {
  if (!rows_started_) {
    while (!start_up_done(ordering_) && meanwhile_->next()) {
    }
    rows().start(table_.window, values, file_);
  }
  rows().finish(table_.window, values, file_, name_, std::exchange(meanwhile_, nullptr));
  file_.finish();
  if (settings_.write_prj) write_prj(settings_, record_, name_);
}

std::optional<std::string> ascii_grid_output::mended_note() const {
  if (grids_match_header(table_, order_)) return std::nullopt;
  return inconsistent_grids_note(settings_, table_, order_);
}

namespace {
bool each_grid_file_name(const run_settings& settings,
                         const std::function<bool(const std::string&)>& each);
}  // namespace

output_forecast forecast_ascii_grids(const run_settings& settings, const cell_table& table,
                                     forecast_scope scope) {
  output_forecast forecast;
  forecast.name = "the grids";
  const grid_window& window = table.window;
  const std::int64_t grids = (std::int64_t{settings.end_year} - settings.start_year + 1) * 12 *
                             std::int64_t{settings.layers};
  forecast.bytes = bytes_per_grid(settings, table) * static_cast<std::uint64_t>(grids);
  // Exact; a window beyond every file is refused at the first grid instead.
  forecast.least_bytes = beyond_files(window) ? 0 : forecast.bytes;
  forecast.writes_in = settings.out_path_root;
  if (forecast.least_bytes != 0) {
    const std::uint64_t grid_bytes = grid_file_bytes(settings, table);
    each_grid_file_name(settings, [&](const std::string& name) {
      const bool is_prj = name.ends_with(".prj");
      forecast.in_place.push_back({name, is_prj ? settings.prj_text.size() : grid_bytes});
      return true;
    });
  }
  if (scope == forecast_scope::room) return forecast;
  const raster_order order = order_cells(table.r_cells, table.window);
  forecast.cell_lines.push_back(
      "Grid of the header: " + number(table.x_dim) + " columns by " + number(table.y_dim) +
      " rows. Data lines of the grids" + (settings.full_grid ? " (--full-grid)" : "") + ": " +
      number(window.rows) + " rows of " + number(window.columns) + " values.");
  const bool shape_agrees = window.columns == table.x_dim && window.rows == table.y_dim;
  forecast.cell_lines.push_back(std::string(shape_agrees ? "They agree" : "They do not agree") +
                                "; " + plural(order.outside, "cell lies", "cells lie") +
                                " outside the grids and would not be written.");
  forecast.files = "Grids the run would write: " + number(grids) +
                   (settings.write_prj ? " (each with its .prj)" : "") + ", " +
                   std::to_string(forecast.bytes) + " bytes in all; ";
  if (!grids_match_header(table, order)) {
    forecast.mended = "the grids would not match their header";
    if (!settings.full_grid) forecast.mended += " (--full-grid mends that)";
  }
  return forecast;
}

namespace {

// A .prj holds one coordinate system, a few hundred bytes; anything near this
// size is the wrong file.
constexpr std::uint64_t largest_prj_bytes = 1024 * 1024;

// Reads the file --prj names, or returns the error-stream line saying why not.
std::string read_prj(const std::string& path, std::string& text) {
  platform::input_file file;
  if (!file.open(path)) return run_end::cannot("open the --prj file", path, file.error());
  const std::uint64_t length = file.length();
  if (length == 0) return "rangeasc: the --prj file " + run_end::shown_path(path) + " is empty\n";
  if (length > largest_prj_bytes) {
    return "rangeasc: the --prj file " + run_end::shown_path(path) +
           " is larger than 1 MiB; it should hold one coordinate system\n";
  }
  text.resize(static_cast<std::size_t>(length));
  std::size_t got = 0;
  while (got < text.size()) {
    const std::int64_t read = file.read_at(got, text.data() + got, text.size() - got);
    if (read < 0) return run_end::cannot("read the --prj file", path, file.error());
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  text.resize(got);
  // Notepad's "UTF-8 with BOM" puts one before the text; GDAL then finds no
  // coordinate system in the .prj and says nothing.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (text.starts_with(byte_order_mark)) text.erase(0, byte_order_mark.size());
  if (text.empty()) return "rangeasc: the --prj file " + run_end::shown_path(path) + " is empty\n";
  // GIS takes a .prj of blanks for no coordinate system at all, and a NUL
  // ends the text that readers see.
  if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
    return "rangeasc: the --prj file " + run_end::shown_path(path) +
           " holds only blanks and line ends; it should hold one coordinate system\n";
  }
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    return "rangeasc: the --prj file " + run_end::shown_path(path) + " holds a NUL byte (at byte " +
           std::to_string(nul) + "); it should hold the text of one coordinate system\n";
  }
  return {};
}

std::string set_plain_header(run_settings& state, std::string_view) {
  state.plain_header = true;
  return {};
}

std::string set_prj(run_settings& state, std::string_view path) {
  const std::string refusal = read_prj(std::string(path), state.prj_text);
  state.write_prj = refusal.empty();
  state.prj_path = path;
  return refusal;
}

}  // namespace

// data/wgs84.prj, built in.
extern const char shipped_wgs84_prj[];

namespace {

// WGS 84 unless --prj names another file, before or after --gis: a later
// --prj takes the text's place.
std::string set_gis(run_settings& state, std::string_view) {
  state.gis = true;
  state.plain_header = true;
  state.full_grid = true;
  if (!state.write_prj) {
    state.prj_text = shipped_wgs84_prj;
    state.write_prj = true;
  }
  return {};
}

std::string set_full_grid(run_settings& state, std::string_view) {
  state.full_grid = true;
  return {};
}

constexpr option_definition grid_options[] = {
    {"--plain-header", nullptr,
     "header lines without their lead-in blank, as GDAL and\nQGIS read them", nullptr,
     set_plain_header},
    {"--prj", "FILE", "FILE's contents beside every grid as <grid>.prj",
     "the name of a file holding the coordinate system", set_prj},
    {"--gis", nullptr,
     "grids a GIS opens as they are: --plain-header\n--full-grid, and --prj with WGS 84 "
     "unless --prj\nnames another file",
     nullptr, set_gis},
    {"--full-grid", nullptr,
     "data lines cover exactly the header's grid (nrows lines\nof ncols values), so every cell "
     "of the grid is written",
     nullptr, set_full_grid},
};

std::string no_lines(const run_settings&) { return {}; }

std::string unusable_grid_root(const run_settings& state) { return unusable_root(state, ".asc"); }

// Every grid and .prj file of the run, in the order they are written.
bool each_grid_file_name(const run_settings& settings,
                         const std::function<bool(const std::string&)>& each) {
  return each_block_position(
      settings.start_year, settings.end_year, settings.layers, [&](const block_position& at) {
        const std::string grid = grid_file_name(settings, at);
        return each(grid) &&
               (!settings.write_prj || each(grid.substr(0, grid.size() - 4) + ".prj"));
      });
}

std::string interrupted_before_grid(const run_settings& settings, const block_position& at) {
  return "before " + run_end::shown_path(grid_file_name(settings, at)) +
         "; the grid files before it are complete";
}

}  // namespace

constinit const output_driver ascii_grid_driver = {
    .options = grid_options,
    .chosen = [](const run_settings& settings) { return !settings.no_grids; },
    .option_refusals = no_option_refusals,
    .option_warnings = no_lines,
    .argument_refusals = unusable_grid_root,
    .make = [](const run_settings& settings, const cell_table& table, run_record& record,
               bool spare_core,
               const std::shared_ptr<start_up_work>& start_up) -> std::unique_ptr<output> {
      return std::make_unique<ascii_grid_output>(settings, table, record, spare_core, start_up);
    },
    .forecast = forecast_ascii_grids,
    .each_file_name = each_grid_file_name,
    .files_are = "one of the run's grid files",
    .bytes_per_block = bytes_per_grid,
    .counted_as = "grids",
    .keeps_thread = false,
    .interrupted_before = interrupted_before_grid,
    .written = "every grid",
    .written_alone = true,
    .promise = "the grids would be consistent",
};
