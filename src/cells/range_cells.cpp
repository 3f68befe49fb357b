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
  // Lines of plain integers (nearly every table) are read a batch at a time;
  // any other line goes through the reader's full rules, into fields set up
  // once.
  constexpr std::size_t batch_lines = 256;
  constexpr std::size_t values_per_line = 5;
  std::int32_t batch[batch_lines * values_per_line];
  cell_entry cell;
  const free_form_reader::field fields[] = {cell.number, cell.zone, cell.x, cell.y,
                                            cell.range_type};
  auto add = [&](cell_entry entry) {
    entry.x = clamped_int32(std::int64_t{entry.x} + x_shift);
    entry.y = clamped_int32(std::int64_t{entry.y} + y_shift);
    table.r_cells.push_back(entry);
  };
  for (std::uint64_t read = 0; read < count;) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(batch_lines, count - read));
    const std::size_t got = reader.read_plain_integer_groups(batch, values_per_line, wanted);
    for (std::size_t line = 0; line < got; ++line) {
      const std::int32_t* v = batch + line * values_per_line;
      add({v[0], v[1], v[2], v[3], v[4]});
    }
    read += got;
    if (got == wanted) continue;
    cell = cell_entry{};
    reader.read_values(fields);
    add(cell);
    ++read;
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
