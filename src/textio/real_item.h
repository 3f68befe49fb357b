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

// One value of a grid row as the text records lay it out: the blank before
// the item, the item, and the two blanks of the separator and the one-blank
// text item that follows it.
inline constexpr int row_field_width = 1 + real_item_width + 2;

// Writes the row fields of count values at out and returns the end. Runs of
// the no-data value -9999 are copied whole from pre-formatted fields.
char* write_row_fields(char* out, const float* values, std::size_t count);

}  // namespace textio
