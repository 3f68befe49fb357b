#include "cells/range_cells.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/run_end.h"
#include "cells/free_form_reader.h"
#include "cells/grid_geometry.h"
#include "cells/raster_order.h"
#include "textio/text_record.h"

namespace {

std::int32_t clamped_int32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A cell's line takes at least 10 bytes ("1 1 1 1 1" and its line end), so
// the table is reserved for no more cells than the file's length allows: a
// count far beyond the file's cells reserves no memory the file never fills.
// Lines packed tighter (repeats, null values) let the table grow past that.
constexpr std::uint64_t shortest_cell_line = 10;

void read_cells(free_form_reader& reader, run_state& state, std::int32_t x_shift,
                std::int32_t y_shift) {
  state.r_cells.clear();
  const std::uint64_t count = static_cast<std::uint64_t>(std::max(state.r_cell_cnt, 0));
  state.r_cells.reserve(
      static_cast<std::size_t>(std::min(count, reader.length() / shortest_cell_line)));
  // Every line is read into the same fields, set up once.
  cell_entry cell;
  const free_form_reader::field fields[] = {cell.number, cell.zone, cell.x, cell.y,
                                            cell.range_type};
  for (std::int64_t i = 1; i <= state.r_cell_cnt; ++i) {
    cell = cell_entry{};
    reader.read_values(fields);
    cell.x = clamped_int32(std::int64_t{cell.x} + x_shift);
    cell.y = clamped_int32(std::int64_t{cell.y} + y_shift);
    state.r_cells.push_back(cell);
  }
}

}  // namespace

void load_range_cells(run_state& state) {
  run_end::active_call call("load_range_cells");
  const std::string path = state.in_path + cell_table_file_name;
  free_form_reader reader;
  if (!reader.open(path)) {
    run_end::stop(run_end::exit_stopped, {{"The Rng_Data.vkd file cannot be opened."}},
                  run_end::cannot("open", path, reader.error()));
  }

  reader.read_values({state.r_cell_cnt, state.x_dim, state.y_dim, state.rlower_x, state.rlower_y,
                      state.rupper_x, state.rupper_y, state.cell_size, state.first_year,
                      state.last_year});
  const geometry_outcome outcome = work_out_grid_geometry(
      state.rlower_x, state.rlower_y, state.rupper_x, state.rupper_y, state.cell_size);
  if (!outcome.usable) {
    run_end::stop(run_end::exit_stopped, {{outcome.refusal}},
                  "rangeasc: " + run_end::shown_path(path) + ": " + outcome.refusal + "\n");
  }
  const grid_geometry& geometry = outcome.geometry;
  state.lower_x = geometry.lower_x;
  state.lower_y = geometry.lower_y;
  state.upper_x = geometry.upper_x;
  state.upper_y = geometry.upper_y;
  state.window = geometry.window;

  read_cells(reader, state, geometry.x_shift, geometry.y_shift);
  reader.close();
  // Cell table column 1 and row 1 lie at store position (x_shift, y_shift).
  state.header_grid = {geometry.x_shift, geometry.y_shift, std::max(state.x_dim, 0),
                       std::max(state.y_dim, 0)};
  if (state.full_grid) state.window = state.header_grid;
  if (!state.netcdf_path.empty()) {
    state.cube_cells = order_cells(state.r_cells, state.header_grid);
  }
  state.grid_cells = order_cells(state.r_cells, state.window);
}

bool grids_match_header(const run_state& state) {
  const bool no_rows = state.window.rows == 0 && state.y_dim <= 0;
  const bool columns_match = state.window.columns == state.x_dim || no_rows;
  return columns_match && state.window.rows == std::max(state.y_dim, 0) &&
         state.grid_cells.outside == 0;
}
