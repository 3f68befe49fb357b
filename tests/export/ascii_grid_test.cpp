#include "export/ascii_grid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/fixtures.h"
#include "support/program.h"

namespace {

using testing_support::capture_console;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

TEST(GridFileName, JoinsRootYearMonthAndLayer) {
  const struct {
    const char* root;
    std::int32_t year, layer;
    const char* month;
    const char* name;
  } cases[] = {
      {"D:\\exp\\grid", 2000, 1, "01", "D:\\exp\\grid_2000_01_1.asc"},
      {"D:\\exp\\grid", 999, 2, "03", "D:\\exp\\grid_ 999_03_2.asc"},
      {"D:\\exp\\grid", -12, 2, "03", "D:\\exp\\grid_ -12_03_2.asc"},
      {"D:\\exp\\", 2000, 1, "01", "D:\\exp\\_2000_01_1.asc"},
      {"out", 2000, 9, "12", "out_2000_12_9.asc"},
      {"out", 2000, 10, "12", "out_2000_12_10.asc"},
      {"out", 2000, 99, "12", "out_2000_12_99.asc"},
  };
  for (const auto& c : cases) {
    run_state state;
    state.out_path_root = c.root;
    state.year = c.year;
    state.month_string = c.month;
    state.layer = c.layer;
    EXPECT_EQ(grid_file_name(state), c.name);
  }
}

run_state worked_example_state() {
  run_state state;
  state.window = {-2, -1, 4, 2};  // columns -2 to 1, rows -1 to 0
  return state;
}

cell_entry cell_at(std::int32_t x, std::int32_t y) { return cell_entry{0, 0, x, y, 0}; }

TEST(GridStore, PlacesCellsInsideTheWindowAndDropsTheOthers) {
  run_state state = worked_example_state();  // columns -2 to 1, rows -1 to 0
  state.r_cells = {cell_at(-1, 0), cell_at(2, 1), cell_at(-2, 0),
                   cell_at(2, 2),  cell_at(0, 1), cell_at(-1, 0)};
  state.r_cell_cnt = 6;
  make_grid_store(state);
  grid_store& store = state.tglobe;
  EXPECT_EQ(store.values.size(), 9u);  // the window and the slot outside it
  for (std::int32_t i = 1; i <= 6; ++i) place(store, i, static_cast<float>(i));
  // Cell 1 at (-2, -1) is overwritten by cell 6 at the same position; cell 3
  // (x = -3) and cell 4 (y = 1) lie outside.
  const std::vector<float> window(store.values.begin(), store.values.begin() + 8);
  EXPECT_EQ(window, (std::vector<float>{6, -9999, -9999, -9999, -9999, 5, -9999, 2}));
}

TEST(GridStore, CoversTheWindowOfTheRunStateWhateverTheBounds) {
  run_state state = worked_example_state();
  state.upper_x = 100;  // the window was worked out when the table was loaded
  make_grid_store(state);
  EXPECT_EQ(state.tglobe.values.size(), 9u);
}

TEST(GridStore, WindowTooLargeToHoldStopsTheRun) {
  run_state state;
  state.window = {-64000000, -64000000, 128000000, 128000000};
  const auto result = capture_console([&] { make_grid_store(state); });
  EXPECT_EQ(result.stop_status, 1);
  EXPECT_EQ(result.out,
            " The output window of 128000000 columns by 128000000 rows is too large to hold in "
            "memory.\r\n");
  EXPECT_TRUE(state.tglobe.values.empty());
}

}  // namespace
