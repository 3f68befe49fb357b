#include "cells/raster_order.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "textio/no_data.h"

namespace {

// A cell's row and column in the window.
struct place {
  std::uint32_t row;
  std::uint32_t column;
};

std::optional<place> place_in(const cell_entry& cell, const grid_window& window) {
  const std::int64_t x = std::int64_t{cell.x} - 1 - window.first_x;
  const std::int64_t y = std::int64_t{cell.y} - 1 - window.first_y;
  if (x < 0 || x >= window.columns || y < 0 || y >= window.rows) return std::nullopt;
  return place{static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x)};
}

bool comes_after(const place& a, const place& b) {
  return a.row != b.row ? a.row > b.row : a.column > b.column;
}

// Gathers cells, given in raster order, each position once, into runs. The
// first pass over a table only counts, so that the order's two arrays are
// made once at their final size: no copy, no page touched twice.
class run_builder {
 public:
  explicit run_builder(raster_order& order) : order_(order) {}

  void add(const place& at, std::uint32_t cell) {
    const bool continues = any_ && at.row == last_.row && at.column == last_.column + 1;
    if (counting_) {
      ++cells_;
      if (!continues) ++runs_;
    } else {
      order_.cells.push_back(cell);
      if (continues) {
        raster_run& run = order_.runs.back();
        run.in_table_order = run.in_table_order && cell == last_cell_ + 1;
        ++run.length;
      } else {
        order_.runs.push_back({at.row, at.column, 1, 1});
      }
    }
    any_ = true;
    last_ = at;
    last_cell_ = cell;
  }

  // From counting to building.
  void start_building() {
    order_.cells.reserve(cells_);
    order_.runs.reserve(runs_);
    platform::prefer_huge_pages(order_.cells.data(), cells_ * sizeof(std::uint32_t));
    platform::prefer_huge_pages(order_.runs.data(), runs_ * sizeof(raster_run));
    counting_ = false;
    any_ = false;
  }

 private:
  raster_order& order_;
  bool counting_ = true;
  bool any_ = false;
  place last_{};
  std::uint32_t last_cell_ = 0;
  std::size_t cells_ = 0;
  std::size_t runs_ = 0;
};

// Counts the cells outside the window; true when the cells inside it come
// row by row, columns increasing, each position once: a table written row
// by row needs no sorting, and no copy of its positions.
bool in_raster_order(const std::vector<cell_entry>& table, const grid_window& window,
                     std::int64_t& outside) {
  std::optional<place> previous;
  bool ordered = true;
  for (const cell_entry& cell : table) {
    const auto at = place_in(cell, window);
    if (!at) {
      ++outside;
      continue;
    }
    if (previous && !comes_after(*at, *previous)) ordered = false;
    previous = at;
  }
  return ordered;
}

void add_in_table_order(const std::vector<cell_entry>& table, const grid_window& window,
                        run_builder& builder) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (const auto at = place_in(table[i], window)) {
      builder.add(*at, static_cast<std::uint32_t>(i));
    }
  }
}

// Column and table entry in one number, column first: sorting a row's cells
// by it puts them in column order, table order among cells of one position.
std::uint64_t column_and_cell(std::uint32_t column, std::uint32_t cell) {
  return (std::uint64_t{column} << 32) | cell;
}

// A row's cells sorted by column_and_cell, the last in table order kept
// where several share a column.
void add_row(std::uint32_t row, std::span<std::uint64_t> keys, run_builder& builder) {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const auto column = static_cast<std::uint32_t>(keys[k] >> 32);
    if (k + 1 < keys.size() && static_cast<std::uint32_t>(keys[k + 1] >> 32) == column) continue;
    builder.add({row, column}, static_cast<std::uint32_t>(keys[k]));
  }
}

