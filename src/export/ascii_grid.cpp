#include "export/ascii_grid.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "textio/grid_row.h"
#include "textio/no_data.h"
#include "textio/text_record.h"

namespace {

// A pebibyte per grid file: beyond every disk, and a window this large is
// always a damaged cell table.
constexpr double largest_grid_file_bytes = 1125899906842624.0;

[[noreturn]] void stop_window_too_large(const grid_window& window) {
  const std::string message = "The output window of " + std::to_string(window.columns) +
                              " columns by " + std::to_string(window.rows) +
                              " rows is too large: each grid file would exceed 1 PiB.";
  run_end::stop(run_end::exit_stopped, {{message}}, "rangeasc: " + message + "\n");
}

void header_line(const run_state& state, textio::text_target& target, std::string_view keyword) {
  textio::begin_record(target, state.plain_header ? textio::lead_in::none : textio::lead_in::blank);
  textio::put_text(target, keyword);
}

// The six header lines; after_first runs once the first has ended.
template <typename AfterFirst>
void write_header_lines(const run_state& state, textio::text_target& target,
                        AfterFirst&& after_first) {
  header_line(state, target, "ncols         ");
  textio::put_integer(target, state.x_dim);
  textio::end_record(target);
  after_first();
  header_line(state, target, "nrows         ");
  textio::put_integer(target, state.y_dim);
  textio::end_record(target);
  header_line(state, target, "xllcorner     ");
  textio::put_real(target, state.rlower_x);
  textio::end_record(target);
  header_line(state, target, "yllcorner     ");
  textio::put_real(target, state.rlower_y);
  textio::end_record(target);
  header_line(state, target, "cellsize      ");
  textio::put_real(target, state.cell_size);
  textio::end_record(target);
  // Consecutive text items join: the keyword and the no-data value's text.
  header_line(state, target, "NODATA_value  ");
  textio::put_text(target, textio::no_data_header_text);
  textio::end_record(target);
}

// Counts the bytes of the records it receives.
class byte_counter final : public textio::text_target {
 public:
  byte_counter() : text_target(256, textio::hand_on::whole_blocks) {}
  std::uint64_t counted = 0;

 protected:
  void drain(const char*, std::size_t size) override { counted += size; }
};

// The coordinate system beside the finished grid: <grid name without .asc>.prj,
// replacing a file of that name, checked as the grid was.
void write_prj(run_state& state, const std::string& grid_name) {
  const std::string name = grid_name.substr(0, grid_name.size() - 4) + ".prj";
  platform::output_file file;
  claim_output_file(file, name, run_inputs(state), &state.files_written);
  const std::string& text = state.prj_text;
  if (!file.write(text.data(), text.size()) || !file.cut(text.size()) || !file.close()) {
    run_end::fail(name, file.error());
  }
}

// The window's rows from the runs of cells in raster order: runs of no-data
// between them are copied whole; a run whose cells follow each other in the
// table is written straight from the block, others gathered first.
void write_rows(const run_state& state, std::span<const float> values, grid_file& grid,
                std::string_view name) {
  const grid_window& window = state.window;
  const raster_order& order = state.grid_cells;
  const auto columns = static_cast<std::size_t>(window.columns);
  std::vector<float> gathered;
  std::size_t next = 0;
  for (std::int64_t y = 0; y < window.rows; ++y) {
    run_end::end_if_interrupted(run_end::interrupted_at::inside_grid, name);
    textio::begin_record(grid);
    std::size_t column = 0;
    for (; next < order.runs.size() && order.runs[next].row == y; ++next) {
      const raster_run& run = order.runs[next];
      textio::put_no_data_fields(grid, run.column - column);
      const std::uint32_t* cells = order.cells.data() + run.first;
      if (run.in_table_order) {
        textio::put_reals_with_blanks(grid, values.data() + cells[0], run.length);
      } else {
        gathered.resize(run.length);
        for (std::uint32_t k = 0; k < run.length; ++k) gathered[k] = values[cells[k]];
        textio::put_reals_with_blanks(grid, gathered.data(), run.length);
      }
      column = std::size_t{run.column} + run.length;
    }
    textio::put_no_data_fields(grid, columns - column);
    textio::end_record(grid);
  }
}

}  // namespace

std::string grid_file_name(const run_state& state) {
  const int layer_width = state.layer >= 10 ? 2 : 1;
  return state.out_path_root + "_" + textio::format_fixed_integer(state.year, 4) + "_" +
         state.month_string + "_" + textio::format_fixed_integer(state.layer, layer_width) + ".asc";
}

void refuse_window_beyond_files(const run_state& state) {
  const grid_window& window = state.window;
  const auto fields = static_cast<double>(window.columns) * static_cast<double>(window.rows);
  if (fields * textio::row_field_width > largest_grid_file_bytes) stop_window_too_large(window);
}

void do_header(const run_state& state, grid_file& grid) {
  run_end::active_call call("do_header");
  write_header_lines(state, grid, [&grid] { grid.cut_after_written(); });
}

std::uint64_t grid_file_bytes(const run_state& state) {
  byte_counter counter;
  write_header_lines(state, counter, [] {});
  counter.flush();
  const std::uint64_t columns =
      static_cast<std::uint64_t>(std::max<std::int64_t>(state.window.columns, 0));
  const std::uint64_t row_bytes = columns * textio::row_field_width + 2;
  return counter.counted + static_cast<std::uint64_t>(state.window.rows) * row_bytes;
}

void ascii_grid_writer::begin(run_state& state) {
  refuse_window_beyond_files(state);
  name_ = grid_file_name(state);
  file_.claim(name_, run_inputs(state), &state.files_written);
  do_header(state, file_);
}

void ascii_grid_writer::fill(run_state&, std::span<const float> values) { values_ = values; }

void ascii_grid_writer::finish(run_state& state) {
  write_rows(state, values_, file_, name_);
  file_.finish();
  if (state.write_prj) write_prj(state, name_);
}
