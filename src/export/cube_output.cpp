#include "export/cube_output.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/run_end.h"
#include "base/version.h"
#include "cells/raster_order.h"
#include "crs/wkt.h"
#include "cube/cf_conventions.h"
#include "cube/netcdf_cube.h"
#include "export/grid_file.h"
#include "input/model_output.h"
#include "textio/no_data.h"

namespace {

// An argument as a shell would need it: quoted when it holds a blank or a
// quote.
std::string shell_word(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t'\"\\") == std::string::npos) return argument;
  std::string quoted = "'";
  for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += '\'';
  return quoted;
}

// The data variable's name when --netcdf-variable gives none: the model
// output file's name without its extension, made a name NetCDF holds.
std::string default_netcdf_variable(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  std::string name = dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || byte == '/' || byte == ' ') c = '_';
  }
  if (!cube::valid_name(name)) name.insert(0, "v_");
  // The coordinates' and the maps' names are taken.
  if (cube::always_taken(name)) return name.append("_values");
  return cube::valid_name(name) ? name : "values";
}

std::string data_variable(const run_settings& settings) {
  return settings.netcdf_variable.empty() ? default_netcdf_variable(settings.file_name)
                                          : settings.netcdf_variable;
}

// A .prj as an attribute: the file's line end is no part of the system.
std::string without_trailing_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Why the cube leaves the grid mapping of the --prj file out, for people;
// none when it has one or needs none.
std::optional<std::string> grid_mapping_left_out(const run_settings& settings) {
  if (!settings.write_prj) return std::nullopt;
  const crs::grid_mapping mapping = crs::grid_mapping_of(settings.prj_text);
  if (mapping.unmapped.empty()) return std::nullopt;
  return "the NetCDF cube leaves out the grid mapping of " +
         run_end::shown_path(settings.prj_path) + ": " + mapping.unmapped +
         ", which CF cannot describe (its axes and the WKT are kept)";
}

cube::layout layout_of(const run_settings& settings, const cell_table& table,
                       const std::string& path) {
  cube::layout layout;
  layout.path = path;
  layout.variable = data_variable(settings);
  layout.x_dim = table.x_dim;
  layout.y_dim = table.y_dim;
  layout.xllcorner = table.rlower_x;
  layout.yllcorner = table.rlower_y;
  layout.cell_size = table.cell_size;
  layout.first_year = settings.start_year;
  layout.years = settings.end_year - settings.start_year + 1;
  layout.layers = settings.layers;
  if (settings.write_prj) layout.crs_wkt = without_trailing_line_end(settings.prj_text);
  layout.long_name = settings.netcdf_long_name;
  layout.units = settings.netcdf_units;
  layout.standard_name = settings.netcdf_standard_name;
  layout.layer_names = settings.layer_names;
  if (settings.netcdf_long_name.empty()) {
    layout.title = layout.variable;
    layout.title.append(" from ").append(settings.file_name);
  } else {
    layout.title = settings.netcdf_long_name;
  }
  layout.source = "rangeasc " RANGEASC_VERSION;
  layout.history = "rangeasc";
  for (const std::string& argument : settings.arguments) {
    layout.history.append(" ").append(shell_word(argument));
  }
  return layout;
}

// The data variable's name when the cube's own variables of this grid take
// it: the error-stream line of the stop.
std::optional<std::string> variable_name_taken(const run_settings& settings,
                                               const cell_table& table) {
  const std::string variable = data_variable(settings);
  const std::vector<std::string> taken = cube::names_taken(layout_of(settings, table, {}));
  if (std::find(taken.begin(), taken.end(), variable) == taken.end()) return std::nullopt;
  std::string listed;
  for (const std::string& name : taken) listed += (listed.empty() ? "" : ", ") + name;
  return "rangeasc: --netcdf-variable: \"" + variable +
         "\" is the name of one of the cube's coordinates or maps (" + listed + ")\n";
}

// Why the header's grid gives the cube no slice: a dimension of no length
// is the unlimited one in NetCDF, which readers take for a growing axis.
std::optional<std::string> empty_grid(const cell_table& table) {
  if (table.x_dim > 0 && table.y_dim > 0) return std::nullopt;
  return "the header's grid is " + std::to_string(table.x_dim) + " columns by " +
         std::to_string(table.y_dim) +
         " rows (ncols, nrows); the NetCDF cube needs at least one of each";
}

