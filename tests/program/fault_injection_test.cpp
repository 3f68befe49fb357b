// Whole-program fault injection: writes that fail part-way through a grid
// file, directories where files should be, model output files cut short,
// grid files already present, and cell tables with absurd counts or bounds. Whatever goes wrong,
// the run must end with the status and the report that say what, and leave no grid file that looks
// complete but is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/model_directory.h"
#include "support/program.h"

namespace {

using testing_support::count_of;
using testing_support::float_records;
using testing_support::grid_pieces;
using testing_support::model_directory;
using testing_support::program_result;
using testing_support::run_program;
using testing_support::sanitized_build;
using testing_support::shown_path;
using testing_support::two_cell_year;
using testing_support::two_cell_year_grids;
using testing_support::worked_example_header;
using testing_support::worked_example_table;
using testing_support::write_file;
namespace fs = std::filesystem;

// Far more than a run of these small fixtures needs, far less than a table
// sized by an absurd count would take. Sanitized builds reserve terabytes of
// address space up front, so they run without the limit.
constexpr std::uint64_t address_space_limit = sanitized_build ? 0 : std::uint64_t{768} << 20;

// The bytes of one block of the two-cell year.
constexpr std::size_t two_cell_block_bytes = 5 * 4;

// The report of an unhandled failure begins with the file and the failure.
void expect_failure_report(const program_result& result, const std::string& file,
                           const std::string& failure) {
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.err.starts_with("rangeasc: " + shown_path(file) + ": " + failure))
      << result.err;
  EXPECT_NE(result.err.find("Error termination"), std::string::npos) << result.err;
}

// An orderly stop explains itself in one line on the error stream, followed
// at most by the note on raised floating-point flags.
void expect_orderly_stop(const program_result& result, const std::string& explanation) {
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with(explanation + "\n")) << result.err;
  const std::string rest = result.err.substr(std::min(result.err.size(), explanation.size() + 1));
  EXPECT_TRUE(rest.empty() || rest.starts_with("Note: floating-point")) << result.err;
}

TEST(WriteFailure, FileSizeLimitInsideTheFirstGridEndsTheRunNamingIt) {
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(two_cell_year());
  // The header fits, the data lines do not.
  const std::size_t limit = worked_example_header.size() + 40;
  const auto result = model.run_limited(2000, 2000, 1, {.file_size = limit});
  expect_failure_report(result, model.system_grid_path(2000, 1), "File too large");
  EXPECT_EQ(count_of(result.out, "Exporting layer"), 1u);
  // The grid holds what the limit let through, and nothing follows it.
  EXPECT_EQ(model.grid(2000, 1), two_cell_year_grids()[0].substr(0, limit));
  EXPECT_EQ(model.grid_files().size(), 1u);
}

// The table's two cells, one year of one layer: the first cell holds the
// month, the second -2.5.
void write_corner_cells(model_directory& model, const char* table) {
  model.cell_table(table);
  model.model_output(2, 2000, 1, 1, [](int, int month, int) {
    return std::vector<float>{1.0f * month, -2.5f};
  });
}

// A grid of 400 by 400 positions is 3 MB, written in several blocks whose
// rows are cut in pieces. A limit inside the first, the second and the third
// block ends the run naming the grid, with the file holding exactly the
// bytes the host took.
class WriteFailureInALargeGrid : public ::testing::TestWithParam<std::size_t> {};

