#include "export/ascii_grid.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "base/run_end.h"
#include "textio/grid_row.h"
#include "textio/no_data.h"
#include "textio/text_record.h"

namespace {

using textio::no_data;

// One gibibyte of store (a window of 16384 by 16384 positions). Larger
// windows are refused before anything is allocated; the grid files of such a
// window would be 5 GB each.
constexpr std::int64_t largest_window_positions = std::int64_t{1} << 28;
static_assert(largest_window_positions < std::numeric_limits<std::uint32_t>::max());

[[noreturn]] void stop_window_too_large(const grid_window& window) {
  const std::string message = "The output window of " + std::to_string(window.columns) +
                              " columns by " + std::to_string(window.rows) +
                              " rows is too large to hold in memory.";
  run_end::stop(run_end::exit_stopped, {{message}}, "rangeasc: " + message + "\n");
}

// The creation-failure line, then, for a refusal of our own, its reason.
[[noreturn]] void stop_cannot_create(const std::string& name, const std::string& reason,
                                     const char* reason_line = nullptr) {
  std::vector<textio::line> lines = {
      {"An output file cannot be created.  Stopping while attempting to create:", name}};
  if (reason_line != nullptr) lines.push_back({reason_line});
  run_end::stop(run_end::exit_stopped, std::move(lines), run_end::cannot("create", name, reason));
}

// The console's line for a refusal of our own; none for the host's.
const char* refusal_line(grid_file::opening refused) {
  switch (refused) {
    case grid_file::opening::written_elsewhere:
      return "The file is being written by another run.";
    case grid_file::opening::an_input_file:
      return "The file is one of the run's input files.";
    case grid_file::opening::written_before:
      return "The file is one the run has already written.";
    case grid_file::opening::standard_output:
      return "The file is the run's standard output.";
    case grid_file::opening::error_stream:
      return "The file is the run's error stream.";
    default:
      return nullptr;
  }
}

std::vector<std::string> run_inputs(const run_state& state) {
  return {state.in_path + cell_table_file_name, state.in_path + state.file_name};
}

void assign_cell_slots(grid_store& store, const run_state& state) {
  const grid_window& window = state.window;
  const auto count = static_cast<std::size_t>(std::max(state.r_cell_cnt, 0));
  const auto outside = static_cast<std::uint32_t>(window.columns * window.rows);
  store.cell_slots.assign(count, outside);
  for (std::size_t i = 0; i < count && i < state.r_cells.size(); ++i) {
    const std::int64_t x = std::int64_t{state.r_cells[i].x} - 1 - window.first_x;
    const std::int64_t y = std::int64_t{state.r_cells[i].y} - 1 - window.first_y;
    if (x < 0 || x >= window.columns || y < 0 || y >= window.rows) continue;
    store.cell_slots[i] = static_cast<std::uint32_t>(y * window.columns + x);
  }
}

void header_line(const run_state& state, textio::text_target& target, std::string_view keyword) {
  textio::begin_record(target, state.plain_header ? textio::lead_in::none : textio::lead_in::blank);
  textio::put_text(keyword);
}

// The six header lines; after_first runs once the first has ended.
template <typename AfterFirst>
void write_header_lines(const run_state& state, textio::text_target& target,
                        AfterFirst&& after_first) {
  header_line(state, target, "ncols         ");
  textio::put_integer(state.x_dim);
  textio::end_record();
  after_first();
  header_line(state, target, "nrows         ");
  textio::put_integer(state.y_dim);
  textio::end_record();
  header_line(state, target, "xllcorner     ");
  textio::put_real(state.rlower_x);
  textio::end_record();
  header_line(state, target, "yllcorner     ");
  textio::put_real(state.rlower_y);
  textio::end_record();
  header_line(state, target, "cellsize      ");
  textio::put_real(state.cell_size);
  textio::end_record();
  header_line(state, target, std::string("NODATA_value  ") + textio::no_data_header_text);
  textio::end_record();
}

// Counts the bytes of the records it receives.
class byte_counter final : public textio::text_target {
 public:
  byte_counter() : text_target(256, textio::hand_on::whole_blocks) {}
  std::uint64_t counted = 0;

 protected:
  void drain(const char*, std::size_t size) override { counted += size; }
};

// After the store is made, all -9999, only cell slots are ever written: putting
// -9999 back into them resets the whole window, at a cost in proportion to
// the cells rather than to the window (a largest window is 37 MB of store).
// Where cells fill most of the window, one sweep over it is cheaper still.
void reset_window(grid_store& store) {
  if (store.cell_slots.size() * 2 >= store.values.size()) {
    std::fill(store.values.begin(), store.values.end(), no_data);
    return;
  }
  for (const std::uint32_t slot : store.cell_slots) store.values[slot] = no_data;
}

// The coordinate system beside the finished grid: <grid name without .asc>.prj,
// replacing a file of that name, checked as the grid was.
void write_prj(run_state& state, const std::string& grid_name) {
  const std::string name = grid_name.substr(0, grid_name.size() - 4) + ".prj";
  platform::output_file file;
  std::string refusal;
  const grid_file::opening opened =
      open_output_file(file, name, run_inputs(state), &state.files_written, refusal);
  if (opened != grid_file::opening::opened) stop_cannot_create(name, refusal, refusal_line(opened));
  const std::string& text = state.prj_text;
  if (!file.write(text.data(), text.size()) || !file.cut(text.size()) || !file.close()) {
    run_end::fail(name, file.error());
  }
}

void write_rows(const grid_store& store, const grid_window& window, grid_file& grid,
                std::string_view name) {
  const auto columns = static_cast<std::size_t>(window.columns);
  const float* row = store.values.data();
  for (std::int64_t y = 0; y < window.rows; ++y, row += columns) {
    run_end::end_if_interrupted(run_end::interrupted_at::inside_grid, name);
    textio::begin_record(grid);
    textio::put_reals_with_blanks(row, columns);
    textio::end_record();
  }
}

}  // namespace

std::string grid_file_name(const run_state& state) {
  const int layer_width = state.layer >= 10 ? 2 : 1;
  return state.out_path_root + "_" + textio::format_fixed_integer(state.year, 4) + "_" +
         state.month_string + "_" + textio::format_fixed_integer(state.layer, layer_width) + ".asc";
}

void make_grid_store(run_state& state) {
  const grid_window& window = state.window;
  grid_store& store = state.tglobe;
  if (window.columns > 0 && window.rows > largest_window_positions / window.columns) {
    stop_window_too_large(window);
  }
  // One slot more than the window: the slot of every cell outside it. Memory
  // running out here ends the run like anywhere else.
  store.values.assign(static_cast<std::size_t>(window.columns * window.rows) + 1, no_data);
  assign_cell_slots(store, state);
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
  if (state.tglobe.values.empty()) make_grid_store(state);
  name_ = grid_file_name(state);
  const grid_file::opening opened = file_.open(name_, run_inputs(state), &state.files_written);
  if (opened != grid_file::opening::opened) {
    stop_cannot_create(name_, file_.error(), refusal_line(opened));
  }
  if (state.echo_on) textio::print_line({"Opening the file: ", name_});
  do_header(state, file_);
}

void ascii_grid_writer::fill(run_state& state, std::span<const float> values) {
  grid_store& store = state.tglobe;
  reset_window(store);
  for (std::size_t i = 0; i < values.size(); ++i) {
    place(store, static_cast<std::int32_t>(i + 1), values[i]);
  }
}

void ascii_grid_writer::finish(run_state& state) {
  write_rows(state.tglobe, state.window, file_, name_);
  file_.finish();
  if (state.write_prj) write_prj(state, name_);
}
