// Fuzz target: the cell table loader and the free-form reader beneath it. The
// input is the whole cell table file. Every input must either load or end the
// run through run_end (an orderly stop or an unhandled failure naming the
// file). The same content is also loaded with CR LF line ends and, for some
// inputs, behind a run of blanks long enough to carry its values across the
// reader's block boundary; neither may change the outcome or a field loaded.
// The cells loaded are put in raster order in three windows, each of which
// builds it another way, and compared with a plain reference.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "base/run_settings.h"
#include "cells/cell_table.h"
#include "cells/free_form_reader.h"
#include "cells/range_cells.h"
#include "cells/raster_order.h"
#include "fuzz_support.h"

namespace {

std::string model_directory;  // host path, ends in '/'

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "cell table: %s\n", what.c_str());
  std::abort();
}

void write_cell_table(const std::string& bytes) {
  fuzz_support::write_whole_file(model_directory + cell_table_file_name, bytes.data(),
                                 bytes.size());
}

enum class ending { loaded, stopped, failed };

struct load_outcome {
  ending how = ending::loaded;
  std::string detail;  // stop status or failure text
  cell_table state;
};

std::uint32_t bits_of(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

void check_loaded(const cell_table& s) {
  const std::size_t expected_cells = s.r_cell_cnt > 0 ? static_cast<std::size_t>(s.r_cell_cnt) : 0;
  if (s.r_cells.size() != expected_cells) broken("r_cells does not hold r_cell_cnt entries");
  if (!(s.cell_size != 0.0f) || s.cell_size != s.cell_size)
    broken("a cell size that sizes nothing");
  if (s.window.columns < 0 || s.window.rows < 0) broken("a window of negative size");
}

// The raster order, whichever way it is built (a slot per position, a count
// per row, one sort of all cells), holds the last cell of the table at each
// position inside the window, row by row, in runs of adjacent columns.
void check_order(const std::vector<cell_entry>& cells, const grid_window& window) {
  const raster_order order = order_cells(cells, window);
  std::map<std::pair<std::int64_t, std::int64_t>, std::uint32_t> expected;  // row, column
  std::int64_t outside = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::int64_t x = std::int64_t{cells[i].x} - 1 - window.first_x;
    const std::int64_t y = std::int64_t{cells[i].y} - 1 - window.first_y;
    if (x < 0 || x >= window.columns || y < 0 || y >= window.rows) {
      ++outside;
    } else {
      expected[{y, x}] = static_cast<std::uint32_t>(i);
    }
  }
  if (order.outside != outside) broken("the raster order counts the cells outside wrongly");
  if (order.cells.size() != expected.size()) broken("the raster order holds the wrong cells");
  auto next = expected.begin();
  std::size_t k = 0;
  for (const raster_run& run : order.runs) {
    if (run.length == 0) broken("an empty run");
    bool in_table_order = true;
    for (std::uint32_t j = 0; j < run.length; ++j, ++k, ++next) {
      const std::pair<std::int64_t, std::int64_t> at{run.row, std::int64_t{run.column} + j};
      if (next->first != at || next->second != order.cells[k]) {
        broken("the raster order differs from the table's last cell at each position");
      }
      if (j > 0 && order.cells[k] != order.cells[k - 1] + 1) in_table_order = false;
    }
    if (in_table_order != static_cast<bool>(run.in_table_order)) broken("a run's table order");
    // A run ends where the next position holds no cell.
    if (next != expected.end() && next->first.first == run.row &&
        next->first.second == std::int64_t{run.column} + run.length) {
      broken("two runs that should be one");
    }
  }
}

load_outcome load(const std::string& bytes) {
  write_cell_table(bytes);
  load_outcome outcome;
  cell_table& state = outcome.state;
  run_settings settings;
  settings.in_path = model_directory.substr(0, model_directory.size() - 1) + "\\";
  const std::string built_path = settings.in_path + cell_table_file_name;
  try {
    load_range_cells(settings, state);
    check_loaded(state);
    // The same cells in a window of their own, a far wider one and a far
    // taller one: each builds the order its own way.
    const grid_window& w = state.window;
    for (const grid_window& window :
         {w, grid_window{w.first_x, w.first_y, w.columns + 100000, w.rows},
          grid_window{w.first_x, w.first_y, w.columns, w.rows + 100000}}) {
      check_order(state.r_cells, window);
    }
  } catch (const run_end::orderly_stop& stop) {
    // The file opened, so only a refusal of the geometry can stop the load.
    if (stop.status != run_end::exit_stopped)
      broken("a stop with status " + std::to_string(stop.status));
    outcome.how = ending::stopped;
    outcome.detail = std::to_string(stop.status);
  } catch (const run_end::unhandled_failure& failure) {
    if (failure.file != built_path) broken("a failure naming " + failure.file);
    if (failure.failure.empty()) broken("a failure without its kind");
    outcome.how = ending::failed;
    outcome.detail = failure.failure;
  }
  return outcome;
}

bool same_cells(const std::vector<cell_entry>& a, const std::vector<cell_entry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].number != b[i].number || a[i].zone != b[i].zone || a[i].x != b[i].x ||
        a[i].y != b[i].y || a[i].range_type != b[i].range_type) {
      return false;
    }
  }
  return true;
}

void check_same(const load_outcome& a, const load_outcome& b, const char* variant) {
  const std::string what = std::string(variant) + ": ";
  if (a.how != b.how || a.detail != b.detail) {
    broken(what + "the outcome changed (\"" + a.detail + "\" / \"" + b.detail + "\")");
  }
  const cell_table& s = a.state;
  const cell_table& t = b.state;
  const std::int32_t ints_a[] = {s.r_cell_cnt, s.x_dim, s.y_dim, s.first_year, s.last_year};
  const std::int32_t ints_b[] = {t.r_cell_cnt, t.x_dim, t.y_dim, t.first_year, t.last_year};
  const float reals_a[] = {s.rlower_x, s.rlower_y, s.rupper_x, s.rupper_y, s.cell_size};
  const float reals_b[] = {t.rlower_x, t.rlower_y, t.rupper_x, t.rupper_y, t.cell_size};
  for (std::size_t i = 0; i < std::size(ints_a); ++i) {
    if (ints_a[i] != ints_b[i]) broken(what + "an integer field changed");
  }
  for (std::size_t i = 0; i < std::size(reals_a); ++i) {
    if (bits_of(reals_a[i]) != bits_of(reals_b[i])) broken(what + "a real field changed");
  }
  if (!same_cells(s.r_cells, t.r_cells)) broken(what + "the cell table changed");
}

std::string with_cr_lf(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_console();
  model_directory = fuzz_support::scratch_directory("cell-table-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const load_outcome plain = load(bytes);
  if (bytes.find('\n') != std::string::npos) {
    check_same(plain, load(with_cr_lf(bytes)), "CR LF line ends");
  }
  // Blanks before the first value change nothing, wherever the file's blocks
  // then begin and end. A quarter of a megabyte of blanks is slow to read,
  // so only one input in sixteen is tried this way.
  if (size > 0 && (data[size - 1] + size) % 16 == 0) {
    const std::size_t lead = free_form_reader::block_size - data[size - 1] % 32;
    check_same(plain, load(std::string(lead, ' ') + bytes), "leading blanks");
  }
  return 0;
}