TEST_P(WriteFailureInALargeGrid, EndsTheRunWithTheBytesTheHostTook) {
  const char* const table =
      "2 400 400 0 0 400 400 1 2000 2000\n"
      "1 1 1 1 1\n"
      "2 1 400 400 1\n";
  model_directory reference;
  write_corner_cells(reference, table);
  ASSERT_EQ(reference.run(2000, 2000, 1).status, 0);
  const std::string whole = reference.grid(2000, 1);
  ASSERT_EQ(whole.size(), 182u + 400u * (400u * 19u + 2u));

  model_directory model;
  write_corner_cells(model, table);
  const std::size_t limit = GetParam();
  const auto result = model.run_limited(2000, 2000, 1, {.file_size = limit});
  expect_failure_report(result, model.system_grid_path(2000, 1), "File too large");
  EXPECT_EQ(count_of(result.out, "Exporting layer"), 1u);
  EXPECT_EQ(model.grid(2000, 1), whole.substr(0, limit));
  EXPECT_EQ(model.grid_files().size(), 1u);
}

// Every position of the 400 by 400 grid a cell, in seven zones, and a
// summary by zone, whose tallies the run's thread counts in pieces while it
// waits for the rows: the same limits end the run naming the grid, the grid
// holds exactly the bytes the host took, and an older summary stays as it
// was with no temporary beside it.
TEST_P(WriteFailureInALargeGrid, WithASummaryByZoneLeavesTheOlderSummary) {
  static constexpr int side = 400;
  std::string table = std::to_string(side * side) + " 400 400 0 0 400 400 1 2000 2000\n";
  for (int k = 0; k < side * side; ++k) {
    table += std::to_string(k + 1) + " " + std::to_string(k % 7) + " " +
             std::to_string(k % side + 1) + " " + std::to_string(k / side + 1) + " 1\n";
  }
  const auto write_model = [&](model_directory& model) {
    model.cell_table(table);
    model.model_output(side * side, 2000, 1, 1, [](int, int month, int) {
      std::vector<float> values(side * side);
      for (std::size_t k = 0; k < values.size(); ++k) {
        values[k] = k % 11 == 0 ? -9999.0f : static_cast<float>(k % 97 + month) / 4.0f;
      }
      return values;
    });
  };
  model_directory reference;
  write_model(reference);
  ASSERT_EQ(reference.run(2000, 2000, 1).status, 0);
  const std::string whole = reference.grid(2000, 1);

  model_directory model;
  write_model(model);
  const fs::path summary = model.path() / "summary.csv";
  write_file(summary, "an older summary");
  const std::size_t limit = GetParam();
  const auto result = model.run_limited(2000, 2000, 1, {.file_size = limit},
                                        {"--summary", summary.string(), "--summary-by", "zone"});
  expect_failure_report(result, model.system_grid_path(2000, 1), "File too large");
  EXPECT_EQ(model.grid(2000, 1), whole.substr(0, limit));
  EXPECT_EQ(model.grid_files().size(), 1u);
  EXPECT_EQ(testing_support::read_file(summary), "an older summary");
  for (const auto& entry : fs::directory_iterator(model.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".rangeasc-"), std::string::npos)
        << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, WriteFailureInALargeGrid,
                         ::testing::Values(std::size_t{1000}, std::size_t{(1u << 20) + 4321},
                                           std::size_t{(5u << 19) + 17}));

// A file system of a few pages, mounted in a user and mount namespace of its
// own, fills up part-way through a later grid. The namespace ends with the
// run, so the script copies the grid files out before it exits. Before the
// run, the script plants the grids of an earlier run as sparse files: as
// long as the new ones, so the run counts the room they give back and
// begins, yet holding no page, so replacing them frees none.
const char* const small_file_system_script =
    "mount -t tmpfs -o size=84k tmpfs \"$1\" || exit 99\n"
    "out=$1 copy=$2 bytes=$3 exe=$4; shift 4\n"
    "for month in 01 02 03 04 05 06 07 08 09 10 11 12; do\n"
    "  truncate -s \"$bytes\" \"$out/grid_2000_${month}_1.asc\" || exit 98\n"
    "done\n"
    "\"$exe\" \"$@\"; status=$?\n"
    "cp -a \"$out\"/. \"$copy\"/\n"
    "exit $status\n";

