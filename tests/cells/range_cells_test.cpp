// The cell table loader on small cell table files: the fields it fills, the
// shifts, and how each unusable file ends the run.
#include "cells/range_cells.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cells/free_form_reader.h"
#include "cells/grid_geometry.h"
#include "support/console_capture.h"
#include "support/expected_text.h"
#include "support/files.h"

namespace {

using testing_support::capture_console;
using testing_support::real_text;
using testing_support::temp_dir;
using testing_support::write_file;

// The truncated bounds the window comes from, worked out from the table's
// real bounds.
grid_geometry geometry_of(const cell_table& s) {
  // Takes the geometry without looking at whether it was usable, so the result means something
  // only for a table that passed the loader's own geometry check.
  return work_out_grid_geometry(s.rlower_x, s.rlower_y, s.rupper_x, s.rupper_y, s.cell_size)
      .geometry;
}

// Everything the loader fills, on one line, with the truncated bounds.
std::string table_summary(const cell_table& s) {
  const grid_geometry g = geometry_of(s);
  // Sections are set apart by bars: count and dimensions, real bounds and cell size, years,
  // truncated bounds, then one section per cell. Whole numbers and reals are written by different
  // helpers, so -179.75 and its truncated -179 can be told apart in one summary.
  std::string text = std::to_string(s.r_cell_cnt) + " " + std::to_string(s.x_dim) + " " +
                     std::to_string(s.y_dim) + " | " + real_text(s.rlower_x) + " " +
                     real_text(s.rlower_y) + " " + real_text(s.rupper_x) + " " +
                     real_text(s.rupper_y) + " " + real_text(s.cell_size) + " | " +
                     std::to_string(s.first_year) + " " + std::to_string(s.last_year) + " | " +
                     std::to_string(g.lower_x) + " " + std::to_string(g.lower_y) + " " +
                     std::to_string(g.upper_x) + " " + std::to_string(g.upper_y);
  // Positions are printed as stored, after the shift. The loop runs over the cells held and not
  // over r_cell_cnt, so a wrong number of stored cells shows up as a different summary.
  for (const auto& c : s.r_cells) {
    text += " | " + std::to_string(c.number) + " " + std::to_string(c.zone) + " " +
            std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.range_type);
  }
  return text;
}

// What one run of the loader left behind. The table is kept whatever the outcome, so a test can
// look at what was filled before a stop or a failure; failure_file stays empty unless a read
// failed.
struct load_result {
  std::string outcome;  // "loaded", "stop <status>" or the failure text
  std::string console;
  std::string failure_file;
  run_settings settings;
  cell_table table;
};

// The model directory as the command line leaves it: a backslash at the end.
std::string model_directory(const temp_dir& dir) { return dir.path().string() + "\\"; }

// Runs the loader on whatever the directory holds. The loader writes straight into the result's
// table by reference, so cells stored before a failed read are still there when capture_console
// returns.
load_result load_from(const temp_dir& dir) {
  load_result result;
  result.settings.in_path = model_directory(dir);
  const auto run = capture_console([&] { load_range_cells(result.settings, result.table); });
  // At most one branch names the outcome, and "loaded" is reached only when the run neither
  // stopped, failed nor ended early. An unexpected end is turned into text with its status and
  // error stream, so a failing comparison shows what happened.
  if (run.stop_status) {
    result.outcome = "stop " + std::to_string(*run.stop_status);
  } else if (run.failure) {
    result.outcome = run.failure->failure;
    result.failure_file = run.failure->file;
  } else if (run.end) {
    result.outcome =
        "ended with status " + std::to_string(run.end->status) + ": " + run.end->error_stream;
  } else {
    result.outcome = "loaded";
  }
  result.console = run.out;
  return result;
}

// The directory lives only as long as this call. A test that compares the file's path has to make
// its own temp_dir and call load_from.
load_result load_table(const std::string& bytes) {
  temp_dir dir;
  write_file(dir.path() / "Rng_Data.vkd", bytes);
  return load_from(dir);
}