// Values filled with -9999 between two looks for an interrupt: well under a
// second of work.
constexpr std::size_t fill_piece = std::size_t{16} << 20;

// Where an interrupt leaves the run while the cube is being written.
std::string inside_cube(const std::string& path) {
  return "while writing " + run_end::shown_path(path) +
         "; the cube was not written (an older file of that name is as it was)";
}

// The cells of the header's grid with the cell table's numbers of each, at
// their positions in the cube.
std::vector<cube::map_cell> map_cells(const raster_order& order, const cell_table& table) {
  std::vector<cube::map_cell> cells;
  cells.reserve(order.cells.size());
  const auto last_row = static_cast<std::size_t>(std::max<std::int64_t>(table.y_dim - 1, 0));
  const std::uint32_t* entry = order.cells.data();
  for (const raster_run& run : order.runs) {
    for (std::uint32_t k = 0; k < run.length; ++k) {
      const cell_entry& cell = table.r_cells[*entry++];
      cells.push_back({last_row - run.row, std::size_t{run.column} + k, cell.number, cell.zone,
                       cell.range_type});
    }
  }
  return cells;
}

std::string cells_left_out(std::int64_t outside, std::size_t cells) {
  return std::to_string(outside) + " of " + std::to_string(cells) + " cells";
}

}  // namespace

bool netcdf_available() { return cube::begin_loading(); }

std::string netcdf_unavailable_reason() { return cube::unavailable_reason(); }

bool netcdf_name_valid(const std::string& name) { return cube::valid_name(name); }

std::optional<cf_standard_name> find_cf_standard_name(const std::string& name) {
  const auto found = cube::find_standard_name(name);
  if (!found) return std::nullopt;
  return cf_standard_name{found->name, found->canonical_units};
}

std::string cf_standard_name_table_version() { return cube::standard_name_table_version(); }

bool cf_units_plainly_differ(const std::string& units, const std::string& canonical_units) {
  return cube::units_plainly_differ(units, canonical_units);
}

bool netcdf_name_always_taken(const std::string& name) { return cube::always_taken(name); }

std::string netcdf_names_taken_listed() {
  std::string listed;
  for (const std::string& name : cube::every_name_a_cube_may_take()) {
    listed += (listed.empty() ? "" : ", ") + name;
  }
  return listed;
}

std::string netcdf_data_variable(const run_settings& settings) { return data_variable(settings); }

namespace {

// Blocks waiting for the cube's thread, at most: enough to ride out a slow
// slice, few enough that the copies stay small.
constexpr std::size_t blocks_waiting = 4;

}  // namespace

cube_output::cube_output(const run_settings& settings, const cell_table& table, run_record& record)
    : path_(settings.outputs.of<cube_settings>().path),
      start_year_(settings.start_year),
      grid_(table.header_grid),
      cells_(table.r_cells.size()),
      inputs_(run_inputs(settings)),
      record_(record) {
  run_end::active_call call("cube_output");
  std::string refusal;
  const grid_file::opening checked =
      check_name_to_take(settings, cube_driver, path_, &record.files_written, refusal);
  if (checked != grid_file::opening::opened) stop_cannot_create(path_, checked, refusal);
  if (const auto taken = variable_name_taken(settings, table)) {
    run_end::stop(run_end::exit_stopped, {}, *taken);
  }
  if (const auto empty = empty_grid(table)) {
    run_end::stop(run_end::exit_stopped, {{"The header's grid has no position for the cube."}},
                  "rangeasc: " + run_end::shown_path(settings.in_path + cell_table_file_name) +
                      ": " + *empty + "\n");
  }
  if (const auto left_out = grid_mapping_left_out(settings)) {
    textio::console().flush();
    platform::write_error_stream("rangeasc: warning: " + *left_out + "\n");
  }
  begin_temporary(temporary_, path_);
  // Waiting for the library (loading since the options were read) and
  // creating the file are the cube's thread's first work; the run waits for
  // them, so that a cube that cannot be made stops it before its first grid.
  // Ordering the cells and filling the slice follow on the thread while the
  // run writes its first grid.
  thread_.start([this, &table, layout = layout_of(settings, table, temporary_.path_for_library())] {
    write_blocks(layout, table);
  });
  std::unique_lock lock(thread_.mutex());
  try {
    wait_unless_interrupted(lock, [this] { return begun_ || thread_.failed(); });
    end_if_failed(lock);
  } catch (...) {
    if (lock.owns_lock()) lock.unlock();
    thread_.stop(true);
    temporary_.remove();
    throw;
  }
}

