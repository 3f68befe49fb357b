// The cell table loader: reads the grid geometry, the years of the model
// output file and the simulated cells from the cell table file, and moves
// every cell's column and row into grid-store numbering.
#pragma once

#include "base/run_settings.h"
#include "cells/cell_table.h"

// Fills table from the cell table file in settings.in_path, or ends the run.
// Geometry without a 32-bit integer window or shift (a cell size of zero, an
// infinity or NaN among the reals, a bound, shift or half-count beyond the
// 32-bit range) is refused with one console message and an orderly stop,
// status 1. A shifted X or Y beyond the 32-bit range is held at the nearest
// end of that range: such a cell lies outside every window.
// Under --full-grid the window is the header's grid: x_dim columns and y_dim
// rows from the cell table's column 1 and row 1.
void load_range_cells(const run_settings& settings, cell_table& table);
