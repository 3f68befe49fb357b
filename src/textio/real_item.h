// The real item of a text record: a single-precision value laid out in
// exactly 16 characters, nine significant digits of its exact value,
// correctly rounded (ties to even), in the fixed or the exponent form.
// Pure functions over the caller's buffer: no allocation, no locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textio {

inline constexpr int real_item_width = 16;

// Writes the 16 characters of value at out and returns out + 16.
char* write_real_item(char* out, float value);

}  // namespace textio