std::uint64_t cube_output::bytes_written() const {
  return platform::file_size(finished_ ? path_ : temporary_.path()).value_or(0);
}

cube_output::~cube_output() {
  thread_.stop(true);
  if (finished_) return;
  if (writer_) writer_->abandon();
  temporary_.remove();
}

void cube_output::write_blocks(const cube::layout& layout, const cell_table& table) {
  std::unique_lock lock(thread_.mutex(), std::defer_lock);
  std::string error;
  std::unique_ptr<cube::writer> made;
  const bool loaded = cube::available();
  if (loaded) made = cube::create(layout, error);
  lock.lock();
  begun_ = true;
  writer_ = std::move(made);
  if (!writer_) {
    library_missing_ = !loaded;
    creation_refusal_ = loaded ? error : cube::unavailable_reason();
    thread_.notify();
    return;
  }
  thread_.notify();
  lock.unlock();
  order_ = order_cells(table.r_cells, table.header_grid);
  if (!writer_->write_maps(map_cells(order_, table))) {
    lock.lock();
    if (writer_->interrupted()) {
      interrupted_ = true;
    } else {
      refusal_ = writer_->error();
    }
    thread_.notify();
    return;
  }
  // Filled once, in pieces between which an interrupt is looked for: every
  // block places the same cells, so each block's values replace the last
  // block's at the same positions, and the rest stays -9999. The memory
  // comes uninitialised: a slice of gigabytes cleared in one call would
  // hold an interrupt for seconds.
  const auto values = static_cast<std::size_t>(grid_.columns * grid_.rows);
  slice_memory_ = platform::large_buffer(values * sizeof(float));
  slice_ = std::span<float>(static_cast<float*>(slice_memory_.data()), values);
  for (std::size_t at = 0; at < slice_.size(); at += fill_piece) {
    if (platform::interrupt_signal() != 0) {
      lock.lock();
      interrupted_ = true;
      thread_.notify();
      return;
    }
    const std::size_t end = std::min(slice_.size(), at + fill_piece);
    std::fill(slice_.begin() + static_cast<std::ptrdiff_t>(at),
              slice_.begin() + static_cast<std::ptrdiff_t>(end), textio::no_data);
  }
  lock.lock();
  thread_.notify();
  while (std::optional<block> next = thread_.next(lock, blocks_)) {
    lock.unlock();
    place_cells(order_, next->values, grid_, slice_, true);
    const bool written = writer_->write_slice(next->time_index, next->layer, slice_.data());
    lock.lock();
    thread_.give_back(std::move(next->values));
    if (!written && writer_->interrupted()) {
      interrupted_ = true;
    } else if (!written) {
      refusal_ = writer_->error();
    }
    thread_.notify();
    if (!written) return;
  }
}

void cube_output::end_if_failed(std::unique_lock<std::mutex>& lock) {
  if (interrupted_) {
    lock.unlock();
    run_end::end_if_interrupted([this] { return inside_cube(path_); });
    lock.lock();
  }
  thread_.rethrow_failure(lock);
  if (begun_ && !writer_) {
    const std::string refusal = creation_refusal_;
    const bool library_missing = library_missing_;
    lock.unlock();
    if (library_missing) {
      run_end::stop(run_end::exit_stopped, {}, "rangeasc: --netcdf: " + refusal + "\n");
    }
    stop_cannot_create(path_, grid_file::opening::refused, refusal);
  }
  if (!refusal_.empty()) {
    const std::string refusal = refusal_;
    lock.unlock();
    run_end::fail(path_, refusal);
  }
}

void cube_output::wait_unless_interrupted(std::unique_lock<std::mutex>& lock,
                                          const std::function<bool()>& ready) {
  thread_.wait_unless_interrupted(lock, ready, [this] { return inside_cube(path_); });
}

void cube_output::put_block(const block_position& at, std::span<const float> values) {
  run_end::active_call call("cube_output");
  std::unique_lock lock(thread_.mutex());
  wait_unless_interrupted(lock, [this] {
    return thread_.failed() || interrupted_ ||
           (begun_ && (!writer_ || !refusal_.empty() || blocks_.size() < blocks_waiting));
  });
  end_if_failed(lock);
  const std::int64_t time_index = (std::int64_t{at.year} - start_year_) * 12 + (at.month - 1);
  blocks_.push_back({time_index, at.layer, thread_.copy_of(lock, values)});
  lock.unlock();
  thread_.notify();
}