TEST(WriteFailure, FullFileSystemPartWayThroughAGridKeepsTheEarlierGridsComplete) {
  if (!testing_support::has_mount_namespaces()) {
    GTEST_SKIP() << "no user and mount namespaces here";
  }
  // 30 by 10 positions: grid files of 5902 bytes, two pages each. The 21
  // pages hold ten grids and the first page of the eleventh.
  const char* const table =
      "2 30 10 0 0 30 10 1 2000 2000\n"
      "1 1 1 1 1\n"
      "2 1 30 10 1\n";
  model_directory reference;
  write_corner_cells(reference, table);
  ASSERT_EQ(reference.run(2000, 2000, 1).status, 0);
  const std::string::size_type grid_bytes = reference.grid(2000, 1).size();
  ASSERT_EQ(grid_bytes, 5902u);

  model_directory model;
  write_corner_cells(model, table);
  const fs::path mount_point = model.path() / "small";
  const fs::path copy = model.path() / "copy";
  fs::create_directory(mount_point);
  fs::create_directory(copy);
  model.output_to(mount_point);
  std::vector<std::string> arguments = {"-Urm",        "/bin/sh",
                                        "-c",          small_file_system_script,
                                        "sh",          mount_point.string(),
                                        copy.string(), std::to_string(grid_bytes),
                                        RANGEASC_EXE};
  for (const auto& a : model.arguments(2000, 2000, 1)) arguments.push_back(a);
  const auto result = run_program("/usr/bin/unshare", arguments);
  if (result.status == 99) GTEST_SKIP() << "tmpfs cannot be mounted here";
  ASSERT_NE(result.status, 98) << "the earlier grids could not be planted";

  model.output_to(copy);
  int failed_month = 1;
  while (failed_month <= 12 && model.grid(2000, failed_month) == reference.grid(2000, failed_month))
    ++failed_month;
  ASSERT_GE(failed_month, 2) << "the file system should hold at least one whole grid";
  ASSERT_LE(failed_month, 12);
  expect_failure_report(
      result, mount_point.string() + "/grid_" + grid_pieces(2000, failed_month, 1) + ".asc",
      "No space left on device");
  const std::string cut = model.grid(2000, failed_month);
  const std::string whole = reference.grid(2000, failed_month);
  EXPECT_LT(cut.size(), whole.size());
  EXPECT_EQ(cut, whole.substr(0, cut.size()));
  // The grids after it are the earlier run's, untouched.
  for (int month = failed_month + 1; month <= 12; ++month) {
    EXPECT_EQ(model.grid(2000, month), std::string(grid_bytes, '\0')) << month;
  }
}

// Where the two-cell year cut to cut bytes ends, as the run names it: the
// whole blocks before a cut on a block's end show the layer count from 2 on.
std::string two_cell_cut(std::size_t cut) {
  const std::size_t whole = cut / two_cell_block_bytes;
  const std::size_t into = cut % two_cell_block_bytes;
  std::string where = into > 0 ? "the file ends " + std::to_string(into) + " bytes into block " +
                                     std::to_string(whole + 1)
                               : "the file ends after block " + std::to_string(whole);
  return where + (whole >= 2 ? " of 12" : "") +
         "; the run needs block 12 (2000-12, layer 1); no whole year can be exported from it";
}

// The two-cell year cut where the reader's outcome can change: at every
// record boundary (block edges among them), in the middle of every record,
// and one byte either side of every block edge. Between these cuts a run
// reads the same records and writes the same grids. In two shards so that
// the suite can run them side by side. A file the run would read past is
// refused before the first grid: as cut (inside a block, or short of the
// blocks its headers' count needs), or as holding no whole year (no block,
// or one).
std::vector<std::size_t> cuts_that_matter(std::size_t whole) {
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 0; cut <= whole; ++cut) {
    const std::size_t in_record = cut % 4, in_block = cut % two_cell_block_bytes;
    if (in_record == 0 || in_record == 2 || in_block == 1 || in_block == two_cell_block_bytes - 1) {
      cuts.push_back(cut);
    }
  }
  return cuts;
}