// Ten values in reading order: cell count, two dimensions, lower X and Y, upper X and Y, cell
// size, first and last year. The count must stay a single digit, because other cases swap it with
// substr(1).
const std::string worked_header = "2 720 360 -180.0 -90.0 180.0 90.0 0.5 2000 2001";
const std::string worked_cells = "17 3 1 1 4\n18 3 720 360 4\n";
// The spans of 360 and 180 at cell size 0.5 are 720 and 360 cells, and half of each is taken off
// the positions. So 1 1 becomes -359 -179, and 720 360 becomes 360 180.
const std::string worked_summary =
    "2 720 360 | -180 -90 180 90 0.5 | 2000 2001 | -180 -90 180 90 | 17 3 -359 -179 4 | "
    "18 3 360 180 4";

struct table_case {
  const char* name;
  std::string file;
  std::string summary;
};
// GoogleTest finds this overload through the type's namespace and uses it to show the parameter,
// so a failure names the case instead of printing the whole file text.
void PrintTo(const table_case& c, std::ostream* out) { *out << c.name; }

class CellTableLoads : public ::testing::TestWithParam<table_case> {};

// The outcome is asserted first: after a failed load the summary would only describe a half-filled
// table and hide the real cause.
TEST_P(CellTableLoads, FillsTheRunState) {
  const auto& c = GetParam();
  const load_result result = load_table(c.file);
  ASSERT_EQ(result.outcome, "loaded");
  EXPECT_EQ(table_summary(result.table), c.summary);
  EXPECT_EQ(result.console, "");
}

