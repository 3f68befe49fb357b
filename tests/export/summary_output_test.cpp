#include "export/summary_output.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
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

// A run counted at once must give the tally that adding its values one by
// one gives, to the last bit of the mean: the whole tally, and what it adds
// to one already holding a sum.
void expect_same_tally(const std::vector<float>& before, const std::vector<float>& run,
                       const char* what) {
  value_tally one_by_one;
  value_tally at_once;
  for (const float v : before) one_by_one.add(v), at_once.add(v);
  for (const float v : run) one_by_one.add(v);
  at_once.add_all(run);
  const block_summary a = one_by_one.result();
  const block_summary b = at_once.result();
  EXPECT_EQ(summary_line(block_position{2003, 7, 2, "07"}, a),
            summary_line(block_position{2003, 7, 2, "07"}, b))
      << what;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.mean), std::bit_cast<std::uint64_t>(b.mean)) << what;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.minimum), std::bit_cast<std::uint32_t>(b.minimum))
      << what;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.maximum), std::bit_cast<std::uint32_t>(b.maximum))
      << what;
}

std::vector<float> repeated(std::initializer_list<float> head, float value, int times) {
  std::vector<float> run(head);
  run.insert(run.end(), static_cast<std::size_t>(times), value);
  return run;
}

// Runs where adding in another order than one by one would round otherwise:
// a large value then many small ones (each lost against it one by one, not
// once summed among themselves), a sum so far that leaves no room, and the
// order of -0 and +0 at the ends of the range.
TEST(ValueTally, ARunAtOnceIsTheTallyOfItsValuesOneByOne) {
  const float big = std::ldexp(1.0f, 30);
  const float tiny = std::ldexp(1.0f, -30);
  expect_same_tally({}, repeated({big}, tiny, 1000), "large then small");
  expect_same_tally({}, repeated({}, 3.0f, 40), "all alike");
  expect_same_tally({big}, repeated({}, tiny, 1000), "small after a large sum");
  expect_same_tally({tiny}, repeated({}, big, 1000), "large after a small sum");
  expect_same_tally({1.0f, 5 * std::ldexp(1.0f, -48)}, repeated({}, 7.0f, 20),
                    "a sum so far with finer bits than the run's");
  expect_same_tally({}, repeated({0.0f}, -0.0f, 20), "+0 met first");
  expect_same_tally({}, repeated({-0.0f}, 0.0f, 20), "-0 met first");
  expect_same_tally({}, repeated({-0.0f, 5.0f}, 0.0f, 20), "-0 first, positive");
  expect_same_tally({}, repeated({-5.0f}, -1.5f, 30), "negative");
  expect_same_tally({}, repeated({1.0e-40f}, 2.0f, 30), "subnormal");
  expect_same_tally({}, repeated({no_data, 7.0f}, 1.0f, 30), "no-data among them");
  expect_same_tally({}, repeated({nan, infinity}, 1.0f, 30), "NaN and infinite among them");
  expect_same_tally({}, repeated({std::numeric_limits<float>::max()}, 1.0f, 30), "largest");
}

// Random runs over every spread of magnitudes, signs and kinds of value.
TEST(ValueTally, RandomRunsAtOnceAreTheirValuesOneByOne) {
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> length(0, 300);
  std::uniform_int_distribution<int> spread(0, 60);
  std::uniform_real_distribution<float> unit(0.5f, 1.0f);
  std::uniform_int_distribution<int> kind(0, 99);
  for (int round = 0; round < 3000; ++round) {
    const int low = -20 - spread(random) / 2;
    std::uniform_int_distribution<int> exponent(low, low + spread(random));
    const bool signed_run = kind(random) < 30;
    const int special = kind(random) < 20 ? 5 : 0;  // percent of unusual values
    const auto value = [&] {
      const int k = kind(random);
      if (k < special)
        return k % 5 == 0 ? nan : k % 5 == 1 ? -infinity : k % 5 == 2 ? -0.0f : no_data;
      if (k < special + 3) return 0.0f;
      const float v = std::ldexp(unit(random), exponent(random));
      return signed_run && k % 2 == 0 ? -v : v;
    };
    std::vector<float> before(static_cast<std::size_t>(length(random) / 10));
    for (float& v : before) v = value();
    std::vector<float> run(static_cast<std::size_t>(length(random)));
    for (float& v : run) v = value();
    expect_same_tally(before, run, ("round " + std::to_string(round)).c_str());
    if (HasFailure()) return;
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
std::string straight_lines(const grouping_case& c, const std::vector<float>& values,
                           const std::vector<cell_entry>& cells = grouped_cells) {
  std::map<std::pair<int, int>, std::vector<float>> gathered;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const cell_entry& cell = cells[i];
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

// Tables longer than a piece, of the three layouts the groups take: runs
// of forty cells of one key, counted where they lie; keys scattered over a
// few groups, sorted by group a piece at a time; and scattered over more
// groups than a byte tells apart, gathered group by group. Blocks of the
// table's length and shorter (no value for the entries past the block), of
// plain values and of every kind.
struct table_shape {
  const char* name;
  bool scattered;
  int zones;
};

std::vector<cell_entry> shaped_table(const table_shape& shape) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> zone(-2, shape.zones - 3);
  std::uniform_int_distribution<int> range_type(0, 1);
  std::vector<cell_entry> cells(40000);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i].number = static_cast<std::int32_t>(i + 1);
    cells[i].zone = shape.scattered ? zone(random) : static_cast<std::int32_t>(i / 40 % 5) - 2;
    cells[i].range_type =
        shape.scattered ? range_type(random) : static_cast<std::int32_t>(i / 200 % 2);
  }
  return cells;
}

class SummaryByGroupOfALargeTable : public ::testing::TestWithParam<table_shape> {};

TEST_P(SummaryByGroupOfALargeTable, AgreesWithTheStraightComputation) {
  const table_shape& shape = GetParam();
  const std::vector<cell_entry> cells = shaped_table(shape);
  std::mt19937 random(20261218);
  std::uniform_real_distribution<float> plain(1.0f, 500.0f);
  std::uniform_int_distribution<int> kind(0, 99);
  for (const grouping_case& c : {grouping_cases[0], grouping_cases[2]}) {
    const summary_groups groups = group_cells(cells, c.by_zone, c.by_range_type);
    // The shape chose the way the groups are counted.
    EXPECT_EQ(groups.runs.empty(), shape.scattered) << c.name;
    EXPECT_EQ(groups.places.empty(), !shape.scattered || shape.zones > 100) << c.name;
    for (const bool every_kind : {false, true}) {
      for (const std::size_t length : {cells.size(), cells.size() - 1000}) {
        std::vector<float> values(length);
        for (float& v : values) {
          const int k = kind(random);
          v = !every_kind || k >= 10 ? plain(random) : k < 3 ? nan : k < 5 ? -0.0f : no_data;
        }
        EXPECT_EQ(summary_lines_by(block_position{2003, 7, 2, "07"}, groups, values),
                  straight_lines(c, values, cells))
            << c.name << (every_kind ? ", every kind" : ", plain") << ", " << length << " values";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SummaryByGroupOfALargeTable,
                         ::testing::Values(table_shape{"InRuns", false, 5},
                                           table_shape{"ScatteredOverFew", true, 5},
                                           table_shape{"ScatteredOverMany", true, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