class ModelOutputCut : public ::testing::TestWithParam<int> {};

TEST_P(ModelOutputCut, EndsCompleteOrRefusedOrWithStatus2AndOnlyTheFailingGridIncomplete) {
  const std::string whole = two_cell_year();
  const auto& complete = two_cell_year_grids();
  const std::vector<std::size_t> cuts = cuts_that_matter(whole.size());
  model_directory model;
  model.cell_table(worked_example_table);
  for (std::size_t k = GetParam(); k < cuts.size(); k += 2) {
    const std::size_t cut = cuts[k];
    SCOPED_TRACE("model output cut to " + std::to_string(cut) + " bytes");
    for (int month = 1; month <= 12; ++month) fs::remove(model.grid_path(2000, month));
    model.model_output(whole.substr(0, cut));
    const auto result = model.run(2000, 2000, 1);
    // The first block that lacks a byte of its records is the one that fails.
    const int failing_month = static_cast<int>(cut / two_cell_block_bytes) + 1;
    if (cut == whole.size()) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
    } else {
      // Cut or not, the run needs a block the file does not hold.
      EXPECT_EQ(result.status, 2);
      const bool called_cut = cut % two_cell_block_bytes != 0 || cut >= 2 * two_cell_block_bytes;
      EXPECT_EQ(result.err, "rangeasc: " + shown_path(model.model_output_path()) + ": " +
                                (called_cut ? two_cell_cut(cut)
                                            : "the run asks for the years 2000 to 2000, and with "
                                              "1 layer per month the file holds no whole year") +
                                "\n");
      EXPECT_EQ(count_of(result.out, "Exporting layer"), 0u);
      EXPECT_TRUE(model.grid_files().empty());
      continue;
    }
    for (int month = 1; month <= 12; ++month) {
      if (month < failing_month) {
        EXPECT_EQ(model.grid(2000, month), complete[month - 1]) << month;
      } else if (month == failing_month) {
        EXPECT_EQ(model.grid(2000, month), worked_example_header) << month;
      } else {
        EXPECT_FALSE(fs::exists(model.grid_path(2000, month))) << month;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, ModelOutputCut, ::testing::Values(0, 1));

TEST(ExistingGridFile, LongerAndShorterFilesEndUpHoldingExactlyTheNewGrid) {
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(two_cell_year());
  write_file(model.grid_path(2000, 1), std::string(5000, 'x') + "\r\n");
  write_file(model.grid_path(2000, 2), "short\r\n");
  const auto result = model.run(2000, 2000, 1);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(model.grid(2000, 1), two_cell_year_grids()[0]);
  EXPECT_EQ(model.grid(2000, 2), two_cell_year_grids()[1]);
}

TEST(ExistingGridFile, LongerFileKeepsNothingOldWhenTheBlockCannotBeRead) {
  model_directory model;
  model.cell_table(worked_example_table);
  // February's block holds another count, so the run stops there. (A file
  // the run would read past is refused before the first grid.)
  std::string bytes = two_cell_year();
  bytes.replace(two_cell_block_bytes, 4, testing_support::float_records({7}));
  model.model_output(bytes);
  const std::string old_grid = two_cell_year_grids()[1] + std::string(100, '9') + "\r\n";
  write_file(model.grid_path(2000, 2), old_grid);
  const auto result = model.run(2000, 2000, 1);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(model.grid(2000, 2), worked_example_header);
}

struct absurd_table_case {
  const char* name;
  const char* table;
  int status;
  const char* message;             // the last console line, or the failure of the report
  std::size_t progress_lines = 0;  // grids begun before the end
};
void PrintTo(const absurd_table_case& c, std::ostream* out) { *out << c.name; }

class AbsurdCellTable : public ::testing::TestWithParam<absurd_table_case> {};

TEST_P(AbsurdCellTable, EndsWithAClearMessageBeforeAnyGridFile) {
  const auto& c = GetParam();
  model_directory model;
  model.cell_table(c.table);
  model.model_output(two_cell_year());
  const auto result = model.run_limited(2000, 2000, 1, {.address_space = address_space_limit});
  if (c.status == 2) {
    expect_failure_report(result, model.cell_table_path(), c.message);
  } else {
    // Geometry refusals name the cell table; the window is the export's own.
    const std::string file =
        c.progress_lines == 0 ? shown_path(model.cell_table_path()) + ": " : "";
    expect_orderly_stop(result, "rangeasc: " + file + c.message);
    EXPECT_TRUE(result.out.ends_with(std::string(" ") + c.message + "\r\n")) << result.out;
  }
  EXPECT_EQ(count_of(result.out, "Exporting layer"), c.progress_lines);
  EXPECT_TRUE(model.grid_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbsurdCellTable,
    ::testing::Values(
        absurd_table_case{"CountOfTwoBillion",
                          "2000000000 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n"
                          "1 1 2 1 1\n"
                          "2 1 4 2 1\n",
                          2, "end of file"},
        absurd_table_case{"CellSizeZero", "2 4 2 10.0 20.0 12.0 21.0 0 2000 2000\n", 1,
                          "The cell size in the Rng_Data.vkd file is zero."},
        absurd_table_case{
            "CellSizeTiny", "2 4 2 10.0 20.0 12.0 21.0 1e-30 2000 2000\n", 1,
            "The column shift from the Rng_Data.vkd file, 9.999999968289232e+29 cells, has no "
            "32-bit integer value."},
        absurd_table_case{"CellSizeNaN", "2 4 2 10.0 20.0 12.0 21.0 NaN 2000 2000\n", 1,
                          "The cell size in the Rng_Data.vkd file is not a finite number (NaN)."},
        absurd_table_case{"BoundsOf1e30", "2 4 2 -1e30 -1e30 1e30 1e30 1 2000 2000\n", 1,
                          "The lower X bound in the Rng_Data.vkd file, -1e+30, has no 32-bit "
                          "integer value."},
        absurd_table_case{"InfiniteBound", "2 4 2 10.0 20.0 Inf 21.0 0.5 2000 2000\n", 1,
                          "The upper X bound in the Rng_Data.vkd file is not a finite number "
                          "(Infinity)."},
        absurd_table_case{"WindowBeyondEveryFile",
                          "2 4 2 -100000000 -10000000 100000000 10000000 1 2000 2000\n"
                          "1 1 2 1 1\n"
                          "2 1 4 2 1\n",
                          1,
                          "The output window of 200000000 columns by 20000000 rows is too large: "
                          "each grid file would exceed 1 PiB.",
                          1}),
    [](const auto& info) { return std::string(info.param.name); });

// Cells at the ends of the 32-bit range lie outside every window: they are
// read, placed nowhere, and the run completes, with status 3 for the cells
// no grid shows.
TEST(AbsurdCellTable, CellPositionsAtTheEndsOfTheIntegerRangeAreDropped) {
  model_directory model;
  model.cell_table(
      "2 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n"
      "1 1 2147483647 -2147483648 1\n"
      "2 1 -2147483648 2147483647 1\n");
  model.model_output(two_cell_year());
  const auto result = model.run_limited(2000, 2000, 1, {.address_space = address_space_limit});
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.err,
            "rangeasc: 2 of 2 cells lie outside the grids and were not written; --full-grid "
            "writes grids whose data lines match their header\n");
  const std::string no_data_row =
      "  -9999.00000        -9999.00000        -9999.00000        -9999.00000      \r\n";
  EXPECT_EQ(model.grid(2000, 12), worked_example_header + no_data_row + no_data_row);
}

}  // namespace
