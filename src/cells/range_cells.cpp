#include "cells/range_cells.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/run_end.h"
#include "cells/free_form_reader.h"
#include "cells/grid_geometry.h"
#include "platform/platform.h"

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

void read_cells(free_form_reader& reader, cell_table& table, std::int32_t x_shift,
                std::int32_t y_shift) {
  table.r_cells.clear();
  const std::uint64_t count = static_cast<std::uint64_t>(std::max(table.r_cell_cnt, 0));
  table.r_cells.reserve(
      static_cast<std::size_t>(std::min(count, reader.length() / shortest_cell_line)));
  platform::prefer_huge_pages(table.r_cells.data(), table.r_cells.capacity() * sizeof(cell_entry));
  // Every line is read into the same fields, set up once.
  cell_entry cell;
  const free_form_reader::field fields[] = {cell.number, cell.zone, cell.x, cell.y,
                                            cell.range_type};
  for (std::int64_t i = 1; i <= table.r_cell_cnt; ++i) {
    cell = cell_entry{};
    reader.read_values(fields);
    cell.x = clamped_int32(std::int64_t{cell.x} + x_shift);
    cell.y = clamped_int32(std::int64_t{cell.y} + y_shift);
    table.r_cells.push_back(cell);
  }
}

}  // namespace

void load_range_cells(const run_settings& settings, cell_table& table) {
  run_end::active_call call("load_range_cells");
  const std::string path = settings.in_path + cell_table_file_name;
  free_form_reader reader;
  if (!reader.open(path)) {
    run_end::stop(run_end::exit_stopped, {{"The Rng_Data.vkd file cannot be opened."}},
                  run_end::cannot("open", path, reader.error()));
  }

  reader.read_values({table.r_cell_cnt, table.x_dim, table.y_dim, table.rlower_x, table.rlower_y,
                      table.rupper_x, table.rupper_y, table.cell_size, table.first_year,
                      table.last_year});
  const geometry_outcome outcome = work_out_grid_geometry(
      table.rlower_x, table.rlower_y, table.rupper_x, table.rupper_y, table.cell_size);
  if (!outcome.usable) {
    run_end::stop(run_end::exit_stopped, {{outcome.refusal}},
                  "rangeasc: " + run_end::shown_path(path) + ": " + outcome.refusal + "\n");
  }
  const grid_geometry& geometry = outcome.geometry;
  table.window = geometry.window;

  read_cells(reader, table, geometry.x_shift, geometry.y_shift);
  reader.close();
  // Cell table column 1 and row 1 lie at store position (x_shift, y_shift).
  table.header_grid = {geometry.x_shift, geometry.y_shift, std::max(table.x_dim, 0),
                       std::max(table.y_dim, 0)};
  if (settings.full_grid) table.window = table.header_grid;
}
