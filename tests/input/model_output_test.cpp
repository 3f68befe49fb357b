/*
 * Checks where a block of the model output file starts, how its three leading records are compared
 * with the run's settings, and how its cell values reach the caller. A block is a count, a year
 * and a month, then one float per cell. The position tests call block_first_record directly and
 * need no file. The reading tests prepare a temporary directory, describe the run with
 * reader_state and go through the local read_block, which returns the console text, any stop or
 * failure, and the indexes and values received. Two parameterised suites cover disagreeing headers
 * and reads that leave the file's records.
 */
#include "input/model_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/expected_text.h"
#include "support/files.h"

namespace {

using testing_support::capture_console;
using testing_support::count_disagreement_lines;
using testing_support::float_records;
using testing_support::month_disagreement_lines;
using testing_support::temp_dir;
using testing_support::unopened_model_output_lines;
using testing_support::write_file;
using testing_support::year_disagreement_lines;

// Inside this namespace the name hides the math library's function nan. A NaN equals nothing,
// itself included, so a stored one has to count as a disagreement.
const float nan = std::numeric_limits<float>::quiet_NaN();

// What the reader is given: the settings, the cell table and the block's
// position.
struct reader_setup {
  run_settings settings;
  cell_table table;
  block_position at;
};

reader_setup reader_state(const temp_dir& dir, std::int32_t cells, std::int32_t layers = 1) {
  reader_setup state;
  state.settings.in_path = dir.path().string() + "\\";
  state.settings.file_name = "out.bin";
  state.table.r_cell_cnt = cells;
  state.settings.layers = layers;
  state.table.first_year = 2000;
  state.at.year = 2000;
  state.at.month = 1;
  state.at.layer = 1;
  return state;
}

// The name as a failure reports it, backslash included; the refusal tests compare it as text.
std::string model_path(const temp_dir& dir) { return dir.path().string() + "\\out.bin"; }

// Reads the block of state's year, month and layer as the export does and
// collects what reaches place.
struct block_read {
  // A disagreeing count shows here as stop_status 1 without a failure, a refused read as a
  // failure.
  testing_support::captured_run run;
  // Cell numbers count from 1. Both vectors grow in the same call, so entry k here belongs to
  // values[k].
  std::vector<std::int32_t> indexes;
  std::vector<float> values;
};

block_read read_block(const reader_setup& state) {
  block_read result;
  run_record record;
  // The vectors live outside the captured call, so values placed before a stop or a failure can
  // still be counted. The leading :: reaches the reader under test instead of this function.
  result.run = capture_console([&] {
    ::read_block(state.settings, state.table, record, state.at, [&](std::int32_t i, float value) {
      result.indexes.push_back(i);
      result.values.push_back(value);
    });
  });
  return result;
}

// With 1000 cells a block takes 1003 records, and records count from 1. February 2001, layer 3,
// has (12 + 1) * 3 + 2 = 41 blocks before it, so it starts at 41 * 1003 + 1 = 41124. Years before
// the first give negative positions by the same sum: December 1999, layer 3, is block -1 and gives
// -1002.
TEST(BlockFirstRecord, CountsBlocksOfCellsPlusThreeRecords) {
  temp_dir dir;
  reader_setup state = reader_state(dir, 1000, 3);
  const struct {
    std::int32_t year, month, layer;
    std::int64_t record;
  } cases[] = {
      {2000, 1, 1, 1},      {2000, 1, 2, 1004}, {2001, 2, 3, 41124},
      {1999, 1, 1, -36107},  // the year before the first: refused by the reads
      {1999, 12, 3, -1002},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(block_first_record(state.table, state.settings.layers, c.year, c.month, c.layer),
              c.record)
        << c.year << "/" << c.month << "/" << c.layer;
  }
}

// Block 10738 is (89 * 12 + 5) * 10 + 8. Its first record is 2,147,632,215, just past the largest
// 32-bit value of 2,147,483,647, so a product formed in 32 bits would fail here.
TEST(BlockFirstRecord, ReachesBeyondTwoToTheThirtyOneRecords) {
  temp_dir dir;
  reader_setup state = reader_state(dir, 200000, 10);
  // Year 89 of the file, June, layer 9: block 10738 of 200,003 records.
  EXPECT_EQ(block_first_record(state.table, state.settings.layers, 2089, 6, 9),
            std::int64_t{10738} * 200003 + 1);
  EXPECT_GT(block_first_record(state.table, state.settings.layers, 2089, 6, 9),
            std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(block_first_record(state.table, state.settings.layers, 2089, 12, 10),
            std::int64_t{10799} * 200003 + 1);
}

// The exact products are near 2^72 in size, more than 64 bits hold. The test therefore asks only
// that the result keeps its sign and stays at least 2^61 from zero, where a wrapped product could
// land on a record that exists.
TEST(BlockFirstRecord, AbsurdYearsStayFarOutsideEveryFile) {
  temp_dir dir;
  reader_setup state = reader_state(dir, std::numeric_limits<std::int32_t>::max(), 99);
  state.table.first_year = std::numeric_limits<std::int32_t>::min();
  EXPECT_GE(block_first_record(state.table, state.settings.layers, 9999, 12, 99),
            std::int64_t{1} << 61);
  state.table.first_year = std::numeric_limits<std::int32_t>::max();
  EXPECT_LE(block_first_record(state.table, state.settings.layers, -999, 1, 1),
            -(std::int64_t{1} << 61));
}

struct header_case {
  const char* name;
  // Floats, because the header's whole numbers are stored as such; a case can thus hold a fraction
  // or a NaN.
  float count, year, month;  // as stored
  std::int32_t cells;        // r_cell_cnt
  // The whole console text, compared exactly; empty when the header agrees.
  std::string out;
  // True only where the count disagrees. A wrong year or month is reported and the values are
  // still read.
  bool stops;
};
// GoogleTest finds this by argument type, so it has to share the namespace of header_case; a
// failure then shows the case's name.
void PrintTo(const header_case& c, std::ostream* out) { *out << c.name; }

class BlockHeader : public ::testing::TestWithParam<header_case> {};

TEST_P(BlockHeader, ComparesExactlyAndReportsDisagreements) {
  const auto& c = GetParam();
  temp_dir dir;
  reader_setup state = reader_state(dir, c.cells);
  std::vector<float> block = {c.count, c.year, c.month};
  // The block gets as many values as the table has cells, even when the stored count differs, so a
  // stop comes from the comparison and not from a file that is too short.
  block.resize(3 + static_cast<std::size_t>(std::max(c.cells, 0)), 1.0f);
  write_file(dir.path() / "out.bin", float_records(block));
  const auto result = read_block(state);
  EXPECT_EQ(result.run.out, c.out);
  EXPECT_FALSE(result.run.failure.has_value());
  if (c.stops) {
    EXPECT_EQ(result.run.stop_status, 1);
    // The count is checked before any value is handed on.
    EXPECT_TRUE(result.values.empty());
  } else {
    EXPECT_FALSE(result.run.stop_status.has_value());
    EXPECT_EQ(result.values.size(), static_cast<std::size_t>(std::max(c.cells, 0)));
  }
}

// The last case stores the float next above 2, which prints as 2.00000024: a comparison that
// rounded or allowed a tolerance would let it pass. CountStopsBeforeYearAndMonth has all three
// records wrong but expects only the count's lines, which fixes the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockHeader,
    ::testing::Values(header_case{"AllAgree", 2, 2000, 1, 2, "", false},
                      header_case{"ZeroCountMatchesZeroCells", 0.0f, 2000, 1, 0, "", false},
                      header_case{"HalfAYearDiffers", 2, 2000.5f, 1, 2,
                                  year_disagreement_lines(2000, "  2000.50000    "), false},
                      header_case{"NanMonthDiffers", 2, 2000, nan, 2,
                                  month_disagreement_lines(1, "             NaN"), false},
                      header_case{"YearLinesComeBeforeMonthLines", 2, 2001, 2, 2,
                                  year_disagreement_lines(2000, "  2001.00000    ") +
                                      month_disagreement_lines(1, "  2.00000000    "),
                                  false},
                      header_case{"CountStopsBeforeYearAndMonth", 3, 1999, 5, 2,
                                  count_disagreement_lines(2, "  3.00000000    "), true},
                      header_case{"NanCountStops", nan, 2000, 1, 2,
                                  count_disagreement_lines(2, "             NaN"), true},
                      header_case{"CountJustAboveAWholeNumberStops", std::nextafter(2.0f, 3.0f),
                                  2000, 1, 2, count_disagreement_lines(2, "  2.00000024    "),
                                  true}),
    [](const auto& info) { return info.param.name; });

// Reads the second layer's block, so both the starting offset and the joins between buffer fills
// are exercised.
TEST(BlockReader, HandsOnEveryValueInOrderAcrossManyBufferFills) {
  temp_dir dir;
  constexpr std::int32_t cells = 600000;  // more records than one read takes
  reader_setup state = reader_state(dir, cells, 2);
  state.at.layer = 2;
  // The first block stays all zeros; reading it by mistake would meet a count of 0 instead of
  // 600000.
  std::vector<float> file(2 * (cells + 3));
  float* block = file.data() + cells + 3;
  block[0] = cells;
  block[1] = 2000;
  block[2] = 1;
  // Halves of whole numbers up to 600000 are exact in a float, so the values can be compared for
  // equality. Each differs from its neighbours, which exposes a lost, repeated or shifted record.
  for (std::int32_t i = 1; i <= cells; ++i) block[2 + i] = static_cast<float>(i) * 0.5f;
  write_file(dir.path() / "out.bin", float_records(file));
  const auto result = read_block(state);
  EXPECT_EQ(result.run.out, "");
  ASSERT_EQ(result.values.size(), static_cast<std::size_t>(cells));
  // ASSERT ends the test at the first mismatch instead of reporting up to 600000 of them.
  for (std::int32_t i = 1; i <= cells; ++i) {
    ASSERT_EQ(result.indexes[i - 1], i);
    ASSERT_EQ(result.values[i - 1], static_cast<float>(i) * 0.5f);
  }
}

TEST(BlockReader, PassesNegativeInfiniteAndNanValuesUnexamined) {
  temp_dir dir;
  reader_setup state = reader_state(dir, 3);
  const float infinity = std::numeric_limits<float>::infinity();
  write_file(dir.path() / "out.bin", float_records({3, 2000, 1, -1.5f, -infinity, nan}));
  const auto result = read_block(state);
  ASSERT_EQ(result.values.size(), 3u);
  EXPECT_EQ(result.values[0], -1.5f);
  EXPECT_EQ(result.values[1], -infinity);
  // EXPECT_EQ would fail even for a correct NaN.
  EXPECT_TRUE(std::isnan(result.values[2]));
}

struct refusal_case {
  const char* name;
  // A string with its own length, since the records contain zero bytes.
  std::string file;    // bytes of the model output file
  std::int32_t year;   // the file's first year is 2000
  // Values are handed on as they are read, so a file that ends early has already delivered those
  // before the gap.
  std::size_t placed;  // values handed on before the refusal
  const char* failure;
  const char* routine;  // innermost active routine
};
void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.name; }

class BlockReaderRefusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(BlockReaderRefusal, EndsTheRunNamingTheFileAndTheReason) {
  const auto& c = GetParam();
  temp_dir dir;
  reader_setup state = reader_state(dir, 3);
  state.at.year = c.year;
  write_file(dir.path() / "out.bin", c.file);
  const auto result = read_block(state);
  EXPECT_EQ(result.values.size(), c.placed);
  // ASSERT, because the lines below dereference the failure; likewise the check for empty calls
  // comes before front().
  ASSERT_TRUE(result.run.failure.has_value());
  EXPECT_EQ(result.run.failure->file, model_path(dir));
  EXPECT_EQ(result.run.failure->failure, c.failure);
  ASSERT_FALSE(result.run.failure->calls.empty());
  EXPECT_EQ(result.run.failure->calls.front(), c.routine);
}

// Six records: the header for 3 cells in January 2000, then the three values.
const std::string one_block = float_records({3, 2000, 1, 10, 20, 30});

// With 3 cells and one layer a block takes 6 records. Year 1999 gives record -12 * 6 + 1 = -71,
// which is not positive; year 2001 gives 73, past the six in the file. In FinalPartialRecord the
// two spare bytes make no whole record, so two values arrive and the third is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockReaderRefusal,
    ::testing::Values(refusal_case{"YearBeforeTheFirst", one_block, 1999, 0,
                                   "the record number is not positive", "read_block_header"},
                      refusal_case{"BlockAtTheEndOfTheFile", one_block, 2001, 0,
                                   "the record number does not exist", "read_block_header"},
                      refusal_case{"FileEndsInsideTheHeader", float_records({3, 2000}), 2000, 0,
                                   "the record number does not exist", "read_block_header"},
                      refusal_case{"FileEndsInsideTheValues", float_records({3, 2000, 1, 10}), 2000,
                                   1, "the record number does not exist", "read_cell_values"},
                      refusal_case{"FinalPartialRecord", float_records({3, 2000, 1, 10, 20}) + "ab",
                                   2000, 2, "the record number does not exist", "read_cell_values"},
                      refusal_case{"EmptyFile", "", 2000, 0, "the record number does not exist",
                                   "read_block_header"}),
    [](const auto& info) { return info.param.name; });

TEST(BlockReader, MissingFileStopsWithTheWholeNameField) {
  temp_dir dir;
  reader_setup state = reader_state(dir, 3);
  const auto result = read_block(state);
  // The name is printed with its trailing blanks: the 7 characters of out.bin and 25 spaces make
  // 32, however long the directory is.
  EXPECT_EQ(result.run.out,
            unopened_model_output_lines(dir.path().string() + "\\out.bin" + std::string(25, ' ')));
  EXPECT_EQ(result.run.stop_status, 1);
  // The attempt to open must not create the file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.bin"));
}

// The name exists here, yet the run has to stop as it does for a missing file.
TEST(BlockReader, DirectoryOfTheNameDoesNotOpen) {
  temp_dir dir;
  std::filesystem::create_directory(dir.path() / "out.bin");
  const auto result = read_block(reader_state(dir, 3));
  EXPECT_EQ(result.run.stop_status, 1);
  EXPECT_NE(result.run.out.find("cannot be opened"), std::string::npos);
}

}  // namespace