// Each read starts on a new line, takes further lines until its values are complete, then drops
// the rest of its last line. That is why 17 is lost when it follows the header, and why "17 3 1 1"
// takes its 4 from the next line. A null value leaves zero, and a slash ends the read with the
// remaining fields at zero. The shift still applies to those: "5 6/ 7 8 9" gives position 0 0,
// stored as -360 -180.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CellTableLoads,
    ::testing::Values(
        table_case{"worked_example", worked_header + "\n" + worked_cells, worked_summary},
        table_case{"cr_lf", worked_header + "\r\n17 3 1 1 4\r\n18 3 720 360 4\r\n", worked_summary},
        table_case{"last_line_without_end", worked_header + "\n17 3 1 1 4\n18 3 720 360 4",
                   worked_summary},
        table_case{"header_over_three_lines",
                   "2 720 360\n-180.0 -90.0 180.0 90.0\n0.5 2000 2001\n" + worked_cells,
                   worked_summary},
        table_case{"extra_values_ignored",
                   worked_header + " 5 6\n17 3 1 1 4 9 9\n18 3 720 360 4 x\n", worked_summary},
        table_case{"cell_on_header_line_lost",
                   "1 720 360 -180 -90 180 90 0.5 2000 2001 17 3 1 1 4\n18 3 720 360 4\n",
                   "1 720 360 | -180 -90 180 90 0.5 | 2000 2001 | -180 -90 180 90 | "
                   "18 3 360 180 4"},
        table_case{"four_value_cell_line", worked_header + "\n17 3 1 1\n4 8 8\n18 3 720 360 4\n",
                   worked_summary},
        table_case{"blank_lines",
                   "\n \n" + worked_header + "\n\n17 3 1 1 4\n \n\n18 3 720 360 4\n\n\n",
                   worked_summary},
        table_case{"count_zero_ignores_the_rest",
                   "0 720 360 -180 -90 180 90 0.5 2000 2001\nnot numbers\n",
                   "0 720 360 | -180 -90 180 90 0.5 | 2000 2001 | -180 -90 180 90"},
        table_case{"negative_count", "-5 720 360 -180 -90 180 90 0.5 2000 2001\n17 x\n",
                   "-5 720 360 | -180 -90 180 90 0.5 | 2000 2001 | -180 -90 180 90"},
        table_case{"repeated_zeros_in_header", "3*0 -180 -90 180 90 0.5 2000 2001\n",
                   "0 0 0 | -180 -90 180 90 0.5 | 2000 2001 | -180 -90 180 90"},
        table_case{"nulls_repeats_and_slash_in_cells",
                   "3 720 360 -180 -90 180 90 0.5 2000 2001\n5,,7,8,9\n2* 3 4 5\n5 6/ 7 8 9\n",
                   "3 720 360 | -180 -90 180 90 0.5 | 2000 2001 | -180 -90 180 90 | "
                   "5 0 -353 -172 9 | 0 0 -357 -176 5 | 5 6 -360 -180 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shifts come from the real span and lose their fraction: 359.5 at 0.5 is 719 cells, half is
// 359.5, so the shift is -359 and position 1 becomes -358. Reversed bounds or a negative cell size
// still shift downward. A sum outside 32 bits is held at the limit: -2147483648 less 360 stays
// -2147483648, while 2147483647 less 180 is simply 2147483467.
INSTANTIATE_TEST_SUITE_P(
    Shifts, CellTableLoads,
    ::testing::Values(
        // The single 0.1 lies above 0.1: the quotient is 899.99998..., not 900.
        table_case{"single_cell_size_above_a_tenth",
                   "1 1800 1800 -90 -90 90 90 0.1 2000 2000\n1 1 1 1 1\n",
                   "1 1800 1800 | -90 -90 90 90 0.1 | 2000 2000 | -90 -90 90 90 | 1 1 -898 -898 1"},
        table_case{"fractional_bounds_truncate_toward_zero",
                   "1 719 359 -179.75 -89.75 179.75 89.75 0.5 2000 2000\n1 1 1 1 1\n",
                   "1 719 359 | -179.75 -89.75 179.75 89.75 0.5 | 2000 2000 | -179 -89 179 89 | "
                   "1 1 -358 -178 1"},
        table_case{"upper_below_lower", "1 0 0 179.75 0 -179.75 0 0.5 2000 2000\n1 1 1 1 1\n",
                   "1 0 0 | 179.75 0 -179.75 0 0.5 | 2000 2000 | 179 0 -179 0 | 1 1 -358 1 1"},
        table_case{"negative_cell_size", "1 720 360 -180 -90 180 90 -0.5 2000 2001\n17 3 1 1 4\n",
                   "1 720 360 | -180 -90 180 90 -0.5 | 2000 2001 | -180 -90 180 90 | "
                   "17 3 -359 -179 4"},
        table_case{"shifted_position_held_in_32_bits",
                   "1 720 360 -180 -90 180 90 0.5 2000 2001\n1 1 -2147483648 2147483647 1\n",
                   "1 720 360 | -180 -90 180 90 0.5 | 2000 2001 | -180 -90 180 90 | "
                   "1 1 -2147483648 2147483467 1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct failure_case {
  const char* name;
  std::string file;
  std::string failure;
};
void PrintTo(const failure_case& c, std::ostream* out) { *out << c.name; }

class CellTableFailures : public ::testing::TestWithParam<failure_case> {};

// The directory is made here because the failure must name the full path, with the same backslash
// before the file name that model_directory puts there.
TEST_P(CellTableFailures, EndTheRunWithThisFailure) {
  const auto& c = GetParam();
  temp_dir dir;
  write_file(dir.path() / "Rng_Data.vkd", c.file);
  const load_result result = load_from(dir);
  EXPECT_EQ(result.outcome, c.failure);
  EXPECT_EQ(result.failure_file, dir.path().string() + "\\Rng_Data.vkd");
}

// substr(1) drops the header's leading 2 so that another count can take its place. A lone carriage
// return does not end a line, so that whole file counts as the header's line and the first cell
// meets the end of file. The byte order mark becomes part of the first integer. Integer fields
// refuse 12.0 and 1e2 although both are whole. 4*7 fills the three integers and then reaches the
// lower X bound, a real, which a repeated integer may not fill.
INSTANTIATE_TEST_SUITE_P(
    ReadFailures, CellTableFailures,
    ::testing::Values(
        failure_case{"empty_file", "", "end of file"},
        failure_case{"fewer_cells_than_count", "3" + worked_header.substr(1) + "\n" + worked_cells,
                     "end of file"},
        failure_case{"cr_only_line_ends", "1" + worked_header.substr(1) + "\r17 3 1 1 4\r",
                     "end of file"},
        failure_case{"byte_order_mark", "\xEF\xBB\xBF" + worked_header + "\n" + worked_cells,
                     "bad integer in field 1 of the read"},
        failure_case{"real_written_in_integer_field", worked_header + "\n17 3 12.0 1 4\n",
                     "bad integer in field 3 of the read"},
        failure_case{"exponent_in_integer_field", worked_header + "\n17 3 1e2 1 4\n",
                     "bad integer in field 3 of the read"},
        failure_case{"integer_repeated_into_bound", "4*7 0.5 2000 2001\n",
                     "repeated value of the other kind in field 4 of the read"}),
    [](const auto& info) { return std::string(info.param.name); });

// The header promises three cells and two follow, so the third read fails. The second cell must
// already be shifted by then: 720 less 360 and 360 less 180. The size is asserted before indexing.
TEST(CellTable, CellsBeforeTheEndOfFileAreKept) {
  const load_result result = load_table("3" + worked_header.substr(1) + "\n" + worked_cells);
  ASSERT_EQ(result.outcome, "end of file");
  ASSERT_GE(result.table.r_cells.size(), 2u);
  EXPECT_EQ(result.table.r_cells[1].x, 360);
  EXPECT_EQ(result.table.r_cells[1].y, 180);
}

// The count comes from the file and may be far larger than the cells that follow. Storage has to
// grow with the cells read: reserving two billion entries up front would exhaust memory before the
// missing cells were noticed.
TEST(CellTable, HugeCountReservesNoMemoryForAbsentCells) {
  const load_result result =
      load_table("2000000000 720 360 -180 -90 180 90 0.5 2000 2001\n17 3 1 1 4\n");
  EXPECT_EQ(result.outcome, "end of file");
  EXPECT_EQ(result.table.r_cells.size(), 1u);
  EXPECT_LE(result.table.r_cells.capacity(), 4096u);
}

// Two ways for the open to fail: no such file, and a directory bearing the file's name. Both must
// give the same message and status, and a count of 0 shows that no header value reached the table.
TEST(CellTable, OpenFailureStopsWithMessage) {
  temp_dir missing;
  temp_dir directory;
  std::filesystem::create_directory(directory.path() / "Rng_Data.vkd");
  for (const temp_dir* dir : {&missing, &directory}) {
    const load_result result = load_from(*dir);
    EXPECT_EQ(result.outcome, "stop 1");
    EXPECT_EQ(result.console, " The Rng_Data.vkd file cannot be opened.\r\n");
    EXPECT_EQ(result.table.r_cell_cnt, 0);
  }
}

// The loader prints nothing on success; the table holds the values as read,
// the real bounds not truncated.
TEST(CellTable, LoadsSilently) {
  const load_result result = load_table(worked_header + "\n" + worked_cells);
  ASSERT_EQ(result.outcome, "loaded");
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(table_summary(result.table), worked_summary);
}

// Random tables of lines in every form a cell's line may take, mostly
// plain, over several of the reader's blocks: the loader, which reads plain
// lines a batch at a time, gives the same cells as reading each line on its
// own with read_values.
std::string random_cell_line(std::mt19937& generator) {
  // Drawn numbers depend on the order of the calls to the generator, so adding or moving a draw
  // changes every later line for a given seed. The standard leaves the distribution's algorithm
  // open, so the texts may also differ between standard libraries.
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> small(1, 720);
  // About 92 in 100 values are plain numbers from 1 to 720. The others carry a sign, lie within
  // 720 of the largest 32-bit integer, or have ten leading zeros: eleven digits, more than any
  // 32-bit value needs, yet worth 0 to 9.
  auto value = [&]() {
    const int kind = pick(generator);
    if (kind < 3) return std::string("-") + std::to_string(small(generator));
    if (kind < 5) return std::string("+") + std::to_string(small(generator));
    if (kind < 7) return std::to_string(2147483647 - small(generator));
    if (kind < 8) return std::string("0000000000") + std::to_string(small(generator) % 10);
    return std::to_string(small(generator));
  };
  std::string v[5];
  for (auto& text : v) text = value();
  const std::string end = pick(generator) < 50 ? "\r\n" : "\n";
  const int form = pick(generator);
  // Seventy in a hundred lines are plain. The rest vary blanks and commas, add surplus values,
  // split a cell over lines with an empty one between, or put an empty line first. With "3*" the
  // first value fills number, zone and x; with a slash after the third value, y and the range type
  // are left out.
  if (form < 70) return v[0] + " " + v[1] + " " + v[2] + " " + v[3] + " " + v[4] + end;
  if (form < 73) return " \t" + v[0] + "  " + v[1] + "\t" + v[2] + " " + v[3] + " " + v[4] + end;
  if (form < 74) return v[0] + " " + v[1] + " " + v[2] + " " + v[3] + " " + v[4] + " 9 junk" + end;
  if (form < 76) return v[0] + " " + v[1] + " " + v[2] + " " + v[3] + " " + v[4] + " 7 8" + end;
  if (form < 79) return v[0] + " " + v[1] + end + end + v[2] + " " + v[3] + " " + v[4] + end;
  if (form < 82) return v[0] + "," + v[1] + ", " + v[2] + " ," + v[3] + "," + v[4] + end;
  if (form < 85) return v[0] + " " + v[1] + " " + v[2] + "/" + end;
  if (form < 88) return "3*" + v[0] + " " + v[3] + " " + v[4] + end;
  if (form < 91) return v[0] + " " + v[1] + " " + v[2] + " " + v[3] + " " + v[4] + "," + end;
  if (form < 94) return v[0] + " " + v[1] + " " + v[2] + " " + v[3] + " " + v[4] + "/x" + end;
  if (form < 97) return end + v[0] + " " + v[1] + " " + v[2] + " " + v[3] + " " + v[4] + end;
  return v[0] + " " + v[1] + " " + v[2] + " " + v[3] + " " + v[4];  // no line end
}

// The reference for the batched loader: one read_values call per cell, with the shifts handed in
// by the caller, so that a difference points to the reading of lines and not to the geometry.
std::vector<cell_entry> cells_line_by_line(const std::string& path, const grid_geometry& g) {
  free_form_reader reader;
  EXPECT_TRUE(reader.open(path));
  cell_table header;
  // This read must come first and take all ten values, since it moves the reader past the header
  // line and supplies the count for the loop.
  reader.read_values({header.r_cell_cnt, header.x_dim, header.y_dim, header.rlower_x,
                      header.rlower_y, header.rupper_x, header.rupper_y, header.cell_size,
                      header.first_year, header.last_year});
  std::vector<cell_entry> cells;
  for (int i = 0; i < header.r_cell_cnt; ++i) {
    // A new entry for each read, so that a line cut short by a slash cannot carry over values from
    // the cell before.
    cell_entry c;
    reader.read_values({c.number, c.zone, c.x, c.y, c.range_type});
    // Widened to 64 bits before adding, because the sum may leave the 32-bit range, where signed
    // overflow is undefined. The clamp then matches the loader's rule of holding such positions at
    // the limit.
    c.x = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{c.x} + g.x_shift, INT32_MIN, INT32_MAX));
    c.y = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{c.y} + g.y_shift, INT32_MIN, INT32_MAX));
    cells.push_back(c);
  }
  return cells;
}

