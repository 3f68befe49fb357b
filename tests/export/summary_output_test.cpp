#include "export/summary_output.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float no_data = -9999.0f;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

template <typename Number>
std::string shortest(Number value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The line worked out the plain way, independently of the summary's code:
// counts by kind, then the range and the double-precision mean of the rest.
std::string straight_line(const std::vector<float>& values, const std::string& keys = "") {
  long with_value = 0, nans = 0, infinite = 0, no_datas = 0;
  std::vector<float> numbers;
  for (const float v : values) {
    if (std::isnan(v)) {
      ++nans;
    } else if (std::isinf(v)) {
      ++infinite;
    } else if (v == no_data) {
      ++no_datas;
    } else {
      numbers.push_back(v);
      ++with_value;
    }
  }
  std::string line = "2003,7,2," + keys + std::to_string(values.size()) + "," +
                     std::to_string(with_value) + "," + std::to_string(no_datas) + "," +
                     std::to_string(nans) + "," + std::to_string(infinite) + ",";
  if (numbers.empty()) return line + ",,\r\n";
  float minimum = numbers[0], maximum = numbers[0];
  double sum = 0;
  for (const float v : numbers) {
    minimum = std::min(minimum, v);
    maximum = std::max(maximum, v);
    sum += v;
  }
  return line + shortest(minimum) + "," + shortest(sum / static_cast<double>(numbers.size())) +
         "," + shortest(maximum) + "\r\n";
}

std::string summary_of(const std::vector<float>& values) {
  return summary_line(block_position{2003, 7, 2, "07"}, summarise_block(values));
}

struct block_case {
  const char* name;
  std::vector<float> values;
  const char* line;
};

// Blocks a model really writes: all negative (a flux, a deficit), the
// extremes first or last, no value at all, every kind of value at once.
const block_case block_cases[] = {
    {"OnlyNegative", {-3.5f, -1.25f, -7.0f}, "2003,7,2,3,3,0,0,0,-7,-3.9166666666666665,-1.25\r\n"},
    {"LargestFirst", {5.0f, -2.0f, 3.0f}, "2003,7,2,3,3,0,0,0,-2,2,5\r\n"},
    {"SmallestFirst", {-5.0f, 2.0f, -3.0f}, "2003,7,2,3,3,0,0,0,-5,-2,2\r\n"},
    {"OneValue", {0.1f}, "2003,7,2,1,1,0,0,0,0.1,0.10000000149011612,0.1\r\n"},
    {"OnlyNoData", {no_data, no_data}, "2003,7,2,2,0,2,0,0,,,\r\n"},
    {"NoCells", {}, "2003,7,2,0,0,0,0,0,,,\r\n"},
    {"EveryKind",
     {nan, no_data, -infinity, -0.5f, infinity, 2.5f, no_data},
     "2003,7,2,7,2,2,1,2,-0.5,1,2.5\r\n"},
    {"NoDataNeighbours",
     {-9998.999f, no_data, -9999.001f},
     "2003,7,2,3,2,1,0,0,-9999.001,-9999,-9998.999\r\n"},
};

class SummaryOfABlock : public ::testing::TestWithParam<block_case> {};

TEST_P(SummaryOfABlock, IsItsLineByteForByte) {
  const block_case& c = GetParam();
  EXPECT_EQ(summary_of(c.values), c.line);
  EXPECT_EQ(straight_line(c.values), c.line) << "the table's own line is wrong";
}

INSTANTIATE_TEST_SUITE_P(Blocks, SummaryOfABlock, ::testing::ValuesIn(block_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random blocks of mostly negative values with no-data, NaN and infinities
// among them, against the straight computation.
TEST(SummaryOfABlock, AgreesWithTheStraightComputationOnRandomBlocks) {
  std::mt19937 random(20261218);
  std::uniform_real_distribution<float> value(-1.0e6f, 1.0e3f);
  std::uniform_int_distribution<int> kind(0, 19);
  for (int block = 0; block < 500; ++block) {
    std::vector<float> values(static_cast<std::size_t>(kind(random) * 7));
    for (float& v : values) {
      const int k = kind(random);
      v = k == 0 ? nan : k == 1 ? -infinity : k <= 4 ? no_data : value(random);
    }
    ASSERT_EQ(summary_of(values), straight_line(values)) << "block " << block;
  }
}

// Zones and range types interleaved, negative, zero and repeated: entry i
// is {number, zone, x, y, range type}.
const std::vector<cell_entry> grouped_cells = {
    {11, 3, 0, 0, 2},  {12, -1, 1, 0, 2}, {13, 0, 2, 0, -5}, {14, 3, 0, 1, 0},  {15, -1, 1, 1, 2},
    {16, 7, 2, 1, -5}, {17, 0, 0, 2, 0},  {18, 3, 1, 2, 0},  {19, -1, 2, 2, 0}, {20, 7, 3, 0, 2},
};

struct grouping_case {
  const char* name;
  bool by_zone;
  bool by_range_type;
  const char* heading;
};

const grouping_case grouping_cases[] = {
    {"Zone", true, false,
     "year,month,layer,zone,cells,with_value,no_data,nan,infinite,minimum,mean,maximum\r\n"},
    {"RangeType", false, true,
     "year,month,layer,range_type,cells,with_value,no_data,nan,infinite,minimum,mean,"
     "maximum\r\n"},
    {"ZoneAndRangeType", true, true,
     "year,month,layer,zone,range_type,cells,with_value,no_data,nan,infinite,minimum,mean,"
     "maximum\r\n"},
};

// The block's lines worked out the plain way: the cells' values gathered
// under their keys in an ordered map, each gathering's line as above.
std::string straight_lines(const grouping_case& c, const std::vector<float>& values) {
  std::map<std::pair<int, int>, std::vector<float>> gathered;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const cell_entry& cell = grouped_cells[i];
    gathered[{c.by_zone ? cell.zone : 0, c.by_range_type ? cell.range_type : 0}].push_back(
        values[i]);
  }
  std::string lines;
  for (const auto& [key, group_values] : gathered) {
    std::string keys;
    if (c.by_zone) keys += std::to_string(key.first) + ",";
    if (c.by_range_type) keys += std::to_string(key.second) + ",";
    lines += straight_line(group_values, keys);
  }
  return lines;
}

class SummaryByGroup : public ::testing::TestWithParam<grouping_case> {};

TEST_P(SummaryByGroup, AgreesWithTheStraightComputationOnRandomBlocks) {
  const grouping_case& c = GetParam();
  EXPECT_EQ(summary_heading_by(c.by_zone, c.by_range_type), c.heading);
  const summary_groups groups = group_cells(grouped_cells, c.by_zone, c.by_range_type);
  std::mt19937 random(20261218);
  std::uniform_real_distribution<float> value(-1.0e4f, 1.0e2f);
  std::uniform_int_distribution<int> kind(0, 9);
  for (int block = 0; block < 300; ++block) {
    std::vector<float> values(grouped_cells.size());
    for (float& v : values) {
      const int k = kind(random);
      v = k == 0 ? nan : k == 1 ? infinity : k <= 4 ? no_data : value(random);
    }
    ASSERT_EQ(summary_lines_by(block_position{2003, 7, 2, "07"}, groups, values),
              straight_lines(c, values))
        << "block " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, SummaryByGroup, ::testing::ValuesIn(grouping_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Byte for byte, groups in ascending order of their keys, negative first:
// zone -1 has no value in this block and still has its line.
TEST(SummaryByGroup, ALinePerZoneInAscendingOrder) {
  const summary_groups groups = group_cells(grouped_cells, true, false);
  const std::vector<float> values = {1.5f,    no_data, 0.0f, -2.5f,   no_data,
                                     no_data, 4.0f,    nan,  no_data, 8.0f};
  EXPECT_EQ(summary_lines_by(block_position{2003, 7, 2, "07"}, groups, values),
            "2003,7,2,-1,3,0,3,0,0,,,\r\n"
            "2003,7,2,0,2,2,0,0,0,0,2,4\r\n"
            "2003,7,2,3,3,2,0,1,0,-2.5,-0.5,1.5\r\n"
            "2003,7,2,7,2,1,1,0,0,8,8,8\r\n");
}

}  // namespace
