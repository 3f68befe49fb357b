// Whole-program tests of the monthly export: grid files byte for byte, the
// block reader's messages and refusals, file names and order, exit statuses.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/model_directory.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::count_disagreement_lines;
using testing_support::count_of;
using testing_support::float_records;
using testing_support::model_directory;
using testing_support::month_disagreement_lines;
using testing_support::program_result;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::shown_path;
using testing_support::two_cell_year;
using testing_support::worked_example_grid;
using testing_support::worked_example_header;
using testing_support::worked_example_table;
using testing_support::worked_example_values;
using testing_support::write_file;
using testing_support::year_disagreement_lines;

// The worked cell table and one year of the given number of layers, in which
// A holds month * 10 + layer and B 12.5.
void write_numbered_layers(model_directory& model, int layers) {
  model.cell_table(worked_example_table);
  model.model_output(2, 2000, 1, layers, [](int, int month, int layer) {
    return std::vector<float>{static_cast<float>(month * 10 + layer), 12.5f};
  });
}

TEST(ExportProgram, WorkedExampleByteForByte) {
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(2, 2000, 1, 1, worked_example_values);
  const auto result = model.run(2000, 2000, 1);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(model.grid(2000, 1), worked_example_grid);
  EXPECT_EQ(model.grid(2000, 12), worked_example_grid);
  EXPECT_EQ(model.grid_files().size(), 12u);
}

TEST(ExportProgram, ExistingLongerGridFileHoldsExactlyTheNewContent) {
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(2, 2000, 1, 1, worked_example_values);
  write_file(model.grid_path(2000, 1), std::string(5000, 'x'));
  write_file(model.grid_path(2000, 2), "short");
  const auto result = model.run(2000, 2000, 1);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(model.grid(2000, 1), worked_example_grid);
  EXPECT_EQ(model.grid(2000, 2), worked_example_grid);
}

TEST(ExportProgram, SpanOf180AtOneTenthGives1798Rows) {
  model_directory model;
  // No cells and no columns: the header and one empty line per window row.
  model.cell_table("0 0 1800 0.0 -90.0 0.0 90.0 0.1 2000 2000\n");
  model.model_output(0, 2000, 1, 1, [](int, int, int) { return std::vector<float>{}; });
  const auto result = model.run(2000, 2000, 1);
  // The data lines do not match the header: every grid is written, status 3.
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err,
            "rangeasc: the grids' data lines hold 1798 rows of 0 values, but their header says "
            "1800 rows (nrows) of 0 columns (ncols); 0 of 0 cells lie outside the grids and were "
            "not written; --full-grid writes grids whose data lines match their header\n");
  const std::string grid = model.grid(2000, 1);
  EXPECT_EQ(count_of(grid, "\r\n"), 6u + 1798u);
  EXPECT_EQ(grid.substr(grid.size() - 4), "\r\n\r\n");
}

TEST(ExportProgram, FractionalBoundsWriteTheTableRowsTheWindowHolds) {
  model_directory model;
  // Real row span 179.5 (shift -179) against the truncated bounds -89 and 89
  // (window rows -178 to 177): table rows 2 to 357 are written.
  std::string table = "5 2 359 0.0 -89.75 1.0 89.75 0.5 2000 2000\n";
  for (int row : {1, 2, 357, 358, 359}) table += "1 1 1 " + std::to_string(row) + " 1\n";
  model.cell_table(table);
  model.model_output(5, 2000, 1, 1, [](int, int, int) {
    return std::vector<float>{1, 2, 357, 358, 359};
  });
  const auto result = model.run(2000, 2000, 1);
  // The data lines do not match the header: every grid is written, status 3.
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err,
            "rangeasc: the grids' data lines hold 356 rows of 2 values, but their header says "
            "359 rows (nrows) of 2 columns (ncols); 3 of 5 cells lie outside the grids and were "
            "not written; --full-grid writes grids whose data lines match their header\n");
  const std::string grid = model.grid(2000, 1);
  EXPECT_EQ(count_of(grid, "\r\n"), 6u + 356u);
  const std::string no_data = " -9999.00000    ";
  const std::size_t data_start = grid.find("-9999\r\n") + 7;
  EXPECT_EQ(grid.substr(data_start, 40), "   2.00000000       " + no_data + "  \r\n");
  EXPECT_EQ(grid.substr(grid.size() - 40), "   357.000000       " + no_data + "  \r\n");
  EXPECT_EQ(grid.find("  1.00000000"), std::string::npos);
  EXPECT_EQ(grid.find("358.000000"), std::string::npos);
  EXPECT_EQ(grid.find("359.000000"), std::string::npos);
}

