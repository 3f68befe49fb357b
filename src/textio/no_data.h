// The no-data value: what a grid position without a cell holds, and the
// three ways it is written down (its bits, its real item, and the text the
// grid header names it by). The one place -9999 is spelled.
#pragma once

#include <bit>
#include <cstdint>

namespace textio {

inline constexpr float no_data = -9999.0f;
inline constexpr std::uint32_t no_data_bits = std::bit_cast<std::uint32_t>(no_data);
// The real item of no_data, 16 characters.
inline constexpr char no_data_item[] = " -9999.00000    ";
// The header's NODATA_value states the value as this text, not as a real item.
inline constexpr char no_data_header_text[] = "-9999";

}  // namespace textio
