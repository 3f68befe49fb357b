// The cell table loader: reads the grid geometry, the years of the model
// output file and the simulated cells from the cell table file, and moves
// every cell's column and row into grid-store numbering.
#pragma once

#include "run/run_state.h"

inline constexpr const char* cell_table_file_name = "Rng_Data.vkd";

// Fills the geometry, time span and cell table of state, or ends the run.
void load_range_cells(run_state& state);
