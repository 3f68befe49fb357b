#include "cells/grid_geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct geometry_case {
  const char* name;
  float rlower_x, rlower_y, rupper_x, rupper_y, cell_size;
  // Expected when usable: truncated bounds, shifts, window.
  std::int32_t lower_x, lower_y, upper_x, upper_y;
  std::int32_t x_shift, y_shift;
  std::int64_t first_x, columns, first_y, rows;
  // Expected when refused: the message; empty for a usable geometry.
  const char* refusal = "";
};

const geometry_case cases[] = {
    // name, real bounds and cell size; truncated bounds; shifts; window.
    {"worked_example", 10, 20, 12, 21, 0.5f, 10, 20, 12, 21, -2, -1, -2, 4, -1, 2},
    {"global_half_degree", -180, -90, 180, 90, 0.5f, -180, -90, 180, 90, -360, -180, -360, 720,
     -180, 360},
    // 0.1 as a single lies above 0.1: 899.99998... truncates to 899, not 900.
    {"one_tenth_inexact", 0, -90, 0, 90, 0.1f, 0, -90, 0, 90, 0, -899, 0, 0, -899, 1798},
    {"one_quarter", 0, -90, 0, 90, 0.25f, 0, -90, 0, 90, 0, -360, 0, 0, -360, 720},
    // One twelfth as a single lies above 1/12: 2159.99993... gives 2159.
    {"one_twelfth_inexact", -180, -90, 180, 90, 1.0f / 12, -180, -90, 180, 90, -2159, -1079, -2159,
     4318, -1079, 2158},
    // Shifts from the real span (359.5), window from the truncated one (358).
    {"fractional_bounds", -179.75f, -89.75f, 179.75f, 89.75f, 0.5f, -179, -89, 179, 89, -359, -179,
     -358, 716, -178, 356},
    {"reversed_bounds", 10, 5, 0, 1, 1.0f, 10, 5, 0, 1, -5, -2, -5, 0, -2, 0},
    {"negative_cell_size", -180, -90, 180, 90, -0.5f, -180, -90, 180, 90, -360, -180, -360, 0, -180,
     0},
    {"rows_without_positions", 3, 0, 3, 4, 1.0f, 3, 0, 3, 4, 0, -2, 0, 0, -2, 4},
    {"largest_window_of_the_store", -270, -135, 270, 135, 0.125f, -270, -135, 270, 135, -2160,
     -1080, -2160, 4320, -1080, 2160},
    // Quotients of exactly -2^31 still have a 32-bit value.
    {"end_of_the_32_bit_range", -2147483648.0f, 0, 0, 0, -0.5f, -2147483647 - 1, 0, 0, 0,
     -2147483647 - 1, 0, -2147483647 - 1, 0, 0, 0},
    // And of exactly 2^31 - 1 after truncation: 2147483647.5 cells of shift,
    // from a real span a quarter below 2^30 (the whole-number span, 2^30 - 1,
    // gives a window of 2^31 - 2 columns each side).
    {"highest_32_bit_shift", -63.75f, 0, 1073741760.0f, 0, 0.25f, -63, 0, 1073741760, 0,
     -2147483647, 0, -2147483646, 4294967292, 0, 0},

    {"infinite_bound", -inf, -90, 180, 90, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     "The lower X bound in the Rng_Data.vkd file is not a finite number (-Infinity)."},
    {"nan_bound", -180, -90, 180, nan, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     "The upper Y bound in the Rng_Data.vkd file is not a finite number (NaN)."},
    {"infinite_cell_size", -180, -90, 180, 90, inf, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     "The cell size in the Rng_Data.vkd file is not a finite number (Infinity)."},
    {"zero_cell_size", -180, -90, 180, 90, -0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     "The cell size in the Rng_Data.vkd file is zero."},
    {"bound_beyond_32_bits", -180, -90, 3e9f, 90, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     "The upper X bound in the Rng_Data.vkd file, 3e+09, has no 32-bit integer value."},
    {"bound_just_below_32_bits", -2147483904.0f, -90, 180, 90, 1e9f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     "The lower X bound in the Rng_Data.vkd file, -2147483904, has no 32-bit integer value."},
    {"column_shift_beyond_32_bits", -1e9f, -90, 1e9f, 90, 0.125f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     "The column shift from the Rng_Data.vkd file, 8e+09 cells, has no 32-bit integer value."},
    {"row_shift_beyond_32_bits", -180, -1e9f, 180, 1e9f, -0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     "The row shift from the Rng_Data.vkd file, -4e+09 cells, has no 32-bit integer value."},
    // 2^-31 as cell size: the real span 1.1 fits, the whole-number span 2 does not.
    {"half_width_beyond_32_bits", 0.9f, 0, 2, 0, 4.656612873077393e-10f, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0,
     "The half width of the grid window from the Rng_Data.vkd file, 2147483648 cells, has no "
     "32-bit integer value."},
    {"half_height_beyond_32_bits", 0, 0.9f, 0, 2, 4.656612873077393e-10f, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0,
     "The half height of the grid window from the Rng_Data.vkd file, 2147483648 cells, has no "
     "32-bit integer value."},
};

TEST(GridGeometry, TruncatedBoundsShiftsAndWindowOrTheRefusal) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const geometry_outcome outcome =
        work_out_grid_geometry(c.rlower_x, c.rlower_y, c.rupper_x, c.rupper_y, c.cell_size);
    EXPECT_EQ(outcome.refusal, c.refusal);
    ASSERT_EQ(outcome.usable, std::string(c.refusal).empty());
    if (!outcome.usable) continue;
    const grid_geometry& g = outcome.geometry;
    EXPECT_EQ(g.lower_x, c.lower_x);
    EXPECT_EQ(g.lower_y, c.lower_y);
    EXPECT_EQ(g.upper_x, c.upper_x);
    EXPECT_EQ(g.upper_y, c.upper_y);
    EXPECT_EQ(g.x_shift, c.x_shift);
    EXPECT_EQ(g.y_shift, c.y_shift);
    EXPECT_EQ(g.window.first_x, c.first_x);
    EXPECT_EQ(g.window.columns, c.columns);
    EXPECT_EQ(g.window.first_y, c.first_y);
    EXPECT_EQ(g.window.rows, c.rows);
  }
}

}  // namespace
