#include "cells/raster_order.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fixtures.h"

namespace {

using testing_support::cell_at;

std::vector<float> slice_of(const raster_order& order, const std::vector<float>& values,
                            const grid_window& window, bool last_row_first = false) {
  std::vector<float> slice(static_cast<std::size_t>(window.columns * window.rows));
  fill_slice(order, values, window, slice, last_row_first);
  return slice;
}

// Columns -2 to 1, rows -1 to 0 of the store; a cell at (x, y) lies at
// position (x - 1, y - 1).
const grid_window window = {-2, -1, 4, 2};

TEST(RasterOrder, KeepsCellsInsideTheWindowTheLastOfEachPositionWinning) {
  // Cell 0 and cell 5 share (-2, -1): the later one is written. Cell 2
  // (x = -3) and cell 3 (y = 1) lie outside.
  const std::vector<cell_entry> table = {cell_at(-1, 0), cell_at(2, 1), cell_at(-2, 0),
                                         cell_at(2, 2),  cell_at(0, 1), cell_at(-1, 0)};
  const raster_order order = order_cells(table, window);
  EXPECT_EQ(order.outside, 2);
  EXPECT_EQ(order.cells, (std::vector<std::uint32_t>{5, 4, 1}));
  ASSERT_EQ(order.runs.size(), 3u);
  const std::uint32_t expected[3][3] = {{0, 0, 1}, {1, 1, 1}, {1, 3, 1}};  // row, column, length
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(order.runs[k].row, expected[k][0]);
    EXPECT_EQ(order.runs[k].column, expected[k][1]);
    EXPECT_EQ(order.runs[k].length, expected[k][2]);
  }
  EXPECT_EQ(slice_of(order, {1, 2, 3, 4, 5, 6}, window),
            (std::vector<float>{6, -9999, -9999, -9999, -9999, 5, -9999, 2}));
  EXPECT_EQ(slice_of(order, {1, 2, 3, 4, 5, 6}, window, true),
            (std::vector<float>{-9999, 5, -9999, 2, 6, -9999, -9999, -9999}));
}

TEST(RasterOrder, AdjacentCellsMakeOneRunInTableOrderOrNot) {
  // Every position of the window, in raster order and reversed, and with a
  // position given twice in each order.
  std::vector<cell_entry> forward;
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = -1; x < 3; ++x) forward.push_back(cell_at(x, y));
  }
  forward.push_back(cell_at(0, 0));
  std::vector<cell_entry> backward(forward.rbegin(), forward.rend());
  std::vector<float> values(forward.size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
  const std::vector<float> values_backward(values.rbegin(), values.rend());
  const raster_order ahead = order_cells(forward, window);
  const raster_order behind = order_cells(backward, window);
  ASSERT_EQ(ahead.runs.size(), 2u);  // one run per row
  EXPECT_EQ(ahead.runs[0].length, 4u);
  // Cell 8 replaces cell 1 in the first row, which is then not in table order.
  EXPECT_FALSE(ahead.runs[0].in_table_order);
  EXPECT_TRUE(ahead.runs[1].in_table_order);
  EXPECT_FALSE(behind.runs[1].in_table_order);
  // The table's last cell wins at (0, 0): cell 8 going forward, cell 1 (its
  // value 7) going backward.
  EXPECT_EQ(slice_of(ahead, values, window), (std::vector<float>{0, 8, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(slice_of(behind, values_backward, window),
            (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(RasterOrder, SameOrderWhetherCellsFillTheWindowOrAreFewInAWideOrTallOne) {
  // A slot per position for the small window, a count per row for the wide
  // one, one sort for the tall one: cell 3 replaces cell 0 at the first
  // position, and cells 3 and 4 are adjacent in the table and in the row.
  const std::vector<cell_entry> table = {cell_at(-1, 0), cell_at(2, 1), cell_at(0, 1),
                                         cell_at(-1, 0), cell_at(0, 0)};
  struct shape {
    const char* name;
    grid_window window;
  };
  const shape shapes[] = {{"filled", window},
                          {"wide", {window.first_x, window.first_y, 5000, window.rows}},
                          {"tall", {window.first_x, window.first_y, window.columns, 10000}}};
  for (const shape& s : shapes) {
    SCOPED_TRACE(s.name);
    const raster_order order = order_cells(table, s.window);
    EXPECT_EQ(order.outside, 0);
    EXPECT_EQ(order.cells, (std::vector<std::uint32_t>{3, 4, 2, 1}));
    ASSERT_EQ(order.runs.size(), 3u);
    // row, column, length, in table order
    const std::uint32_t expected[3][4] = {{0, 0, 2, 1}, {1, 1, 1, 1}, {1, 3, 1, 1}};
    for (std::size_t k = 0; k < 3; ++k) {
      const raster_run& run = order.runs[k];
      EXPECT_EQ((std::vector<std::uint32_t>{run.row, run.column, run.length, run.in_table_order}),
                (std::vector<std::uint32_t>(expected[k], expected[k] + 4)));
    }
  }
}

TEST(RasterOrder, WindowWithoutRowsHoldsNoCell) {
  const raster_order order = order_cells({cell_at(1, 1)}, grid_window{0, 0, 4, 0});
  EXPECT_TRUE(order.runs.empty());
  EXPECT_EQ(order.outside, 1);
}

}  // namespace
