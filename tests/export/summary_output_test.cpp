#include "export/summary_output.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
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
std::string straight_line(const std::vector<float>& values) {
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
  std::string line = "2003,7,2," + std::to_string(values.size()) + "," +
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

}  // namespace
