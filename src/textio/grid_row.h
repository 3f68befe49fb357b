// The grid row: one data line of a grid file as the text records lay it
// out, one field per value (the lead-in or separating blank, the real item,
// and the two blanks of the separator and the one-blank text item after it).
// Runs of the no-data value are copied whole from pre-formatted fields.
#pragma once

#include <cstddef>

#include "textio/real_item.h"

namespace textio {

inline constexpr int row_field_width = 1 + real_item_width + 2;

// Writes the row fields of count values at out and returns the end.
char* write_row_fields(char* out, const float* values, std::size_t count);

// Writes count no-data row fields at out and returns the end.
char* write_no_data_fields(char* out, std::size_t count);

}  // namespace textio
