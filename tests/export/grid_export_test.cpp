#include "export/grid_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cells/raster_order.h"
#include "support/console_capture.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace {

using testing_support::capture_console;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

run_state worked_example_state() {
  run_state state;
  state.window = {-2, -1, 4, 2};  // columns -2 to 1, rows -1 to 0
  return state;
}

cell_entry cell_at(std::int32_t x, std::int32_t y) { return cell_entry{0, 0, x, y, 0}; }

TEST(ExportMonth, WritesTheWorkedExampleSilently) {
  temp_dir dir;
  run_state state = worked_example_state();
  state.in_path = dir.path().string() + "\\";
  state.file_name = "out.bin";
  state.out_path_root = dir.path().string() + "\\grid";
  state.x_dim = 4;
  state.y_dim = 2;
  state.rlower_x = 10;
  state.rlower_y = 20;
  state.cell_size = 0.5f;
  state.first_year = state.year = 2000;
  state.month = state.layers = state.layer = 1;
  state.month_string = "01";
  state.r_cell_cnt = 2;
  state.r_cells = {cell_at(0, 0), cell_at(2, 1)};  // columns 2 and 4, rows 1 and 2, shifted
  state.grid_cells = order_cells(state.r_cells, state.window);
  write_file(dir.path() / "out.bin", testing_support::float_records({2, 2000, 1, 0.25f, 12.5f}));
  const auto result = capture_console([&] { export_month(state); });
  EXPECT_FALSE(result.stop_status.has_value());
  EXPECT_FALSE(result.failure.has_value());
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(read_file(dir.path() / "grid_2000_01_1.asc"), testing_support::worked_example_grid);
}

}  // namespace