TEST(ExportProgram, HeaderCountsComeFromTheTableWhateverTheWindow) {
  model_directory model;
  model.cell_table(
      "3 100 50 10.0 20.0 12.0 21.0 0.5 2000 2000\n"
      "1 1 2 1 1\n"
      "2 1 4 2 1\n"
      "3 1 2 1 1\n");  // same position as the first cell: its value wins
  model.model_output(3, 2000, 1, 1, [](int, int, int) {
    return std::vector<float>{0.25f, 12.5f, -1.5f};
  });
  const auto result = model.run(2000, 2000, 1);
  // The data lines do not match the header: every grid is written, status 3.
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err,
            "rangeasc: the grids' data lines hold 2 rows of 4 values, but their header says "
            "50 rows (nrows) of 100 columns (ncols); 0 of 3 cells lie outside the grids and were "
            "not written; --full-grid writes grids whose data lines match their header\n");
  EXPECT_EQ(model.grid(2000, 1),
            " ncols                  100\r\n"
            " nrows                   50\r\n"
            " xllcorner        10.0000000    \r\n"
            " yllcorner        20.0000000    \r\n"
            " cellsize        0.500000000    \r\n"
            " NODATA_value  -9999\r\n"
            "  -9999.00000        -1.50000000        -9999.00000        -9999.00000      \r\n"
            "  -9999.00000        -9999.00000        -9999.00000         12.5000000      \r\n");
}

TEST(ExportProgram, YearAndMonthDisagreementsAreReportedAndTheFileIsComplete) {
  model_directory model;
  model.cell_table(worked_example_table);
  std::vector<float> records;
  for (int month = 1; month <= 12; ++month) {
    // January's header claims 1999, March.
    const float year = month == 1 ? 1999.0f : 2000.0f;
    const float stored_month = month == 1 ? 3.0f : static_cast<float>(month);
    records.insert(records.end(), {2, year, stored_month, 0.25f, 12.5f});
  }
  model.model_output(float_records(records));
  const auto result = model.run(2000, 2000, 1);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err,
            "rangeasc: 1 grid was written from blocks whose year or month is not the grid's (the "
            "out-of-sync lines); check that 1 is the number of layers per month in " +
                shown_path(model.model_output_path()) + "\n");
  const std::string expected_lines =
      progress_line(1, 1, 2000) + year_disagreement_lines(2000, "  1999.00000    ") +
      month_disagreement_lines(1, "  3.00000000    ") + progress_line(1, 2, 2000);
  EXPECT_NE(result.out.find(expected_lines), std::string::npos) << result.out;
  EXPECT_EQ(model.grid(2000, 1), worked_example_grid);
}

// A layer count smaller than the file's reads every grid after the first from
// another block than its name says: the run ends mended, not done. (The last
// block's month is made 13, so that the headers prove no count and the run
// reads the file as it always has.)
TEST(ExportProgram, TooSmallALayerCountEndsWithStatusThree) {
  model_directory model;
  write_numbered_layers(model, 2);
  std::string bytes = read_file(model.model_output_file());
  bytes.replace(bytes.size() - 12, 4, float_records({13}));
  model.model_output(bytes);
  const auto result = model.run(2000, 2000, 1);
  EXPECT_EQ(result.status, 3);
  // Month m, layer 1 reads the file's m-th block: month (m + 1) / 2, layer 2 - m % 2.
  for (int month : {2, 3}) {
    const std::string read_in = "  " + std::to_string((month + 1) / 2) + ".00000000    ";
    const std::string lines = progress_line(1, month, 2000) +
                              month_disagreement_lines(month, read_in) +
                              progress_line(1, month + 1, 2000);
    EXPECT_NE(result.out.find(lines), std::string::npos) << result.out;
  }
  EXPECT_NE(model.grid(2000, 3).find(" 21.0000000 "), std::string::npos);
  EXPECT_EQ(result.err,
            "rangeasc: 11 grids were written from blocks whose year or month is not the grid's "
            "(the out-of-sync lines); check that 1 is the number of layers per month in " +
                shown_path(model.model_output_path()) + "\n");
  EXPECT_EQ(model.grid_files().size(), 12u);
}

