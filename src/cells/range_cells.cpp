#include "cells/range_cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "cells/free_form_reader.h"
#include "run/run_end.h"
#include "textio/text_record.h"

namespace {

constexpr double int32_lowest = -2147483648.0;
constexpr double int32_highest = 2147483647.0;
constexpr double truncation_limit = 4611686018427387904.0;  // 2^62

// Toward zero, held within +-2^62 so the conversion is always defined.
std::int64_t truncated(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int64_t>(std::clamp(value, -truncation_limit, truncation_limit));
}

bool has_int32_value(double value) {
  if (!std::isfinite(value)) return false;
  const double whole = std::trunc(value);
  return whole >= int32_lowest && whole <= int32_highest;
}

std::int32_t clamped_int32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The shift quotient comes from the real bounds, the window's from the
// truncated ones; both are evaluated in double from the stored values.
double shift_quotient(float lower, float upper, float cell_size) {
  return (static_cast<double>(upper) - static_cast<double>(lower)) / 2.0 /
         static_cast<double>(cell_size);
}

// -|trunc(quotient)|, for a quotient already known to have a 32-bit value.
std::int32_t shift_from(double quotient) {
  const std::int64_t whole = truncated(quotient);
  return static_cast<std::int32_t>(whole < 0 ? whole : -whole);
}

template <typename number>
std::string number_text(number value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

void print_line(std::string_view text) {
  textio::begin_record(textio::console());
  textio::put_text(text);
  textio::end_record();
}

[[noreturn]] void refuse_geometry(const std::string& message) {
  print_line(message);
  run_end::stop(run_end::exit_stopped);
}

struct named_real {
  const char* name;
  float value;
};

void refuse_non_finite(const named_real& real) {
  if (std::isfinite(real.value)) return;
  refuse_geometry(std::string("The ") + real.name +
                  " in the Rng_Data.vkd file is not a finite number (" + number_text(real.value) +
                  ").");
}

// A quotient of the bounds and the cell size, in cells.
void refuse_quotient_beyond_int32(const char* name, double quotient) {
  if (has_int32_value(quotient)) return;
  refuse_geometry(std::string("The ") + name + " from the Rng_Data.vkd file, " +
                  number_text(quotient) + " cells, has no 32-bit integer value.");
}

// With these values the run could place no cell and size no window, so it
// stops before any grid file exists. The bounds are checked before they are
// truncated, the quotients before they are.
void check_geometry(const run_state& state) {
  const named_real bounds[] = {
      {"lower X bound", state.rlower_x},
      {"lower Y bound", state.rlower_y},
      {"upper X bound", state.rupper_x},
      {"upper Y bound", state.rupper_y},
  };
  for (const auto& bound : bounds) refuse_non_finite(bound);
  refuse_non_finite({"cell size", state.cell_size});
  if (state.cell_size == 0.0f) refuse_geometry("The cell size in the Rng_Data.vkd file is zero.");
  for (const auto& bound : bounds) {
    if (!has_int32_value(bound.value)) {
      refuse_geometry(std::string("The ") + bound.name + " in the Rng_Data.vkd file, " +
                      number_text(bound.value) + ", has no 32-bit integer value.");
    }
  }

  const float size = state.cell_size;
  refuse_quotient_beyond_int32("column shift",
                               shift_quotient(state.rlower_x, state.rupper_x, size));
  refuse_quotient_beyond_int32("row shift", shift_quotient(state.rlower_y, state.rupper_y, size));
  const auto lower_x = static_cast<std::int32_t>(state.rlower_x);
  const auto upper_x = static_cast<std::int32_t>(state.rupper_x);
  const auto lower_y = static_cast<std::int32_t>(state.rlower_y);
  const auto upper_y = static_cast<std::int32_t>(state.rupper_y);
  refuse_quotient_beyond_int32("half width of the grid window",
                               half_count_quotient(lower_x, upper_x, size));
  refuse_quotient_beyond_int32("half height of the grid window",
                               half_count_quotient(lower_y, upper_y, size));
}

void echo_integer(const char* label, std::int32_t value) {
  textio::begin_record(textio::console());
  textio::put_text(label);
  textio::put_integer(value);
  textio::end_record();
}

void echo_real(const char* label, float value) {
  textio::begin_record(textio::console());
  textio::put_text(label);
  textio::put_real(value);
  textio::end_record();
}

void echo_header(const run_state& state) {
  echo_integer("Range cell count: ", state.r_cell_cnt);
  echo_integer("X dimension:      ", state.x_dim);
  echo_integer("Y dimension:      ", state.y_dim);
  echo_real("Lower X:          ", state.rlower_x);
  echo_real("Lower Y:          ", state.rlower_y);
  echo_real("Upper X:          ", state.rupper_x);
  echo_real("Upper Y:          ", state.rupper_y);
  echo_real("Cell size:        ", state.cell_size);
  echo_integer("First year:       ", state.first_year);
  echo_integer("Last year:        ", state.last_year);
}

void echo_cell(const cell_entry& cell) {
  textio::begin_record(textio::console());
  textio::put_text("Cells, Zone, X, Y, Range_Type: ");
  for (const std::int32_t value : {cell.number, cell.zone, cell.x, cell.y, cell.range_type}) {
    textio::put_integer(value);
  }
  textio::end_record();
}

// The table grows with the groups actually read, so a count far beyond the
// file's cells reserves no memory the file never fills.
constexpr std::int32_t initial_reservation = 4096;

void read_cells(free_form_reader& reader, run_state& state, std::int32_t x_shift,
                std::int32_t y_shift) {
  state.r_cells.clear();
  state.r_cells.reserve(
      static_cast<std::size_t>(std::clamp(state.r_cell_cnt, 0, initial_reservation)));
  for (std::int64_t i = 1; i <= state.r_cell_cnt; ++i) {
    cell_entry cell;
    reader.read_values({cell.number, cell.zone, cell.x, cell.y, cell.range_type});
    cell.x = clamped_int32(std::int64_t{cell.x} + x_shift);
    cell.y = clamped_int32(std::int64_t{cell.y} + y_shift);
    state.r_cells.push_back(cell);
    if (state.echo_on) echo_cell(cell);
  }
}

}  // namespace

double half_count_quotient(std::int32_t lower, std::int32_t upper, float cell_size) {
  const double span = static_cast<double>(std::int64_t{upper} - std::int64_t{lower});
  return span / 2.0 / static_cast<double>(cell_size);
}

std::int64_t half_count(std::int32_t lower, std::int32_t upper, float cell_size) {
  return truncated(half_count_quotient(lower, upper, cell_size));
}

void load_range_cells(run_state& state) {
  run_end::active_call call("load_range_cells");
  const std::string path = std::string(trimmed(state.in_path)) + cell_table_file_name;
  free_form_reader reader;
  if (!reader.open(path)) {
    print_line("The Rng_Data.vkd file cannot be opened.");
    run_end::stop(run_end::exit_stopped);
  }
  if (state.echo_on) print_line("Opening the Rng_Data.vkd file");

  reader.read_values({state.r_cell_cnt, state.x_dim, state.y_dim, state.rlower_x, state.rlower_y,
                      state.rupper_x, state.rupper_y, state.cell_size, state.first_year,
                      state.last_year});
  check_geometry(state);
  state.lower_x = static_cast<std::int32_t>(state.rlower_x);
  state.lower_y = static_cast<std::int32_t>(state.rlower_y);
  state.upper_x = static_cast<std::int32_t>(state.rupper_x);
  state.upper_y = static_cast<std::int32_t>(state.rupper_y);
  if (state.echo_on) echo_header(state);

  const std::int32_t y_shift =
      shift_from(shift_quotient(state.rlower_y, state.rupper_y, state.cell_size));
  const std::int32_t x_shift =
      shift_from(shift_quotient(state.rlower_x, state.rupper_x, state.cell_size));
  read_cells(reader, state, x_shift, y_shift);
  reader.close();
}
