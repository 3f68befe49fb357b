/*
 * Turns the bounds and cell size of the header into truncated bounds, two shifts and the output
 * window, or into a refusal with a finished message. The checks run from finite values to a
 * nonzero cell size to the 32-bit range, so that each later division and cast meets only values it
 * can take. The first check that fails decides the message. No state is kept between calls.
 */
#include "cells/grid_geometry.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

constexpr double int32_lowest = -2147483648.0;
// Both limits are exact in double; in single precision 2147483647 would round up to 2147483648 and
// let a value past the range through.
constexpr double int32_highest = 2147483647.0;

// The cast to a 32-bit integer is undefined beyond its range, so callers ask here first. The
// truncated value is what counts: 2147483647.5 passes and becomes 2147483647.
bool has_int32_value(double value) {
  if (!std::isfinite(value)) return false;
  const double whole = std::trunc(value);
  return whole >= int32_lowest && whole <= int32_highest;
}

// Stays generic so that a single prints with its own shortest digits: 0.1f gives 0.1, while
// widened to double it would give 0.10000000149011612.
template <typename number>
std::string number_text(number value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// span / 2 / cell_size in double, from values widened without rounding.
double half_quotient(double lower, double upper, float cell_size) {
  return (upper - lower) / 2.0 / static_cast<double>(cell_size);
}

// A quotient of the bounds and the cell size, in cells, truncated toward
// zero; nothing when it has no 32-bit value.
std::optional<std::int32_t> truncated_quotient(double quotient) {
  if (!has_int32_value(quotient)) return std::nullopt;
  return static_cast<std::int32_t>(quotient);
}

struct named_real {
  const char* name;
  float value;
};

std::string not_finite(const named_real& real) {
  return std::string("The ") + real.name + " in the Rng_Data.vkd file is not a finite number (" +
         number_text(real.value) + ").";
}

std::string bound_beyond_int32(const named_real& bound) {
  return std::string("The ") + bound.name + " in the Rng_Data.vkd file, " +
         number_text(bound.value) + ", has no 32-bit integer value.";
}

std::string quotient_beyond_int32(const char* name, double quotient) {
  return std::string("The ") + name + " from the Rng_Data.vkd file, " + number_text(quotient) +
         " cells, has no 32-bit integer value.";
}

geometry_outcome refused(std::string message) { return {false, {}, std::move(message)}; }

// Rows (or columns) -|half| to half - 1: none when half is 0 or below.
void set_axis(std::int32_t half, std::int64_t& first, std::int64_t& count) {
  // Widened to 64 bits before the absolute value, as 2147483648 does not fit 32 bits. A half of 3
  // gives first -3 and count 6, thus -3 to 2; a half of -3 gives first -3 and count 0.
  first = -std::abs(std::int64_t{half});
  count = half > 0 ? 2 * std::int64_t{half} : 0;
}

}  // namespace

geometry_outcome work_out_grid_geometry(float rlower_x, float rlower_y, float rupper_x,
                                        float rupper_y, float cell_size) {
  const named_real bounds[] = {
      {"lower X bound", rlower_x},
      {"lower Y bound", rlower_y},
      {"upper X bound", rupper_x},
      {"upper Y bound", rupper_y},
  };
  for (const auto& bound : bounds) {
    if (!std::isfinite(bound.value)) return refused(not_finite(bound));
  }
  if (!std::isfinite(cell_size)) return refused(not_finite({"cell size", cell_size}));
  if (cell_size == 0.0f) return refused("The cell size in the Rng_Data.vkd file is zero.");
  for (const auto& bound : bounds) {
    if (!has_int32_value(bound.value)) return refused(bound_beyond_int32(bound));
  }

  grid_geometry g;
  g.lower_x = static_cast<std::int32_t>(rlower_x);
  g.lower_y = static_cast<std::int32_t>(rlower_y);
  g.upper_x = static_cast<std::int32_t>(rupper_x);
  g.upper_y = static_cast<std::int32_t>(rupper_y);

  // The shifts come from the real bounds, the window from the truncated ones.
  const double column_shift = half_quotient(rlower_x, rupper_x, cell_size);
  const double row_shift = half_quotient(rlower_y, rupper_y, cell_size);
  // Truncating the bounds first can change the result: from -2.5 to 3.5 at cell size 1 the shift
  // quotient is 3, but the window uses -2 to 3, whose 2.5 truncates to 2, giving columns -2 to 1.
  const double half_width = half_quotient(g.lower_x, g.upper_x, cell_size);
  const double half_height = half_quotient(g.lower_y, g.upper_y, cell_size);
  // Bounds in range do not ensure a quotient in range: a span of 100 at cell size 1e-9 gives 5e10
  // cells, which is refused.
  const auto columns_half_shift = truncated_quotient(column_shift);
  if (!columns_half_shift) return refused(quotient_beyond_int32("column shift", column_shift));
  const auto rows_half_shift = truncated_quotient(row_shift);
  if (!rows_half_shift) return refused(quotient_beyond_int32("row shift", row_shift));
  const auto half_cols = truncated_quotient(half_width);
  if (!half_cols)
    return refused(quotient_beyond_int32("half width of the grid window", half_width));
  const auto half_rows = truncated_quotient(half_height);
  if (!half_rows) {
    return refused(quotient_beyond_int32("half height of the grid window", half_height));
  }

  // -|q| of a 32-bit q: -2147483648 is its own negation only for q of that
  // value, which stays in range.
  g.x_shift = static_cast<std::int32_t>(-std::abs(std::int64_t{*columns_half_shift}));
  g.y_shift = static_cast<std::int32_t>(-std::abs(std::int64_t{*rows_half_shift}));
  set_axis(*half_cols, g.window.first_x, g.window.columns);
  set_axis(*half_rows, g.window.first_y, g.window.rows);
  return {true, g, {}};
}
