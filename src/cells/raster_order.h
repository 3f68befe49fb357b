// Raster order: the cells of the table that lie inside a window, each given
// its row and column in it once, sorted row by row, columns increasing, and
// gathered into runs of adjacent columns. Where several cells share a
// position the last in table order is kept, as writing them in table order
// would leave it. Grids are written from this, and a whole slice of the
// window can be filled from it.
#pragma once

#include <span>
#include <vector>

#include "base/run_state.h"

raster_order order_cells(const std::vector<cell_entry>& table, const grid_window& window);

// The window's values, row by row: -9999 but where a cell lies, which holds
// its value from values (value i for table entry i, counted from 0). slice
// holds window.rows x window.columns values; its first row is the window's
// first, or its last when last_row_first (south first, for a cube whose
// rows run up the y axis).
void fill_slice(const raster_order& order, std::span<const float> values, const grid_window& window,
                std::span<float> slice, bool last_row_first = false);
