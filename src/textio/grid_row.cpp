/*
 * Formats floats as row fields in the caller's buffer by two paths: runs of the no-data bit
 * pattern are copied from a table built at compile time, and the other values go one by one
 * through the kernel. Both paths write row_field_width characters per value, so the buffer must
 * hold count times that; no terminating null is added.
 */
#include "textio/grid_row.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "textio/no_data.h"
#include "textio/real_item_kernel.h"

namespace textio {

namespace {

// 256 no-data row fields in a row, made once: runs of no-data positions (most
// of a sparse window) are copied from here in pieces of up to 256 fields.
constexpr std::size_t no_data_run_fields = 256;
constexpr auto no_data_run = [] {
  std::array<char, no_data_run_fields * row_field_width> run{};
  for (std::size_t field = 0; field < no_data_run_fields; ++field) {
    char* out = run.data() + field * row_field_width;
    out[0] = ' ';
    for (int k = 0; k < real_item_width; ++k) out[1 + k] = no_data_item[k];
    out[1 + real_item_width] = ' ';
    out[2 + real_item_width] = ' ';
  }
  return run;
}();

}  // namespace

char* write_no_data_fields(char* out, std::size_t count) {
  while (count > 0) {
    // A run of 600 fields is copied as 256, 256 and 88.
    const std::size_t piece = std::min(count, no_data_run_fields);
    std::memcpy(out, no_data_run.data(), piece * row_field_width);
    out += piece * row_field_width;
    count -= piece;
  }
  return out;
}

char* write_row_fields(char* out, const float* values, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(values[i]);
    if (bits == no_data_bits) {
      std::size_t end = i + 1;
      while (end < count && std::bit_cast<std::uint32_t>(values[end]) == no_data_bits) ++end;
      out = write_no_data_fields(out, end - i);
      i = end;
      continue;
    }
    // Stops at the next no-data value without consuming it, so that the outer loop starts a run
    // there.
    for (; i < count && (bits = std::bit_cast<std::uint32_t>(values[i])) != no_data_bits; ++i) {
      out[0] = ' ';
      out = real_item_kernel::write_item(out + 1, bits);
      out[0] = ' ';
      out[1] = ' ';
      out += 2;
    }
  }
  return out;
}

}  // namespace textio
