// Grid geometry: from the bounds and the cell size of the cell table's
// header, the truncated bounds, the shifts that move cells into grid-store
// numbering and the output window every grid file receives. Worked out once
// per run, as a pure function, or refused with the message that says why.
#pragma once

#include <cstdint>
#include <string>

#include "cells/cell_table.h"

struct grid_geometry {
  // The four real bounds truncated toward zero.
  std::int32_t lower_x = 0, lower_y = 0, upper_x = 0, upper_y = 0;
  // Added to a cell's file column and row: -|trunc(real span / 2 / cell size)|.
  std::int32_t x_shift = 0, y_shift = 0;
  // Rows and columns -|half| to half - 1, each half-count the truncated span
  // / 2 / cell size, truncated toward zero.
  grid_window window;
};

struct geometry_outcome {
  bool usable = false;
  grid_geometry geometry;  // when usable
  std::string refusal;     // when not: the one console line that says why
};

// Every quotient is evaluated in double precision from the stored singles,
// never rounded to single in between, then truncated toward zero. Refused:
// an infinite or NaN bound or cell size, a cell size of zero, and a bound,
// shift or half-count without a 32-bit integer value.
geometry_outcome work_out_grid_geometry(float rlower_x, float rlower_y, float rupper_x,
                                        float rupper_y, float cell_size);