TEST(CellTable, BatchedPlainLinesReadAsLineByLine) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 generator(seed);
    constexpr int cell_count = 40'000;
    std::string text =
        std::to_string(cell_count) + " 720 360 -180.0 -90.0 180.0 90.0 0.5 2000 2001\r\n";
    for (int i = 0; i < cell_count; ++i) {
      // Without the added line end, two cells would share a line; the second would be dropped as
      // surplus and the file would run out before the count was reached.
      std::string line = random_cell_line(generator);
      // Only the last line may go without its line end.
      if (line.back() != '\n' && i + 1 < cell_count) line += "\n";
      text += line;
    }
    // Guards the test itself: with less than two blocks of text, few or no lines would cross from
    // one block into the next.
    ASSERT_GT(text.size(), 2 * free_form_reader::block_size);
    temp_dir dir;
    write_file(dir.path() / "Rng_Data.vkd", text);
    const load_result result = load_from(dir);
    ASSERT_EQ(result.outcome, "loaded") << "seed " << seed;
    const std::vector<cell_entry> expected =
        cells_line_by_line((dir.path() / "Rng_Data.vkd").string(), geometry_of(result.table));
    // Sizes must agree before the loop, which indexes both vectors by the length of the expected
    // one.
    ASSERT_EQ(result.table.r_cells.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const cell_entry& got = result.table.r_cells[i];
      const cell_entry& want = expected[i];
      ASSERT_TRUE(got.number == want.number && got.zone == want.zone && got.x == want.x &&
                  got.y == want.y && got.range_type == want.range_type)
          << "seed " << seed << ", cell " << i + 1;
    }
  }
}

