// Where a run stands: the year, month and layer of the block being read and
// written. The model output file's reader finds the block by it and every
// output is handed it with the block's values.
#pragma once

#include <cstdint>
#include <string>

struct block_position {
  std::int32_t year = 0;
  std::int32_t month = 0;  // 1 to 12
  std::int32_t layer = 0;  // 1 to layers
  std::string month_string = "  ";
};

// Every block position of the years first_year to last_year, in the run's
// order (year, month, layer), until each says stop; false when it did.
template <typename Each>
bool each_block_position(std::int32_t first_year, std::int32_t last_year, std::int32_t layers,
                         Each&& each) {
  block_position at;
  for (at.year = first_year; at.year <= last_year; ++at.year) {
    for (at.month = 1; at.month <= 12; ++at.month) {
      at.month_string = {static_cast<char>('0' + at.month / 10),
                         static_cast<char>('0' + at.month % 10)};
      for (at.layer = 1; at.layer <= layers; ++at.layer) {
        if (!each(static_cast<const block_position&>(at))) return false;
      }
    }
  }
  return true;
}
