// Grid export: turns the block of the run's current year, month and layer
// into one ESRI ASCII grid file: six header lines, then one line per row of
// the output window in increasing y, positions without a cell at -9999.
// Under --prj the coordinate system follows beside each finished grid.
#pragma once

#include <cstdint>
#include <string>

#include "export/grid_file.h"
#include "run/run_state.h"

// Writes the grid file of the current year, month and layer, or ends the run.
void export_month(run_state& state);

// <root>_<year>_<month>_<layer>.asc; layers from 10 on take two characters.
std::string grid_file_name(const run_state& state);

// Makes the store cover exactly the run's output window and gives every cell
// its slot in it; a window too large to hold stops the run. export_month
// calls it on the run's first grid.
void make_grid_store(run_state& state);

// The six header lines, without their lead-in blank under --plain-header.
// The file is cut after the first, so an earlier, longer file of the same
// name keeps none of its old bytes.
void do_header(const run_state& state, grid_file& grid);

// Stores the value of cell i (counted from 1) at the cell's position; a cell
// outside the window goes to a slot that is never written.
inline void place(grid_store& store, std::int32_t i, float value) {
  store.values[store.cell_slots[static_cast<std::size_t>(i - 1)]] = value;
}
