/*
 * Runs one month's export from a binary record to a text grid and compares the result with a
 * stored example. Settings, cell table and input file are prepared first. The outputs are then
 * made and the month exported under console capture, so that a message from either step would
 * show.
 */
#include "export/grid_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace {

using testing_support::capture_console;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

using testing_support::cell_at;

TEST(ExportMonth, WritesTheWorkedExampleSilently) {
  temp_dir dir;
  run_settings settings;
  // The directory is joined with a backslash here but with the native separator where the test
  // writes and reads, so the export has to reach the same place through both.
  settings.in_path = dir.path().string() + "\\";
  settings.file_name = "out.bin";
  settings.out_path_root = dir.path().string() + "\\grid";
  settings.layers = 1;
  cell_table table;
  table.window = {-2, -1, 4, 2};  // columns -2 to 1, rows -1 to 0
  table.x_dim = 4;
  table.y_dim = 2;
  table.rlower_x = 10;
  table.rlower_y = 20;
  table.cell_size = 0.5f;
  table.first_year = 2000;
  table.r_cell_cnt = 2;
  table.r_cells = {cell_at(0, 0), cell_at(2, 1)};  // columns 2 and 4, rows 1 and 2, shifted
  run_record record;
  const block_position at{2000, 1, 1, "01"};
  write_file(dir.path() / "out.bin", testing_support::float_records({2, 2000, 1, 0.25f, 12.5f}));
  const auto result = capture_console([&] {
    const auto outputs = make_outputs(settings, table, record);
    std::vector<float> values;
    export_month(settings, table, record, outputs, at, values);
  });
  EXPECT_FALSE(result.stop_status.has_value());
  EXPECT_FALSE(result.failure.has_value());
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(read_file(dir.path() / "grid_2000_01_1.asc"), testing_support::worked_example_grid);
}

}  // namespace
