#include "cells/raster_order.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "textio/no_data.h"

namespace {

struct placed_cell {
  std::uint64_t position;  // row and column in one number, row first
  std::uint32_t cell;
};

// The cell's position in the window, row and column in one number, row
// first; none outside it.
std::optional<std::uint64_t> position_in(const cell_entry& cell, const grid_window& window) {
  const std::int64_t x = std::int64_t{cell.x} - 1 - window.first_x;
  const std::int64_t y = std::int64_t{cell.y} - 1 - window.first_y;
  if (x < 0 || x >= window.columns || y < 0 || y >= window.rows) return std::nullopt;
  return (static_cast<std::uint64_t>(y) << 32) | static_cast<std::uint64_t>(x);
}

std::vector<placed_cell> cells_inside(const std::vector<cell_entry>& table,
                                      const grid_window& window, std::int64_t& outside) {
  std::vector<placed_cell> placed;
  placed.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (const auto position = position_in(table[i], window)) {
      placed.push_back({*position, static_cast<std::uint32_t>(i)});
    } else {
      ++outside;
    }
  }
  return placed;
}

// Sorted by position, table order kept among cells of one position, and
// only the last of those kept.
void sort_and_keep_last(std::vector<placed_cell>& placed) {
  const auto before = [](const placed_cell& a, const placed_cell& b) {
    return a.position < b.position;
  };
  // Tables are mostly written row by row already.
  if (!std::is_sorted(placed.begin(), placed.end(), before)) {
    std::stable_sort(placed.begin(), placed.end(), before);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (i + 1 < placed.size() && placed[i + 1].position == placed[i].position) continue;
    placed[kept++] = placed[i];
  }
  placed.resize(kept);
}

void append(raster_order& order, std::uint64_t position, std::uint32_t cell,
            std::optional<std::uint64_t> previous_position) {
  const std::uint32_t previous_cell = order.cells.empty() ? 0 : order.cells.back();
  order.cells.push_back(cell);
  const bool continues = previous_position && position == *previous_position + 1 &&
                         (position >> 32) == (*previous_position >> 32);
  if (continues) {
    raster_run& run = order.runs.back();
    run.in_table_order = run.in_table_order && cell == previous_cell + 1;
    ++run.length;
    return;
  }
  order.runs.push_back({static_cast<std::uint32_t>(position >> 32),
                        static_cast<std::uint32_t>(position), 1,
                        static_cast<std::uint32_t>(order.cells.size() - 1), true});
}

// A table written row by row, each position once, needs no sorting: the
// order is built straight from it, without a copy of the table's positions.
bool in_raster_order(const std::vector<cell_entry>& table, const grid_window& window) {
  std::optional<std::uint64_t> previous;
  for (const cell_entry& cell : table) {
    const auto position = position_in(cell, window);
    if (!position) continue;
    if (previous && *position <= *previous) return false;
    previous = position;
  }
  return true;
}

}  // namespace

raster_order order_cells(const std::vector<cell_entry>& table, const grid_window& window) {
  raster_order order;
  std::optional<std::uint64_t> previous;
  if (in_raster_order(table, window)) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const auto position = position_in(table[i], window);
      if (!position) {
        ++order.outside;
        continue;
      }
      append(order, *position, static_cast<std::uint32_t>(i), previous);
      previous = position;
    }
  } else {
    std::vector<placed_cell> placed = cells_inside(table, window, order.outside);
    sort_and_keep_last(placed);
    order.cells.reserve(placed.size());
    for (const placed_cell& cell : placed) {
      append(order, cell.position, cell.cell, previous);
      previous = cell.position;
    }
  }
  order.cells.shrink_to_fit();
  order.runs.shrink_to_fit();
  return order;
}

void fill_slice(const raster_order& order, std::span<const float> values, const grid_window& window,
                std::span<float> slice, bool last_row_first) {
  std::fill(slice.begin(), slice.end(), textio::no_data);
  place_cells(order, values, window, slice, last_row_first);
}

void place_cells(const raster_order& order, std::span<const float> values,
                 const grid_window& window, std::span<float> slice, bool last_row_first) {
  const auto columns = static_cast<std::size_t>(window.columns);
  const auto last_row = static_cast<std::size_t>(std::max<std::int64_t>(window.rows - 1, 0));
  for (const raster_run& run : order.runs) {
    const std::size_t row = last_row_first ? last_row - run.row : run.row;
    float* out = slice.data() + row * columns + run.column;
    for (std::uint32_t k = 0; k < run.length; ++k) out[k] = values[order.cells[run.first + k]];
  }
}
