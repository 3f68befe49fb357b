// The ASCII grid writer: one ESRI ASCII grid file per block, six header lines
// then one line per row of the output window in increasing y, positions
// without a cell at the no-data value. Under --prj the coordinate system
// follows beside each finished grid. A grid is written in three steps, in
// this order: begin (create the file, or refuse it; the header), fill (the
// block's values, in cell-table order), finish (the rows, the close, the .prj).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/run_state.h"
#include "export/grid_file.h"

// <root>_<year>_<month>_<layer>.asc; layers from 10 on take two characters.
std::string grid_file_name(const run_state& state);

// Refuses, with a stop, a window whose grid files could never be written:
// beyond a pebibyte each. The writer asks on every grid; nothing is held in
// proportion to the window.
void refuse_window_beyond_files(const run_state& state);

// The six header lines, without their lead-in blank under --plain-header.
// The file is cut after the first, so an earlier, longer file of the same
// name keeps none of its old bytes.
void do_header(const run_state& state, grid_file& grid);

// The exact size of every grid file of the run, in bytes: the header and
// the window's rows.
std::uint64_t grid_file_bytes(const run_state& state);

// The grid of the run's current year, month and layer.
class ascii_grid_writer {
 public:
  // Creates the grid file and writes its header, or stops the run with the
  // creation-failure line.
  void begin(run_state& state);
  // Takes the block's values, value i - 1 for cell i; they must stay there
  // until finish.
  void fill(run_state& state, std::span<const float> values);
  // Writes the rows, closes the file, and writes the .prj under --prj.
  void finish(run_state& state);

 private:
  grid_file file_;
  std::string name_;
  std::span<const float> values_;
};