TEST(CellTable, KeepsRealBoundsNotTruncatedOnes) {
  // A count of 0 needs no cell lines. The bounds are multiples of a quarter, which a single holds
  // exactly, so comparing with == is sound.
  const load_result result = load_table("0 719 359 -179.75 -89.75 179.75 89.75 0.5 2000 2000\n");
  ASSERT_EQ(result.outcome, "loaded");
  EXPECT_EQ(result.table.rlower_x, -179.75f);
  EXPECT_EQ(result.table.rupper_y, 89.75f);
}

// Shares its name with a different struct in grid_geometry_test.cpp; the unnamed namespaces keep
// the two apart. The message is given without the leading blank and line end that the console
// adds.
struct geometry_case {
  const char* name;
  std::string header;
  std::string message;
};
void PrintTo(const geometry_case& c, std::ostream* out) { *out << c.name; }

// How the loader stops on a geometry it cannot use: the refusal as the one
// console line, before any cell is read. Which geometries are refused, and
// the words of each refusal, are grid_geometry_test.cpp's table; the rows
// here are the texts that read as such values (a zero written -0.0 or too
// small for a single, Inf, NaN, a bound too large for a single).
class GeometryRefusals : public ::testing::TestWithParam<geometry_case> {};

// A good cell line follows the header, so an empty cell list shows that the refusal came before
// any cell was read, and not that there was nothing to read.
TEST_P(GeometryRefusals, StopWithOneMessageBeforeAnyCell) {
  const auto& c = GetParam();
  const load_result result = load_table(c.header + "\n17 3 1 1 4\n");
  EXPECT_EQ(result.outcome, "stop 1");
  EXPECT_EQ(result.console, " " + c.message + "\r\n");
  EXPECT_TRUE(result.table.r_cells.empty());
}

