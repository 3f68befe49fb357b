#include "export/grid_export.h"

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

TEST(ExportMonth, EchoesTheFileNameAndWritesTheWorkedExample) {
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
  state.echo_on = true;
  write_file(dir.path() / "out.bin", testing_support::float_records({2, 2000, 1, 0.25f, 12.5f}));
  const std::string name = dir.path().string() + "\\grid_2000_01_1.asc";
  const auto result = capture_console([&] { export_month(state); });
  EXPECT_FALSE(result.stop_status.has_value());
  EXPECT_FALSE(result.failure.has_value());
  EXPECT_EQ(result.out, " Opening the file: " + name + "\r\n");
  EXPECT_EQ(read_file(dir.path() / "grid_2000_01_1.asc"), testing_support::worked_example_grid);
}

TEST(GridFile, CutLeavesExactlyTheNewContent) {
  temp_dir dir;
  const auto path = dir.path() / "grid.asc";
  write_file(path, std::string(100, 'x'));
  grid_file grid;
  ASSERT_EQ(grid.open(path.string(), {}), grid_file::opening::opened);
  textio::begin_record(grid);
  textio::put_text("first");
  textio::end_record();
  grid.cut_after_written();
  EXPECT_EQ(read_file(path), " first\r\n");
  textio::begin_record(grid);
  textio::put_text("second");
  textio::end_record();
  grid.finish();
  EXPECT_EQ(read_file(path), " first\r\n second\r\n");
}

TEST(GridFile, AbandonedFileKeepsItsPendingLines) {
  temp_dir dir;
  const auto path = dir.path() / "grid.asc";
  {
    grid_file grid;
    ASSERT_EQ(grid.open(path.string(), {}), grid_file::opening::opened);
    textio::begin_record(grid);
    textio::put_text("header");
    textio::end_record();
    EXPECT_EQ(read_file(path), "");
  }
  EXPECT_EQ(read_file(path), " header\r\n");
}

// Refused, the open writes nothing: the file keeps every byte it held.
TEST(GridFile, RefusesAnInputFile) {
  temp_dir dir;
  const auto input = dir.path() / "input.bin";
  write_file(input, "model output");
  std::filesystem::create_hard_link(input, dir.path() / "grid.asc");
  grid_file grid;
  EXPECT_EQ(grid.open((dir.path() / "grid.asc").string(), {"missing", input.string()}),
            grid_file::opening::an_input_file);
  EXPECT_EQ(grid.error(), "the file is one of the run's input files");
  EXPECT_EQ(read_file(input), "model output");
}

}  // namespace
