/*
 * Checks the exact bytes that the textio record functions put into an in-memory target. A record
 * is opened with begin_record, filled item by item and closed with end_record before its bytes are
 * read. Literal lines pin the item functions, and the bulk row function is then held to the same
 * bytes as separate puts. Fixed-width integers are checked apart, without a target.
 */
#include "textio/text_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "support/memory_target.h"

namespace {

using testing_support::memory_target;

using item = std::variant<std::string, std::int32_t, float>;

// A variant holds one alternative, so one of the three branches runs per item and order is kept.
// The default block of 64 is smaller than some records: the progress case has 71 bytes with CR LF.
std::string record_of(const std::vector<item>& items, std::size_t block_size = 64) {
  memory_target target(block_size);
  textio::begin_record(target);
  for (const auto& it : items) {
    if (auto* text = std::get_if<std::string>(&it)) textio::put_text(target, *text);
    if (auto* integer = std::get_if<std::int32_t>(&it)) textio::put_integer(target, *integer);
    if (auto* real = std::get_if<float>(&it)) textio::put_real(target, *real);
  }
  textio::end_record(target);
  return target.bytes();
}

struct record_case {
  // Also the suffix of the test name, so it must be unique among the cases and use just letters,
  // digits and underscores.
  const char* name;
  std::vector<item> items;
  std::string line;  // without CR LF
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// record_case.
void PrintTo(const record_case& c, std::ostream* out) { *out << c.name; }

class RecordLayout : public ::testing::TestWithParam<record_case> {};

TEST_P(RecordLayout, MatchesByteForByte) {
  const auto& c = GetParam();
  EXPECT_EQ(record_of(c.items), c.line + "\r\n");
}

const std::string exporting_line =
    " Exporting layer           1 of month           1 of year        2000";

INSTANTIATE_TEST_SUITE_P(
    Records, RecordLayout,
    ::testing::Values(
        record_case{"ncols", {std::string("ncols         "), 720}, " ncols                  720"},
        record_case{"xllcorner",
                    {std::string("xllcorner     "), -180.0f},
                    " xllcorner       -180.000000    "},
        record_case{
            "cellsize", {std::string("cellsize      "), 0.5f}, " cellsize        0.500000000    "},
        record_case{"cellsize_twelfth",
                    {std::string("cellsize      "), 0.083333336f},
                    " cellsize         8.33333358E-02"},
        record_case{"nodata", {std::string("NODATA_value  -9999")}, " NODATA_value  -9999"},
        record_case{
            "three_nodata",
            {-9999.0f, std::string(" "), -9999.0f, std::string(" "), -9999.0f, std::string(" ")},
            "  -9999.00000        -9999.00000        -9999.00000      "},
        record_case{"mixed_row",
                    {-9999.0f, std::string(" "), 12.25f, std::string(" "), 0.0f, std::string(" ")},
                    "  -9999.00000         12.2500000         0.00000000      "},
        record_case{"progress",
                    {std::string("Exporting layer"), 1, std::string("of month"), 1,
                     std::string("of year"), 2000},
                    exporting_line},
        record_case{"joined_paths",
                    {std::string("Opening the file: "), std::string("D:\\exp\\grid_2000_01_1.asc")},
                    " Opening the file: D:\\exp\\grid_2000_01_1.asc"},
        record_case{"one_blank", {std::string(" ")}, "  "}, record_case{"no_item", {}, ""},
        record_case{"text_after_integer",
                    {2, std::string(" layer(s).")},
                    std::string(11, ' ') + "2  layer(s)."},
        record_case{
            "empty_text_between", {std::string("x"), std::string(""), std::string("y")}, " xy"},
        record_case{"empty_text_first", {std::string(""), 5}, std::string(12, ' ') + "5"},
        record_case{"most_negative_integer",
                    {std::string("a"), std::numeric_limits<std::int32_t>::min()},
                    " a -2147483648"},
        record_case{"integers", {0, -1}, std::string(11, ' ') + "0" + std::string(10, ' ') + "-1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text after text is joined without a blank, so if that state outlived end_record the second line
// would lose its leading blank.
TEST(RecordLayout, NothingCarriesOverBetweenRecords) {
  memory_target target;
  textio::begin_record(target);
  textio::put_text(target, "a");
  textio::end_record(target);
  textio::begin_record(target);
  textio::put_text(target, "b");
  textio::end_record(target);
  EXPECT_EQ(target.bytes(), " a\r\n b\r\n");
}

TEST(RecordLayout, LongRecordsCrossBlocksUnchanged) {
  // A full-width grid row: 4320 values make 82,080 characters before CR LF.
  std::vector<float> values(4320, -9999.0f);
  // Splits the no-data run into 7 and 4312 values. As 431 fields of 19 characters make 8189, a
  // block of 8192 ends inside a field.
  values[7] = 12.25f;
  memory_target target(8192);
  textio::begin_record(target);
  textio::put_reals_with_blanks(target, values.data(), values.size());
  textio::end_record(target);
  const std::string row = target.bytes();
  ASSERT_EQ(row.size(), 82080u + 2u);
  std::string expected;
  for (float v : values) {
    expected += v == -9999.0f ? "  -9999.00000      " : "   12.2500000      ";
  }
  EXPECT_EQ(row, expected + "\r\n");
}

// A grid row put the slow way: every value a real item, then a one-blank text.
std::string row_item_by_item(const std::vector<float>& values) {
  std::vector<item> items;
  for (float v : values) {
    items.emplace_back(v);
    items.emplace_back(std::string(" "));
  }
  return record_of(items);
}

// Compared as text because -0.0f equals 0.0f and NaN equals nothing as floats.
TEST(RecordLayout, RowHelperMatchesItemByItemRecord) {
  const std::vector<float> values = {-9999.0f, 0.25f, -0.0f, 1.0e10f,
                                     std::numeric_limits<float>::quiet_NaN()};
  memory_target fast;
  textio::begin_record(fast);
  textio::put_reals_with_blanks(fast, values.data(), values.size());
  textio::end_record(fast);
  EXPECT_EQ(fast.bytes(), row_item_by_item(values));
}

// Runs of no-data values are copied in pieces of pre-formatted fields; runs
// around the piece length, at the row's ends and between values, in blocks
// that hold a few fields or many, give the same bytes as items put one by one.
TEST(RecordLayout, NoDataRunsOfEveryLengthMatchItemByItemRecord) {
  // 513 is 2 x 256 + 1 and 700 is 2 x 256 + 188, so long runs also end with a remainder.
  for (const std::size_t run : {1u, 2u, 255u, 256u, 257u, 513u, 700u}) {
    // A block of 64 has room for three 19-character fields and 7 characters of a fourth. The
    // expected bytes come from 64-byte blocks in both rounds.
    for (const std::size_t block : {std::size_t{64}, std::size_t{8192}}) {
      std::vector<float> values;
      values.insert(values.end(), run, -9999.0f);
      // Two ordinary values side by side, with no run between them.
      values.insert(values.end(), {33.3f, -0.1f});
      values.insert(values.end(), run, -9999.0f);
      values.push_back(1.0e-5f);
      values.insert(values.end(), run, -9999.0f);
      memory_target fast(block);
      textio::begin_record(fast);
      textio::put_reals_with_blanks(fast, values.data(), values.size());
      textio::end_record(fast);
      EXPECT_EQ(fast.bytes(), row_item_by_item(values)) << "run " << run << ", block " << block;
    }
  }
}

// The path spans many 64-byte blocks, yet gets no blank in front or inside, since it follows a
// text.
TEST(RecordLayout, LongTextItemLargerThanTheBlock) {
  const std::string path(5000, 'p');
  EXPECT_EQ(record_of({std::string("Opening the file: "), path}, 64),
            " Opening the file: " + path + "\r\n");
}

// Numbers are right-aligned, and the minus sign counts towards the width: -999 fills 4, while
// -1000 needs 5 and gives four asterisks instead of cut digits.
TEST(FixedInteger, Table) {
  const struct {
    std::int32_t value;
    int width;
    const char* text;
  } cases[] = {
      {2000, 4, "2000"},  {99, 4, "  99"},
      {-5, 4, "  -5"},    {-999, 4, "-999"},
      {12345, 4, "****"}, {-1000, 4, "****"},
      {7, 1, "7"},        {0, 1, "0"},
      {10, 1, "*"},       {-1, 1, "*"},
      {12, 2, "12"},      {std::numeric_limits<std::int32_t>::min(), 11, "-2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textio::format_fixed_integer(c.value, c.width), c.text)
        << c.value << " in " << c.width;
  }
}

}  // namespace