// Cell positions are bounded integers: the cells are dealt into their rows
// by counting (table order kept within a row), and each row, mostly a few
// cells of a wide window, is then sorted by column on its own.
void add_by_rows(const std::vector<cell_entry>& table, const grid_window& window,
                 std::size_t inside, run_builder& builder) {
  const auto rows = static_cast<std::size_t>(window.rows);
  // Row r's cells go from row_end[r - 1] (0 for the first row) to row_end[r].
  std::vector<std::uint32_t> row_end(rows + 1, 0);
  for (const cell_entry& cell : table) {
    if (const auto at = place_in(cell, window)) ++row_end[at->row + 1];
  }
  for (std::size_t r = 1; r <= rows; ++r) row_end[r] += row_end[r - 1];
  const platform::large_buffer key_memory(inside * sizeof(std::uint64_t));
  auto* const keys = static_cast<std::uint64_t*>(key_memory.data());
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (const auto at = place_in(table[i], window)) {
      keys[row_end[at->row]++] = column_and_cell(at->column, static_cast<std::uint32_t>(i));
    }
  }
  for (std::size_t r = 0; r < rows; ++r) {
    const std::span<std::uint64_t> row(keys + (r == 0 ? 0 : row_end[r - 1]), keys + row_end[r]);
    if (!std::is_sorted(row.begin(), row.end())) std::sort(row.begin(), row.end());
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t r = 0; r < rows; ++r) {
      add_row(static_cast<std::uint32_t>(r),
              std::span<std::uint64_t>(keys + (r == 0 ? 0 : row_end[r - 1]), keys + row_end[r]),
              builder);
    }
    if (pass == 0) builder.start_building();
  }
}

// A window that cells fill a good part of: each position of the window is
// given the last cell of the table that lies there, by writing them all in
// table order, and the positions are then read in order. No sorting at all.
void add_by_positions(const std::vector<cell_entry>& table, const grid_window& window,
                      std::size_t positions, run_builder& builder) {
  constexpr std::uint32_t no_cell = 0xffffffff;  // beyond every table entry
  const platform::large_buffer memory(positions * sizeof(std::uint32_t));
  auto* const cell_at = static_cast<std::uint32_t*>(memory.data());
  std::fill(cell_at, cell_at + positions, no_cell);
  const auto columns = static_cast<std::size_t>(window.columns);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (const auto at = place_in(table[i], window)) {
      cell_at[at->row * columns + at->column] = static_cast<std::uint32_t>(i);
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t p = 0; p < positions; ++p) {
      if (cell_at[p] == no_cell) continue;
      builder.add(
          {static_cast<std::uint32_t>(p / columns), static_cast<std::uint32_t>(p % columns)},
          cell_at[p]);
    }
    if (pass == 0) builder.start_building();
  }
}

// A window with far more rows than the table has cells: one sort of them all.
void add_by_sorting(const std::vector<cell_entry>& table, const grid_window& window,
                    std::size_t inside, run_builder& builder) {
  struct placed_cell {
    place at;
    std::uint32_t cell;
  };
  std::vector<placed_cell> placed;
  placed.reserve(inside);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (const auto at = place_in(table[i], window)) {
      placed.push_back({*at, static_cast<std::uint32_t>(i)});
    }
  }
  // Each cell once, so no two are equal: the order is the stable one.
  std::sort(placed.begin(), placed.end(), [](const placed_cell& a, const placed_cell& b) {
    if (a.at.row != b.at.row) return a.at.row < b.at.row;
    return a.at.column != b.at.column ? a.at.column < b.at.column : a.cell < b.cell;
  });
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < placed.size(); ++k) {
      const place& at = placed[k].at;
      if (k + 1 < placed.size() && placed[k + 1].at.row == at.row &&
          placed[k + 1].at.column == at.column) {
        continue;
      }
      builder.add(at, placed[k].cell);
    }
    if (pass == 0) builder.start_building();
  }
}

}  // namespace

raster_order order_cells(const std::vector<cell_entry>& table, const grid_window& window) {
  raster_order order;
  run_builder builder(order);
  if (in_raster_order(table, window, order.outside)) {
    add_in_table_order(table, window, builder);
    builder.start_building();
    add_in_table_order(table, window, builder);
    return order;
  }
  const std::size_t inside = table.size() - static_cast<std::size_t>(order.outside);
  const auto rows = static_cast<std::uint64_t>(window.rows);
  const auto positions = rows * static_cast<std::uint64_t>(window.columns);
  // A slot per position pays where cells fill a quarter of the window or
  // more; a count per row while rows are not far more than cells.
  if (positions <= 4 * std::uint64_t{inside} + 4096) {
    add_by_positions(table, window, static_cast<std::size_t>(positions), builder);
  } else if (rows <= 2 * std::uint64_t{inside} + 4096) {
    add_by_rows(table, window, inside, builder);
  } else {
    add_by_sorting(table, window, inside, builder);
  }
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
  const std::uint32_t* cell = order.cells.data();
  for (const raster_run& run : order.runs) {
    const std::size_t row = last_row_first ? last_row - run.row : run.row;
    float* out = slice.data() + row * columns + run.column;
    for (std::uint32_t k = 0; k < run.length; ++k) out[k] = values[*cell++];
  }
}
