// The cell table loader: reads the grid geometry, the years of the model
// output file and the simulated cells from the cell table file, and moves
// every cell's column and row into grid-store numbering.
#pragma once

#include "base/run_state.h"

// Fills the geometry, time span and cell table of state, or ends the run.
// Geometry without a 32-bit integer window or shift (a cell size of zero, an
// infinity or NaN among the reals, a bound, shift or half-count beyond the
// 32-bit range) is refused with one console message and an orderly stop,
// status 1. A shifted X or Y beyond the 32-bit range is held at the nearest
// end of that range: such a cell lies outside every window.
// Under --full-grid the window is the header's grid: x_dim columns and y_dim
// rows from the cell table's column 1 and row 1. grid_cells.outside counts
// the cells no grid shows.
void load_range_cells(run_state& state);

// True when every grid is consistent: its data lines are the header's nrows
// lines of ncols values, and every cell of the table lies among them.
bool grids_match_header(const run_state& state);
