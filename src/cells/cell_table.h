// The cell table of a run: the grid geometry, the years of the model output
// file and the simulated cells, as the loader leaves them. Fixed once
// loaded; every output reads it and builds its own raster order from it.
#pragma once

#include <cstdint>
#include <vector>

// A rectangle of store positions.
struct grid_window {
  std::int64_t first_x = 0;  // store position of the window's first column
  std::int64_t first_y = 0;  // store position of the window's first row
  std::int64_t columns = 0;
  std::int64_t rows = 0;
};

struct cell_entry {
  std::int32_t number = 0;
  std::int32_t zone = 0;
  std::int32_t x = 0;  // grid column, shifted into store numbering
  std::int32_t y = 0;  // grid row, shifted into store numbering
  std::int32_t range_type = 0;
};

struct cell_table {
  // The header group of the file.
  std::int32_t r_cell_cnt = 0;
  std::int32_t x_dim = 0;
  std::int32_t y_dim = 0;
  float rlower_x = 0, rlower_y = 0, rupper_x = 0, rupper_y = 0;
  float cell_size = 0;
  std::int32_t first_year = 0;
  std::int32_t last_year = 0;

  // The output window of every grid: centred on store position 0, or the
  // header's grid under --full-grid.
  grid_window window;
  // The header's grid: x_dim columns and y_dim rows from the cell table's
  // column 1 and row 1, in store positions.
  grid_window header_grid;

  std::vector<cell_entry> r_cells;  // in file order
};
