// Test fixtures shared by the suites and the fuzz targets: the worked
// two-cell grid, a cell of the table at a place, the exact reference of a
// real item, and what kind of build the tests run in.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cells/cell_table.h"
#include "textio/real_item.h"

namespace testing_support {

// Sanitized builds run far slower and reserve terabytes of address space at
// start-up: large loops are scaled down and address-space limits left off.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif
#else
inline constexpr bool sanitized_build = false;
#endif

// A 4 by 2 grid of two cells: A in column 2, row 1, and B in column 4, row 2.
inline const char* const worked_example_table =
    "2 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n"
    "1 1 2 1 1\n"
    "2 1 4 2 1\n";

inline const std::string worked_example_header =
    " ncols                    4\r\n"
    " nrows                    2\r\n"
    " xllcorner        10.0000000    \r\n"
    " yllcorner        20.0000000    \r\n"
    " cellsize        0.500000000    \r\n"
    " NODATA_value  -9999\r\n";

// The grid with A = 0.25 and B = 12.5: 338 bytes.
inline const std::string worked_example_grid =
    worked_example_header +
    "  -9999.00000        0.250000000        -9999.00000        -9999.00000      \r\n"
    "  -9999.00000        -9999.00000        -9999.00000         12.5000000      \r\n";

// The values of A and B in every block of the worked example's model output.
inline std::vector<float> worked_example_values(int /*year*/, int /*month*/, int /*layer*/) {
  return {0.25f, 12.5f};
}

// A cell of the table at column x, row y of its grid (counted from the
// geometry's origin); nothing else of it is set.
inline cell_entry cell_at(std::int32_t x, std::int32_t y) { return cell_entry{0, 0, x, y, 0}; }

// How the reference gets the digits of the exact binary value: glibc's
// printf, or the standard library's to_chars (about four times faster, for
// the exhaustive run). Both are exact and correctly rounded.
enum class conversion { printf, to_chars };

inline int exponent_form_text(double exact, conversion how, char* text, std::size_t size) {
  if (how == conversion::printf) return std::snprintf(text, size, "%.8E", exact);
  const auto end = std::to_chars(text, text + size, exact, std::chars_format::scientific, 8).ptr;
  std::replace(text, end, 'e', 'E');
  return static_cast<int>(end - text);
}

inline int fixed_form_text(double exact, int decimals, conversion how, char* text,
                           std::size_t size) {
  if (how == conversion::printf) return std::snprintf(text, size, "%.*f", decimals, exact);
  return static_cast<int>(
      std::to_chars(text, text + size, exact, std::chars_format::fixed, decimals).ptr - text);
}

// The 16 characters of a single value's real item as the layout rules state
// them, for the tests and the fuzz target to check write_real_item against: the exponent form is
// "%.8E" itself, and the fixed form the value rounded to 9 - k decimals, k counted against the
// bounds 1, 10, ..., 10^8.
inline void reference_item(float value, char* out, conversion how = conversion::printf) {
  std::memset(out, ' ', textio::real_item_width);
  if (std::isnan(value)) {
    std::memcpy(out + textio::real_item_width - 3, "NaN", 3);
    return;
  }
  if (std::isinf(value)) {
    const char* text = value > 0 ? "Infinity" : "-Infinity";
    const std::size_t length = std::strlen(text);
    std::memcpy(out + textio::real_item_width - length, text, length);
    return;
  }
  const double exact = value;
  const float magnitude = std::fabs(value);
  char text[64];
  if (magnitude != 0 && (magnitude < 0.100000001490116119384765625f || magnitude >= 1.0e9f)) {
    const int length = exponent_form_text(exact, how, text, sizeof text);
    std::memcpy(out + textio::real_item_width - length, text, static_cast<std::size_t>(length));
    return;
  }
  int whole = 0;
  for (float bound = 1.0f; whole < 9 && magnitude >= bound; bound *= 10.0f) ++whole;
  const int decimals = magnitude == 0 ? 8 : 9 - whole;
  int length = fixed_form_text(exact, decimals, how, text, sizeof text);
  if (decimals == 0) text[length++] = '.';
  std::memcpy(out + 12 - length, text, static_cast<std::size_t>(length));
}

inline std::string reference_of(float value, conversion how = conversion::printf) {
  char out[textio::real_item_width];
  reference_item(value, out, how);
  return std::string(out, textio::real_item_width);
}

}  // namespace testing_support
