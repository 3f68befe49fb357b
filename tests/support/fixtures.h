// Test fixtures shared by the suites and the fuzz targets: the worked
// two-cell grid and what kind of build the tests run in.
#pragma once

#include <string>
#include <vector>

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

}  // namespace testing_support
