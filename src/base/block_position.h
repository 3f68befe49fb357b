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
