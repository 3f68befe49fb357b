// Raster order: the cells of the table that lie inside a window, each given
// its row and column in it once, sorted row by row, columns increasing, and
// gathered into runs of adjacent columns. Where several cells share a
// position the last in table order is kept, as writing them in table order
// would leave it. Grids are written from this, and a whole slice of the
// window can be filled from it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cells/cell_table.h"

// The cells inside a window in raster order (row by row, columns
// increasing), each position once, as runs of cells in adjacent columns of
// one row. A grid row is then its runs with runs of no-data between them.
// Twelve bytes a run: a window of scattered cells has nearly a run per cell.
struct raster_run {
  std::uint32_t row = 0;
  std::uint32_t column = 0;  // of the run's first cell
  std::uint32_t length : 31 = 0;
  // The run's cells follow each other in the table too, so their values lie
  // side by side in a block.
  std::uint32_t in_table_order : 1 = 0;
};

struct raster_order {
  // A run's cells follow those of the runs before it in cells.
  std::vector<raster_run> runs;
  std::vector<std::uint32_t> cells;  // table entries (counted from 0), in raster order
  std::int64_t outside = 0;          // cells of the table outside the window
};

raster_order order_cells(const std::vector<cell_entry>& table, const grid_window& window);

// The window's values, row by row: -9999 but where a cell lies, which holds
// its value from values (value i for table entry i, counted from 0). slice
// holds window.rows x window.columns values; its first row is the window's
// first, or its last when last_row_first (south first, for a cube whose
// rows run up the y axis).
void fill_slice(const raster_order& order, std::span<const float> values, const grid_window& window,
                std::span<float> slice, bool last_row_first = false);
// As fill_slice, but only the cells' positions are written: every other
// position keeps what it holds. A slice filled with -9999 once stays right
// for every block of the run, since each block places the same cells.
void place_cells(const raster_order& order, std::span<const float> values,
                 const grid_window& window, std::span<float> slice, bool last_row_first = false);
