#include "cells/raster_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

cell_entry cell_at(std::int32_t x, std::int32_t y) { return cell_entry{0, 0, x, y, 0}; }

std::vector<float> slice_of(const raster_order& order, const std::vector<float>& values,
                            const grid_window& window) {
  std::vector<float> slice(static_cast<std::size_t>(window.columns * window.rows));
  fill_slice(order.cells, values, window, slice);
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
  ASSERT_EQ(order.cells.size(), 3u);
  const std::uint32_t expected[3][3] = {{0, 0, 5}, {1, 1, 4}, {1, 3, 1}};  // row, column, cell
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(order.cells[k].row, expected[k][0]);
    EXPECT_EQ(order.cells[k].column, expected[k][1]);
    EXPECT_EQ(order.cells[k].cell, expected[k][2]);
  }
  EXPECT_EQ(slice_of(order, {1, 2, 3, 4, 5, 6}, window),
            (std::vector<float>{6, -9999, -9999, -9999, -9999, 5, -9999, 2}));
}

TEST(RasterOrder, SameSliceWhateverTheTablesOrder) {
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
  // The table's last cell wins at (0, 0): cell 8 going forward, cell 1 (its
  // value 7) going backward.
  EXPECT_EQ(slice_of(order_cells(forward, window), values, window),
            (std::vector<float>{0, 8, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(slice_of(order_cells(backward, window), values_backward, window),
            (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(RasterOrder, WindowWithoutRowsHoldsNoCell) {
  const raster_order order = order_cells({cell_at(1, 1)}, grid_window{0, 0, 4, 0});
  EXPECT_TRUE(order.cells.empty());
  EXPECT_EQ(order.outside, 1);
}

}  // namespace
