#include "cells/raster_order.h"

#include <algorithm>

#include "textio/no_data.h"

namespace {

// Row and column in one number, row first: sorting by it is raster order.
std::uint64_t raster_key(const raster_cell& cell) {
  return (std::uint64_t{cell.row} << 32) | cell.column;
}

}  // namespace

raster_order order_cells(const std::vector<cell_entry>& table, const grid_window& window) {
  raster_order order;
  order.cells.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::int64_t x = std::int64_t{table[i].x} - 1 - window.first_x;
    const std::int64_t y = std::int64_t{table[i].y} - 1 - window.first_y;
    if (x < 0 || x >= window.columns || y < 0 || y >= window.rows) {
      ++order.outside;
      continue;
    }
    order.cells.push_back(raster_cell{static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x),
                                      static_cast<std::uint32_t>(i)});
  }
  auto& cells = order.cells;
  // Tables are mostly written row by row already; the sort keeps table order
  // among cells of one position, so the last of each run is the one kept.
  const auto before = [](const raster_cell& a, const raster_cell& b) {
    return raster_key(a) < raster_key(b);
  };
  if (!std::is_sorted(cells.begin(), cells.end(), before)) {
    std::stable_sort(cells.begin(), cells.end(), before);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i + 1 < cells.size() && raster_key(cells[i + 1]) == raster_key(cells[i])) continue;
    cells[kept++] = cells[i];
  }
  cells.resize(kept);
  cells.shrink_to_fit();
  return order;
}

void fill_slice(const std::vector<raster_cell>& cells, std::span<const float> values,
                const grid_window& window, std::span<float> slice, bool last_row_first) {
  std::fill(slice.begin(), slice.end(), textio::no_data);
  const auto columns = static_cast<std::size_t>(window.columns);
  const auto last_row = static_cast<std::size_t>(std::max<std::int64_t>(window.rows - 1, 0));
  for (const raster_cell& cell : cells) {
    const std::size_t row = last_row_first ? last_row - cell.row : cell.row;
    slice[row * columns + cell.column] = values[cell.cell];
  }
}