// February's block holds another count: the run stops there, January
// written, February's grid left with its header lines. (A first block of
// another count stops the run before its first grid:
// tests/program/layer_count_program_test.cpp.)
TEST(ExportProgram, CountDisagreementStopsLeavingTheSixHeaderLines) {
  model_directory model;
  model.cell_table(worked_example_table);
  std::string bytes = two_cell_year();
  bytes.replace(20, 4, float_records({5}));
  model.model_output(bytes);
  const auto result = model.run(2000, 2000, 1);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rangeasc: " + shown_path(model.model_output_path()) +
                            ": the block of year 2000, month 2, layer 1 does not hold the 2 cells "
                            "of the cell table; the file and the cell table do not belong "
                            "together, or the layer count is wrong\n");
  const std::string tail =
      progress_line(1, 2, 2000) + count_disagreement_lines(2, "  5.00000000    ");
  ASSERT_GE(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  EXPECT_EQ(model.grid(2000, 1), worked_example_grid);
  EXPECT_EQ(model.grid(2000, 2), worked_example_header);
  EXPECT_EQ(model.grid_files().size(), 2u);
}

// Reads the file would refuse are foreseen: the run ends with the status a
// refused read gives, before its first grid, with one line naming the years.
TEST(ExportProgram, RefusedReadsEndTheRunBeforeTheFirstGrid) {
  const struct {
    const char* name;
    int first_year;  // of the export; the file's first year is 2000
    std::string file;
    const char* refusal;
  } cases[] = {
      {"YearBeforeTheFirst", 1999, two_cell_year(),
       "the run asks for the years 1999 to 2000, and with 1 layer per month the file holds the "
       "year 2000"},
      // A file cut inside a block: tests/program/layer_count_program_test.cpp.
      {"FileEndsAfterTheFirstBlock", 2000, float_records({2, 2000, 1, 0.25f, 12.5f}),
       "the run asks for the years 2000 to 2000, and with 1 layer per month the file holds no "
       "whole year"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_directory model;
    model.cell_table(worked_example_table);
    model.model_output(c.file);
    const auto result = model.run(c.first_year, 2000, 1);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "rangeasc: " + shown_path(model.model_output_path()) + ": " + c.refusal + "\n");
    EXPECT_TRUE(model.grid_files().empty());
  }
}

// What a user meets on a POSIX host: the model directory's paths on the
// console with one kind of separator (the backslash the system appends shown
// as a slash), and a missing output folder named with a hint to create it.
TEST(ExportProgram, PathsOfOneSeparatorAndAMissingFolderNamed) {
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(two_cell_year());
  const fs::path out = model.path() / "out";
  fs::create_directory(out);
  model.output_to(out);
  const program_result run = model.run(2000, 2000, 1);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string shown = shown_path(model.model_output_path());
  EXPECT_EQ(shown.find('\\'), std::string::npos) << shown;
  EXPECT_NE(run.out.find(" Exporting data from " + shown + " to files"), std::string::npos)
      << run.out;
  const program_result check = model.run(2000, 2000, 1, {"--check"});
  EXPECT_NE(check.out.find(" Cell table " + shown_path(model.cell_table_path()) + ": 2 cells."),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find(" Model output file " + shown + ": "), std::string::npos) << check.out;

  fs::remove_all(out);
  const program_result missing = model.run(2000, 2000, 1);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.ends_with("rangeasc: the folder " + out.string() +
                                    " does not exist; create it first, then run again\n"))
      << missing.err;
  const program_result checked = model.run(2000, 2000, 1, {"--check"});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find("does not exist or cannot be reached (create it first)"),
            std::string::npos)
      << checked.err;
}

