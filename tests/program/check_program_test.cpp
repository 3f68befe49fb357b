// Whole-program tests of --check: the report's verdict and status for each
// way a run would end, and that a check writes nothing.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/fixtures.h"
#include "support/model_directory.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::model_directory;
using testing_support::model_output_blocks;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::two_cell_year;
using testing_support::worked_example_table;
using testing_support::worked_example_values;
using testing_support::write_file;

std::string last_line(const std::string& out) {
  const std::size_t end = out.rfind("\r\n");
  const std::size_t start = out.rfind("\r\n", end - 1);
  return out.substr(start == std::string::npos ? 0 : start + 2, end - start - 2);
}

struct check_case {
  const char* name;
  std::string table;
  std::string model_output;  // empty: no model output file
  int first, last, layers;
  int status;
  const char* verdict;  // a piece of the last line
  const char* finding;  // a piece of the report before it
};

void PrintTo(const check_case& c, std::ostream* out) { *out << c.name; }

std::string two_cell_blocks(int years, int layers) {
  return model_output_blocks(2, 2000, years, layers, worked_example_values);
}

// The same whose stored years are 1, 2, ...
std::string model_year_blocks(int years, int layers) {
  return model_output_blocks(2, 1, years, layers, worked_example_values);
}

// The two-cell year whose first block stores the month -0.0.
std::string first_month_negative_zero() {
  std::string bytes = two_cell_year();
  bytes.replace(8, 4, testing_support::float_records({-0.0f}));
  return bytes;
}

// Twelve blocks of a count of -1 and the year 2000: two records each.
std::string two_record_blocks() {
  std::vector<float> records;
  for (int month = 1; month <= 12; ++month) records.insert(records.end(), {-1.0f, 2000.0f});
  return testing_support::float_records(records);
}

// 0.1 on a span of 1: the header's 10 by 10 against a window of 8 by 8.
const std::string inconsistent_table = "1 10 10 0.0 0.0 1.0 1.0 0.1 2000 2000\n1 1 1 1 1\n";

const check_case check_cases[] = {
    {"Sound", worked_example_table, two_cell_year(), 2000, 2000, 1, 0,
     "would write every grid from blocks that agree", "Layer counts that fit the file: 1\r\n"},
    // Model years: the headers prove no count (tests/program/layer_count_program_test.cpp
    // has the counts they prove wrong).
    {"LayerCountTooSmall", worked_example_table, model_year_blocks(1, 2), 2000, 2000, 1, 3,
     "12 blocks disagree in year or month", "Block of year 2000, month 2, layer 1"},
    {"LayerCountTooLarge", worked_example_table, model_year_blocks(1, 2), 2000, 2000, 3, 2,
     "fail before its first grid: the run asks for the years 2000 to 2000, and with 3 layers per "
     "month the file holds no whole year",
     "The run's layer count, 3, is not among them."},
    {"YearsOutsideTheFile", worked_example_table, two_cell_year(), 2000, 2001, 1, 2,
     "fail before its first grid: the run asks for the years 2000 to 2001, and with 1 layer per "
     "month the file holds the year 2000",
     "Layer counts that fit the file: 1\r\n"},
    {"MissingModelOutput", worked_example_table, "", 2000, 2000, 1, 1,
     "the model output file cannot be opened", "cannot be opened"},
    {"StoredCountDisagrees",
     "3 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n1 1 2 1 1\n2 1 4 2 1\n"
     "3 1 1 1 1\n",
     two_cell_year(), 2000, 2000, 1, 1,
     "stop before its first grid: the block of year 2000, month 1, layer 1 has the stored count "
     "2, not the cell table's 3",
     "stored count 2, year 2000, month 1"},
    {"StoredMonthNegativeZero", worked_example_table, first_month_negative_zero(), 2000, 2000, 1, 3,
     "1 block disagrees in year or month",
     "The block headers agree with no layer count: block 1 is year 2000, month 0, not a "
     "January."},
    // A cell count of -1 makes blocks of two records: the last block's three
    // header records run one past the end of the file, where the run fails.
    {"LastHeaderPastTheEnd", "-1 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n", two_record_blocks(),
     2000, 2000, 1, 2,
     "fail at the block of year 2000, month 12, layer 1, which the file does not hold",
     "The file does not hold the block of year 2000, month 12, layer 1, which the run needs."},
    {"InconsistentGrids", inconsistent_table,
     model_output_blocks(1, 2000, 1, 1, [](int, int, int) { return std::vector<float>{1}; }), 2000,
     2000, 1, 3, "the grids would not match their header (--full-grid mends that)",
     "They do not agree"},
};

class CheckReport : public ::testing::TestWithParam<check_case> {};

