// Grid export: turns the block of the run's current year, month and layer
// into its outputs. The block is read once and handed to each writer.
#pragma once

#include "base/run_state.h"
#include "export/ascii_grid.h"
#include "export/cube_output.h"

// Writes the outputs of the current year, month and layer, or ends the run:
// the grid (unless --no-grids) and the cube's slice, when there is a cube.
void export_month(run_state& state, cube_output* cube = nullptr);
