// The run state: every setting, the grid geometry, the cell table, the grid
// store and the loop position of one run. One record is created per run and
// passed by reference to the routines that share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

std::string_view trimmed(std::string_view text);  // without trailing blanks

// The cell table file, in the model directory beside the model output file.
inline constexpr const char* cell_table_file_name = "Rng_Data.vkd";

// The rectangle of store positions one grid file receives: the same for
// every grid of a run.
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

// The cells inside a window in raster order (row by row, columns
// increasing), each position once, as runs of cells in adjacent columns of
// one row. A grid row is then its runs with runs of no-data between them.
struct raster_run {
  std::uint32_t row = 0;
  std::uint32_t column = 0;  // of the run's first cell
  std::uint32_t length = 0;
  std::uint32_t first = 0;  // index of its first cell in raster_order::cells
  // The run's cells follow each other in the table too, so their values lie
  // side by side in a block.
  bool in_table_order = false;
};

struct raster_order {
  std::vector<raster_run> runs;
  std::vector<std::uint32_t> cells;  // table entries (counted from 0), in raster order
  std::int64_t outside = 0;          // cells of the table outside the window
};

// The files a run has written, by identity, each with the name it was
// written under: a later grid or .prj whose name reaches one of them (a hard
// or symbolic link between two of the run's names) is refused instead of
// overwriting it.
using written_files =
    std::unordered_map<platform::file_identity, std::string, platform::file_identity_hash>;

struct run_state {
  std::vector<std::string> arguments;  // the command line after the program name

  // Settings from the command line, without trailing blanks.
  std::string in_path;  // ends in a backslash once read
  std::string file_name;
  std::string out_path_root;
  std::int32_t start_year = 0;
  std::int32_t end_year = 0;
  std::int32_t layers = 0;

  // Options after the six arguments.
  bool plain_header = false;  // header lines without their lead-in blank
  bool write_prj = false;     // prj_text beside every grid as <grid>.prj
  std::string prj_text;
  bool full_grid = false;       // data lines cover the header's grid, not the window
  bool check_only = false;      // report what a run would do; write nothing
  std::string netcdf_path;      // the cube to write, if any
  std::string netcdf_variable;  // its data variable; empty: from the model output file's name
  bool no_grids = false;        // the cube only

  // Geometry and time span from the cell table file.
  std::int32_t r_cell_cnt = 0;
  std::int32_t x_dim = 0;
  std::int32_t y_dim = 0;
  float rlower_x = 0, rlower_y = 0, rupper_x = 0, rupper_y = 0;
  float cell_size = 0;
  std::int32_t lower_x = 0, lower_y = 0, upper_x = 0, upper_y = 0;
  grid_window window;  // the output window of every grid
  // The header's grid: x_dim columns and y_dim rows from the cell table's
  // column 1 and row 1, in store positions.
  grid_window header_grid;
  std::int32_t first_year = 0;
  std::int32_t last_year = 0;

  std::vector<cell_entry> r_cells;  // in file order; grows with the groups read
  // The cells inside the window in raster order: every grid is written from
  // these.
  raster_order grid_cells;
  // The same for the header's grid, for the cube.
  raster_order cube_cells;
  std::vector<float> block_values;  // the block being exported, value i - 1 for cell i

  // Grids written from a block whose stored year or month is not the grid's.
  std::int64_t grids_out_of_sync = 0;
  written_files files_written;  // grids and .prj files

  // Loop position.
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t layer = 0;
  std::string month_string = "  ";
};