TEST_P(CheckReport, EndsWithTheVerdictAndTheRunsStatus) {
  const check_case& c = GetParam();
  model_directory model;
  model.cell_table(c.table);
  if (!c.model_output.empty()) model.model_output(c.model_output);
  model.output_to(model.path() / "out");
  const program_result result = model.run(c.first, c.last, c.layers, {"--check"});
  EXPECT_EQ(result.status, c.status) << result.out << result.err;
  const std::string verdict = last_line(result.out);
  EXPECT_TRUE(verdict.starts_with(" Verdict: ")) << verdict;
  EXPECT_NE(verdict.find(c.verdict), std::string::npos) << verdict;
  EXPECT_TRUE(verdict.ends_with("(status " + std::to_string(c.status) + ").")) << verdict;
  EXPECT_NE(result.out.find(c.finding), std::string::npos) << result.out;
  if (c.status != 0) {
    EXPECT_NE(result.err.find("rangeasc: check: "), std::string::npos) << result.err;
  } else {
    EXPECT_EQ(result.err, "");
  }
  EXPECT_TRUE(model.output_empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckReport, ::testing::ValuesIn(check_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// With --full-grid the grids match their header; a cell outside the header's
// grid is still left out, and the verdict does not send the user to the
// option already given.
TEST(Check, FullGridVerdictOnACellOutsideTheGridSuggestsNothingMore) {
  model_directory model;
  model.cell_table("2 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n1 1 1 1 1\n2 1 6 1 1\n");
  model.model_output(model_output_blocks(2, 2000, 1, 1, [](int, int, int) {
    return std::vector<float>{1, 2};
  }));
  model.output_to(model.path() / "out");
  const program_result result = model.run(2000, 2000, 1, {"--check", "--full-grid"});
  EXPECT_EQ(result.status, 3) << result.out << result.err;
  const std::string verdict = last_line(result.out);
  EXPECT_NE(verdict.find("the grids would not match their header"), std::string::npos) << verdict;
  EXPECT_EQ(verdict.find("--full-grid"), std::string::npos) << verdict;
  EXPECT_TRUE(model.output_empty());
}

// Of the blocks that disagree, the first ten are listed, then how many more.
TEST(Check, ListsTheFirstTenDisagreeingBlocksThenHowManyMore) {
  model_directory model;
  model.cell_table(worked_example_table);
  // Blocks that count the model's own years: every one disagrees.
  model.model_output(model_year_blocks(2, 1));
  model.output_to(model.path() / "out");
  const program_result result = model.run(2000, 2001, 1, {"--check"});
  EXPECT_EQ(result.status, 3) << result.err;
  std::string listed;
  for (int month = 1; month <= 10; ++month) {
    listed += " Block of year 2000, month " + std::to_string(month) + ", layer 1 (record " +
              std::to_string(5 * (month - 1) + 1) + "): stored count 2, year 1, month " +
              std::to_string(month) + ".\r\n";
  }
  listed += " ... and 14 more blocks that disagree.\r\n";
  const std::string before = "Layer counts that fit the file: 1, 2\r\n";
  const std::size_t start = result.out.find(before);
  ASSERT_NE(start, std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(start + before.size(), listed.size()), listed);
  EXPECT_NE(result.out.find("Blocks the run reads: 24; 0 with another cell count, 24 with another "
                            "year or month, 0 not held by the file.\r\n"),
            std::string::npos)
      << result.out;
}

// The grids' size is exact: what the run then writes, byte for byte.
TEST(Check, NamesTheGridsExactSizeAndWritesNothing) {
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(two_cell_year());
  // A grid of an earlier run stays as it is, its time included.
  write_file(model.grid_path(2000, 5), "an earlier grid");
  const auto before = fs::last_write_time(model.grid_path(2000, 5));
  const auto model_before = fs::last_write_time(model.model_output_file());
  const program_result check = model.run(2000, 2000, 1, {"--check", "--plain-header"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(model.grid_files().size(), 1u);
  EXPECT_EQ(read_file(model.grid_path(2000, 5)), "an earlier grid");
  EXPECT_EQ(fs::last_write_time(model.grid_path(2000, 5)), before);
  EXPECT_EQ(fs::last_write_time(model.model_output_file()), model_before);

  const program_result run = model.run(2000, 2000, 1, {"--plain-header"});
  ASSERT_EQ(run.status, 0);
  std::uintmax_t total = 0;
  for (const auto& [name, content] : model.grid_files()) total += content.size();
  EXPECT_NE(
      check.out.find("Grids the run would write: 12, " + std::to_string(total) + " bytes in all"),
      std::string::npos)
      << check.out;
}

// A file system with less room than the grids need: the run would stop.
TEST(Check, NotEnoughFreeSpaceForTheGridsIsAStop) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(two_cell_blocks(2, 1));
  const fs::path small = model.path() / "small";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
  }
  model.output_to(small);
  // 24 grids of 338 bytes against one page of 4096.
  const program_result result = model.run(2000, 2001, 1, {"--check"});
  ::umount(small.c_str());
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_NE(last_line(result.out).find("more space than is free"), std::string::npos) << result.out;
}

// The figure after "the run needs" in a check's report of the grids.
std::uint64_t room_reported(const std::string& out) {
  const std::string before = "as the file system counts, the run needs ";
  const std::size_t at = out.find(before);
  if (at == std::string::npos) return UINT64_MAX;
  return std::stoull(out.substr(at + before.size()));
}

// The room the grids take is counted in the file system's blocks, with one
// more for the folder's entries; a run that only replaces its own grids of
// the same size needs none. A .prj of exactly one block takes one block.
TEST(Check, CountsTheGridsRoomInTheFileSystemsBlocks) {
  for (const bool with_prj : {false, true}) {
    SCOPED_TRACE(with_prj ? "with a .prj of one block" : "grids alone");
    model_directory model;
    model.cell_table(worked_example_table);
    model.model_output(two_cell_year());
    model.output_to(model.path() / "out");
    struct statvfs info;
    ASSERT_EQ(::statvfs(model.grid_path(2000, 1).parent_path().c_str(), &info), 0);
    const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    std::vector<std::string> options = {"--plain-header"};
    if (with_prj) {
      std::string prj = testing_support::wgs84_prj();
      ASSERT_LT(prj.size(), unit);
      prj.resize(unit, ' ');
      write_file(model.path() / "one_block.prj", prj);
      options.insert(options.end(), {"--prj", (model.path() / "one_block.prj").string()});
    }
    options.push_back("--check");
    const program_result before = model.run(2000, 2000, 1, options);
    ASSERT_EQ(before.status, 0) << before.err;
    options.pop_back();
    ASSERT_EQ(model.run(2000, 2000, 1, options).status, 0);
    std::uint64_t expected = unit;  // the folder's entries
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(model.grid_path(2000, 1).parent_path())) {
      const std::uint64_t size = fs::file_size(entry.path());
      if (entry.path().extension() == ".prj") {
        EXPECT_EQ(size, unit) << entry.path();
      }
      expected += (size + unit - 1) / unit * unit;
      ++files;
    }
    EXPECT_EQ(files, with_prj ? 24u : 12u);
    EXPECT_EQ(room_reported(before.out), expected) << before.out;
    options.push_back("--check");
    const program_result again = model.run(2000, 2000, 1, options);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(room_reported(again.out), 0u) << again.out;
  }
}

// 108 small grids with their .prj files on a file system of 512 KiB: a few
// hundred bytes each, but a block of the file system each; the check and the
// run both stop before the first grid.
TEST(Check, SmallGridsThatTakeMoreBlocksThanAreFreeStopTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(two_cell_blocks(3, 3));
  const fs::path small = model.path() / "small";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
  }
  model.output_to(small);
  const std::vector<std::string> prj = {"--prj", testing_support::wgs84_prj_path()};
  std::vector<std::string> check_options = prj;
  check_options.push_back("--check");
  const program_result check = model.run(2000, 2002, 3, check_options);
  const program_result run = model.run(2000, 2002, 3, prj);
  const bool nothing_written = fs::is_empty(small);
  ::umount(small.c_str());
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_NE(last_line(check.out).find("more space than is free"), std::string::npos) << check.out;
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(run.err.starts_with("rangeasc: not enough free space: the grids need ")) << run.err;
  EXPECT_TRUE(nothing_written);
}

// A cube whose compressed size passes the free space: the check estimates it
// from the first block's slice and says "may not fit" with both figures and
// a status of its own; the run's certain bound (the coordinates, in whole
// blocks, and a block for the folder's entry) fits two pages.
TEST(Check, CubeThatMayNotFitIsNamedWithBothFigures) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // Every position of a 64 by 64 grid a cell, of values deflate cannot shrink.
  constexpr int edge = 64;
  std::string table = std::to_string(edge * edge) + " 64 64 0.0 0.0 64.0 64.0 1.0 2000 2000\n";
  for (int k = 0; k < edge * edge; ++k) {
    table += std::to_string(k + 1) + " 1 " + std::to_string(k % edge + 1) + " " +
             std::to_string(k / edge + 1) + " 1\n";
  }
  std::uint32_t state = 7;
  model_directory model;
  model.cell_table(table);
  model.model_output(model_output_blocks(edge * edge, 2000, 1, 1, [&state](int, int, int) {
    std::vector<float> values(edge * edge);
    for (float& value : values) {
      state = state * 1664525u + 1013904223u;
      value = static_cast<float>(state >> 8) / 256.0f;
    }
    return values;
  }));
  const fs::path small = model.path() / "small";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
  }
  const program_result result =
      model.run(2000, 2000, 1, {"--no-grids", "--netcdf", (small / "c.nc").string(), "--check"});
  ::umount(small.c_str());
  EXPECT_EQ(result.status, 4) << result.out;
  EXPECT_NE(result.out.find(" bytes once compressed (the first block's slice compressed as the "
                            "run will, "),
            std::string::npos)
      << result.out;
  const std::string verdict = last_line(result.out);
  EXPECT_TRUE(verdict.starts_with(
      " Verdict: the run may not complete: the NetCDF cube may not fit: about "))
      << verdict;
  EXPECT_NE(verdict.find(" bytes, and 8192 bytes are free where it goes (status 4)."),
            std::string::npos)
      << verdict;
  EXPECT_TRUE(result.err.starts_with("rangeasc: check: the run may not complete")) << result.err;
}

}  // namespace