// 1e-50 is below the smallest single and reads as zero, while -1e39 is beyond the largest and
// reads as -Infinity. 3e9 is a finite single but exceeds 2147483647, so it is refused for its
// range instead.
INSTANTIATE_TEST_SUITE_P(
    CellTable, GeometryRefusals,
    ::testing::Values(
        geometry_case{"zero_cell_size", "1 720 360 -180 -90 180 90 0 2000 2001",
                      "The cell size in the Rng_Data.vkd file is zero."},
        geometry_case{"negative_zero_cell_size", "1 720 360 -180 -90 180 90 -0.0 2000 2001",
                      "The cell size in the Rng_Data.vkd file is zero."},
        geometry_case{"tiny_cell_size_underflows_to_zero",
                      "1 720 360 -180 -90 180 90 1e-50 2000 2001",
                      "The cell size in the Rng_Data.vkd file is zero."},
        geometry_case{"infinite_cell_size", "1 720 360 -180 -90 180 90 Inf 2000 2001",
                      "The cell size in the Rng_Data.vkd file is not a finite number (Infinity)."},
        geometry_case{"nan_bound", "1 720 360 -180 -90 NaN 90 0.5 2000 2001",
                      "The upper X bound in the Rng_Data.vkd file is not a finite number (NaN)."},
        geometry_case{"bound_too_large_for_a_single", "1 720 360 -180 -1e39 180 90 0.5 2000 2001",
                      "The lower Y bound in the Rng_Data.vkd file is not a finite number "
                      "(-Infinity)."},
        geometry_case{"bound_beyond_32_bits", "1 720 360 -180 -90 3e9 90 0.5 2000 2001",
                      "The upper X bound in the Rng_Data.vkd file, 3e+09, has no 32-bit integer "
                      "value."}),
    [](const auto& info) { return std::string(info.param.name); });

// The span of 2^31 at cell size -0.5 is 2^32 cells, and half of that is a shift of -2^31, so
// position 1 becomes -2147483647. The window is checked directly because table_summary does not
// print it; its negative cell size leaves it with no columns.
TEST(CellTable, ExtremeGeometryThatFitsLoads) {
  // A bound at the end of the 32-bit range; shift and half-width quotients
  // of exactly -2^31.
  const load_result result = load_table("1 0 0 -2147483648 0 0 0 -0.5 2000 2000\n1 1 1 1 1\n");
  ASSERT_EQ(result.outcome, "loaded");
  EXPECT_EQ(geometry_of(result.table).lower_x, -2147483648);
  EXPECT_EQ(result.table.r_cells[0].x, -2147483647);
  EXPECT_EQ(result.table.window.first_x, -2147483648);
  EXPECT_EQ(result.table.window.columns, 0);
}

}  // namespace