void cube_output::end_of_run() {
  run_end::active_call call("cube_output");
  thread_.stop(false);
  {
    std::unique_lock lock(thread_.mutex());
    end_if_failed(lock);
  }
  if (!writer_->finish()) run_end::fail(path_, writer_->error());
  // The library wrote the file the run made for it, not one of the same name
  // elsewhere.
  const std::optional<std::uint64_t> length = temporary_.length();
  if (!length || *length == 0) {
    run_end::fail(path_, "the netCDF library did not write the file it was given, " +
                             run_end::shown_path(temporary_.path()));
  }
  put_in_place(temporary_, path_, inputs_, record_.files_written);
  finished_ = true;
}

std::optional<std::string> cube_output::mended_note() const {
  if (order_.outside == 0) return std::nullopt;
  return "rangeasc: " + cells_left_out(order_.outside, cells_) +
         " lie outside the header's grid of " + std::to_string(grid_.columns) + " columns by " +
         std::to_string(grid_.rows) + " rows (ncols, nrows) and are not in " +
         run_end::shown_path(path_) + "\n";
}

namespace {

// The bytes the first block's slice takes once compressed as the run
// compresses it: the same cells in the same chunks.
std::optional<std::uint64_t> first_slice_compressed(const run_settings& settings,
                                                    const cell_table& table,
                                                    const raster_order& order) {
  const std::optional<std::vector<float>> values = first_block_values(settings, table);
  if (!values) return std::nullopt;
  const grid_window& grid = table.header_grid;
  if (grid.columns <= 0 || grid.rows <= 0) return std::nullopt;
  const auto last_row = static_cast<std::size_t>(grid.rows - 1);
  std::vector<cube::slice_value> placed;
  placed.reserve(order.cells.size());
  const std::uint32_t* cell = order.cells.data();
  for (const raster_run& run : order.runs) {
    for (std::uint32_t k = 0; k < run.length; ++k) {
      placed.push_back({last_row - run.row, std::size_t{run.column} + k, (*values)[*cell++]});
    }
  }
  return cube::compressed_slice_bytes(static_cast<std::size_t>(grid.rows),
                                      static_cast<std::size_t>(grid.columns), std::move(placed));
}

}  // namespace

output_forecast forecast_cube(const run_settings& settings, const cell_table& table,
                              forecast_scope scope) {
  output_forecast forecast;
  forecast.name = "the NetCDF cube";
  forecast.one_file = true;
  const grid_window& grid = table.header_grid;
  const std::uint64_t slices = static_cast<std::uint64_t>(
      (std::int64_t{settings.end_year} - settings.start_year + 1) * 12 * settings.layers);
  forecast.bytes = slices * static_cast<std::uint64_t>(grid.columns * grid.rows) * 4;
  // The coordinates are stored as they are, without compression: centres and
  // bounds of rows, columns and months in doubles, the layers in ints. The
  // cube is never smaller.
  const auto axis_values = static_cast<std::uint64_t>(std::max<std::int64_t>(grid.rows, 0) +
                                                      std::max<std::int64_t>(grid.columns, 0)) +
                           slices / static_cast<std::uint64_t>(std::max(settings.layers, 1));
  forecast.least_bytes = axis_values * 3 * 8 + static_cast<std::uint64_t>(settings.layers) * 4;
  const std::string path = settings.outputs.of<cube_settings>().path;
  forecast.writes_in = path;
  // Ordering the cells and compressing a slice are for the check's report:
  // the run itself needs only the room, and they would hold up its start.
  if (scope == forecast_scope::room) return forecast;
  const raster_order order = order_cells(table.r_cells, table.header_grid);
  forecast.cell_lines.push_back(
      "Slices of the NetCDF cube: the header's grid, " + std::to_string(grid.rows) + " rows of " +
      std::to_string(grid.columns) + " values; " + std::to_string(order.outside) +
      (order.outside == 1 ? " cell lies" : " cells lie") +
      " outside it and would not be in the cube.");
  forecast.files = "NetCDF cube the run would write: " + path + ", at most " +
                   std::to_string(forecast.bytes) + " bytes of values before compression";
  if (const auto slice = first_slice_compressed(settings, table, order)) {
    forecast.estimated_bytes = *slice * slices + forecast.least_bytes;
    forecast.files += ", about " + std::to_string(*forecast.estimated_bytes) +
                      " bytes once compressed (the first block's slice compressed as the run "
                      "will, " +
                      std::to_string(*slice) + " bytes, for each of " + std::to_string(slices) +
                      " slices)";
  }
  forecast.files += "; ";
  // The refusals the run meets before its first block, in its order.
  std::string refusal;
  if (check_name_to_take(settings, cube_driver, path, nullptr, refusal) !=
      grid_file::opening::opened) {
    forecast.refusal = "the NetCDF cube's file " + path + ": " + refusal;
  } else if (variable_name_taken(settings, table)) {
    forecast.refusal = "the NetCDF variable name " + data_variable(settings) +
                       " is taken by one of the cube's own variables";
  } else if (const auto empty = empty_grid(table)) {
    forecast.refusal = *empty;
  } else if (platform::temporary_held_by_another_run(path, false)) {
    forecast.refusal = "the NetCDF cube's file " + path + " is being written by another run";
  }
  if (const auto left_out = grid_mapping_left_out(settings)) {
    std::string line = *left_out;
    line[0] = 'T';
    forecast.cell_lines.push_back(line + ".");
  }
  if (order.outside > 0) {
    forecast.mended = cells_left_out(order.outside, table.r_cells.size()) +
                      " would not be in the NetCDF cube (outside the header's grid)";
  }
  return forecast;
}