TEST(ExportProgram, OneYearOfThreeLayersInLoopOrder) {
  model_directory model;
  write_numbered_layers(model, 3);
  const auto result = model.run(2000, 2000, 3);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::string progress;
  for (int month = 1; month <= 12; ++month) {
    for (int layer = 1; layer <= 3; ++layer) progress += progress_line(layer, month, 2000);
  }
  ASSERT_GE(result.out.size(), progress.size());
  EXPECT_EQ(result.out.substr(result.out.size() - progress.size()), progress);
  EXPECT_EQ(model.grid_files().size(), 36u);
  for (int month = 1; month <= 12; ++month) {
    for (int layer = 1; layer <= 3; ++layer) {
      const int value_number = month * 10 + layer;  // nine digits in all
      const std::string value =
          std::to_string(value_number) + (value_number < 100 ? ".0000000" : ".000000");
      EXPECT_NE(model.grid(2000, month, layer).find(" " + value + " "), std::string::npos)
          << month << " " << layer;
    }
  }
}

TEST(ExportProgram, LayersFromTenOnGetTwoDigitNames) {
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(2, 2000, 1, 11, [](int, int, int layer) {
    return std::vector<float>{static_cast<float>(layer), 12.5f};
  });
  const auto result = model.run(2000, 2000, 11);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(model.grid_files().size(), 12u * 11u);
  EXPECT_NE(model.grid(2000, 1, 9).find("  9.00000000 "), std::string::npos);
  EXPECT_NE(model.grid(2000, 1, 10).find("  10.0000000 "), std::string::npos);
  EXPECT_NE(model.grid(2000, 12, 11).find("  11.0000000 "), std::string::npos);
}

TEST(ExportProgram, ConsoleWhoseReaderHasGoneDoesNotEndTheRun) {
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(2, 2000, 1, 1, worked_example_values);
  testing_support::child_limits limits;
  limits.console_reader_gone = true;
  const auto result = model.run_limited(2000, 2000, 1, limits);
  // Every grid is written; then the lost console is reported.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            std::string("rangeasc: cannot write standard output: ") + std::strerror(EPIPE) + "\n");
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(model.grid(2000, month), worked_example_grid) << month;
  }
}

}  // namespace

// Before its first grid a run compares the years it asks for with the
// years the file holds with its layer count: a block the file does not hold
// is then certain, and one line says which years are which.
TEST(ExportProgram, LayerCountsAndYearsTheFileHoldsAreNamed) {
  const struct {
    int years, file_layers;  // of the model output file
    int stored_year;         // its first; model years prove no layer count
    int last, layers;        // of the run
    std::string refusal;     // the one error-stream line, before the first grid
  } cases[] = {
      {1, 2, 1, 2000, 3,
       "rangeasc: {file}: the run asks for the years 2000 to 2000, and with 3 layers per month "
       "the file holds no whole year\n"},
      {1, 1, 2000, 2001, 1,
       "rangeasc: {file}: the run asks for the years 2000 to 2001, and with 1 layer per month "
       "the file holds the year 2000\n"},
  };
  for (const auto& c : cases) {
    model_directory model;
    model.cell_table(worked_example_table);
    model.model_output(2, c.stored_year, c.years, c.file_layers, worked_example_values);
    const auto result = model.run(2000, c.last, c.layers);
    EXPECT_EQ(result.status, 2);
    const std::string file = shown_path(model.model_output_path());
    auto named = [&](std::string text) {
      const std::size_t at = text.find("{file}");
      return at == std::string::npos ? text : text.replace(at, 6, file);
    };
    EXPECT_EQ(result.err, named(c.refusal));
    EXPECT_EQ(result.out.find("Exporting layer"), std::string::npos) << result.out;
    EXPECT_TRUE(model.grid_files().empty());
  }
}
