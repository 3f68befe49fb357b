#include "export/cube_output.h"

#include <utility>

#include "base/run_end.h"
#include "base/version.h"
#include "cells/raster_order.h"
#include "cube/netcdf_cube.h"
#include "export/grid_file.h"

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

cube::layout layout_of(const run_state& state, const std::string& temporary) {
  cube::layout layout;
  layout.path = platform::host_path(state.netcdf_path);
  layout.temporary = platform::host_path(temporary);
  layout.variable = state.netcdf_variable.empty() ? default_netcdf_variable(state.file_name)
                                                  : state.netcdf_variable;
  layout.x_dim = state.x_dim;
  layout.y_dim = state.y_dim;
  layout.xllcorner = state.rlower_x;
  layout.yllcorner = state.rlower_y;
  layout.cell_size = state.cell_size;
  layout.first_year = state.start_year;
  layout.years = state.end_year - state.start_year + 1;
  layout.layers = state.layers;
  if (state.write_prj) layout.crs_wkt = state.prj_text;
  layout.title = layout.variable;
  layout.title.append(" from ").append(state.file_name);
  layout.source = "rangeasc " RANGEASC_VERSION;
  layout.history = "rangeasc";
  for (const std::string& argument : state.arguments) {
    layout.history.append(" ").append(shell_word(argument));
  }
  return layout;
}

}  // namespace

bool netcdf_available() { return cube::available(); }

std::string netcdf_unavailable_reason() { return cube::unavailable_reason(); }

bool netcdf_name_valid(const std::string& name) { return cube::valid_name(name); }

std::string default_netcdf_variable(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  std::string name = dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || byte == '/' || byte == ' ') c = '_';
  }
  if (!cube::valid_name(name)) name.insert(0, "v_");
  // The coordinates' names are taken.
  for (const char* taken : {"time", "time_bnds", "layer", "lat", "lon", "lat_bnds", "lon_bnds", "x",
                            "y", "x_bnds", "y_bnds", "crs", "bnds"}) {
    if (name == taken) return name.append("_values");
  }
  return cube::valid_name(name) ? name : "values";
}

cube_output::cube_output(run_state& state) : path_(state.netcdf_path) {
  run_end::active_call call("cube_output");
  created_file_ = !platform::identify_file(path_);
  claim_output_file(held_, path_, run_inputs(state), &state.files_written);
  std::string error;
  writer_ = cube::create(layout_of(state, platform::temporary_name_beside(path_)), error);
  if (!writer_) stop_cannot_create(path_, grid_file::opening::refused, error);
  slice_.resize(static_cast<std::size_t>(state.header_grid.columns * state.header_grid.rows));
}

cube_output::~cube_output() {
  if (finished_) return;
  if (writer_) writer_->abandon();
  if (held_.is_open()) held_.close();
  if (created_file_) platform::remove_file(path_);
}

void cube_output::put_block(const run_state& state, std::span<const float> values) {
  run_end::active_call call("cube_output");
  fill_slice(state.cube_cells, values, state.header_grid, slice_, true);
  const std::int64_t time_index =
      (std::int64_t{state.year} - state.start_year) * 12 + (state.month - 1);
  if (!writer_->write_slice(time_index, state.layer, slice_.data())) {
    run_end::fail(path_, writer_->error());
  }
}

void cube_output::finish() {
  run_end::active_call call("cube_output");
  // Windows renames nothing onto a file that is open.
  held_.close();
  if (!writer_->finish()) run_end::fail(path_, writer_->error());
  finished_ = true;
}