namespace {

std::string set_netcdf(run_settings& state, std::string_view path) {
  if (!netcdf_available()) return "rangeasc: --netcdf: " + netcdf_unavailable_reason() + "\n";
  state.outputs.of<cube_settings>().path = path;
  return {};
}

std::string set_netcdf_variable(run_settings& state, std::string_view name) {
  if (!netcdf_name_valid(std::string(name))) {
    return "rangeasc: --netcdf-variable: " + quoted(name) +
           " is not a name NetCDF can hold (a letter or _ first, no / or control "
           "characters)\n";
  }
  if (netcdf_name_always_taken(std::string(name))) {
    return "rangeasc: --netcdf-variable: " + quoted(name) +
           " is the name of one of the cube's coordinates or maps (" + netcdf_names_taken_listed() +
           ")\n";
  }
  state.netcdf_variable = name;
  return {};
}

std::string set_no_grids(run_settings& state, std::string_view) {
  state.no_grids = true;
  return {};
}

bool printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Text for the cube's attributes: UTF-8 passes, control characters do not.
bool without_control_characters(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

std::string set_units(run_settings& state, std::string_view units) {
  if (!printable_ascii(units)) {
    return "rangeasc: --units: " + quoted(units) +
           " is not printable ASCII (units as UDUNITS writes them: \"g m-2\", \"1\")\n";
  }
  state.netcdf_units = units;
  return {};
}

std::string set_long_name(run_settings& state, std::string_view text) {
  if (!without_control_characters(text)) {
    return "rangeasc: --long-name: the text holds a control character\n";
  }
  state.netcdf_long_name = text;
  return {};
}

std::string set_standard_name(run_settings& state, std::string_view name) {
  const std::optional<cf_standard_name> found = find_cf_standard_name(std::string(name));
  if (!found) {
    return "rangeasc: --standard-name: " + quoted(name) +
           " is not a name of the CF standard-name table (version " +
           cf_standard_name_table_version() + ")\n";
  }
  state.netcdf_standard_name = found->name;
  return {};
}

std::string set_layer_names(run_settings& state, std::string_view list) {
  state.layer_names.clear();
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = list.find(',', at);
    const std::string_view name =
        list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (name.empty()) {
      return "rangeasc: --layer-names: " + quoted(list) +
             " should be names separated by commas, none of them empty\n";
    }
    if (!without_control_characters(name)) {
      return "rangeasc: --layer-names: " + quoted(list) +
             " holds a control character; names are text on one line\n";
    }
    state.layer_names.emplace_back(name);
    if (comma == std::string_view::npos) return {};
    at = comma + 1;
  }
}

constexpr option_definition cube_options[] = {
    {"--netcdf", "FILE",
     "also write FILE, one NetCDF-4 file holding every grid\nof the run (time, layer, rows, "
     "columns)",
     "the name of the NetCDF file to write", set_netcdf},
    {"--netcdf-variable", "NAME",
     "the data variable's name in the NetCDF file (default:\nthe model output file's name "
     "without its extension)",
     "the name of the NetCDF variable", set_netcdf_variable},
    {"--no-grids", nullptr, "write the NetCDF file or the GeoTIFFs only, no grid or\n.prj file",
     nullptr, set_no_grids},
    {"--units", "TEXT", "the data's units in the NetCDF file, as UDUNITS writes\nthem (\"g m-2\")",
     "the data's units", set_units},
    {"--long-name", "TEXT",
     "what the data are, in words, in the NetCDF file\n(default: <variable> from <model output "
     "file>)",
     "a description of the data", set_long_name},
    {"--standard-name", "NAME", "the data's name in the CF standard-name table",
     "a name of the CF standard-name table", set_standard_name},
    {"--layer-names", "A,B,...",
     "a name for each layer, in the NetCDF file's layer_name\ncoordinate",
     "one name per layer, separated by commas", set_layer_names},
};

// Options that only make sense beside another.
std::string cube_options_without_others(const run_settings& state, bool data_described) {
  std::string lines;
  if (!state.layer_names.empty() && state.layer_names.size() != std::size_t(state.layers)) {
    lines += "rangeasc: --layer-names gives " + std::to_string(state.layer_names.size()) +
             " names for " + std::to_string(state.layers) + " layers\n";
  }
  // The data's descriptions serve every output that describes the data (the
  // GeoTIFFs' band as well), and such an output can stand in for the grids.
  if (data_described) return lines;
  if (state.no_grids)
    lines += "rangeasc: --no-grids needs --netcdf FILE (it writes the cube only)\n";
  const std::pair<bool, const char*> cube_only[] = {
      {!state.netcdf_variable.empty(), "--netcdf-variable"},
      {!state.netcdf_units.empty(), "--units"},
      {!state.netcdf_long_name.empty(), "--long-name"},
      {!state.netcdf_standard_name.empty(), "--standard-name"},
      {!state.layer_names.empty(), "--layer-names"},
  };
  for (const auto& [given, name] : cube_only) {
    if (given) lines += "rangeasc: " + std::string(name) + " needs --netcdf FILE\n";
  }
  return lines;
}

// Units that a CF reader will find do not fit the standard name: said, and
// the cube written all the same (the check knows only common units).
std::string units_warning(const run_settings& state) {
  if (state.netcdf_units.empty() || state.netcdf_standard_name.empty()) return {};
  const std::optional<cf_standard_name> name = find_cf_standard_name(state.netcdf_standard_name);
  if (!name || !cf_units_plainly_differ(state.netcdf_units, name->canonical_units)) return {};
  return "rangeasc: warning: --units \"" + state.netcdf_units + "\" cannot be converted to \"" +
         name->canonical_units + "\", the units of the standard name " + name->name +
         "; CF readers will take the units as wrong\n";
}

std::string no_lines(const run_settings&) { return {}; }

bool each_cube_file_name(const run_settings& settings,
                         const std::function<bool(const std::string&)>& each) {
  return each(settings.outputs.of<cube_settings>().path);
}

}  // namespace

constinit const output_driver cube_driver = {
    .options = cube_options,
    .chosen =
        [](const run_settings& settings) {
          return !settings.outputs.of<cube_settings>().path.empty();
        },
    .option_refusals = cube_options_without_others,
    .option_warnings = units_warning,
    .argument_refusals = no_lines,
    .make = [](const run_settings& settings, const cell_table& table, run_record& record, bool,
               const std::shared_ptr<start_up_work>&) -> std::unique_ptr<output> {
      return std::make_unique<cube_output>(settings, table, record);
    },
    .forecast = forecast_cube,
    .each_file_name = each_cube_file_name,
    .files_are = "the run's NetCDF cube",
    // Not counted on the progress line: the cube's bytes are known only once
    // its slices are compressed.
    .bytes_per_block = [](const run_settings&, const cell_table&) -> std::uint64_t { return 0; },
    .counted_as = "slices",
    .keeps_thread = true,
    .describes_the_data = true,
    .interrupted_before =
        [](const run_settings& settings, const block_position&) {
          return inside_cube(settings.outputs.of<cube_settings>().path);
        },
    .written = "the NetCDF cube",
    .written_alone = false,
    .promise = "it would hold every cell",
};
