// Whole-program test of splitting a long run by years: grids of different
// years never share a file, so runs over disjoint year ranges may go at once
// and together write exactly what one run over all the years writes. The
// guide's recipes for it run here as they stand there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_text.h"
#include "support/files.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::child_limits;
using testing_support::float_records;
using testing_support::on_path;
using testing_support::program_result;
using testing_support::progress_line;
using testing_support::python;
using testing_support::python_has;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::run_program_limited;
using testing_support::run_rangeasc_exe;
using testing_support::temp_dir;
using testing_support::write_file;

constexpr int first_year = 2000;
constexpr int last_year = 2002;
constexpr int layers = 2;
constexpr int cells = 500;

// A 240 by 240 window (grid files of about 1.1 MB, more than one output
// block) holding 500 cells, and a model output file for the three years.
void write_model(const fs::path& dir) {
  std::string table = std::to_string(cells) + " 240 240 0 0 240 240 1 " +
                      std::to_string(first_year) + " " + std::to_string(last_year) + "\n";
  for (int i = 1; i <= cells; ++i) {
    table += std::to_string(i) + " 1 " + std::to_string(i * 37 % 240 + 1) + " " +
             std::to_string(i * 53 % 240 + 1) + " 1\n";
  }
  write_file(dir / "Rng_Data.vkd", table);
  std::vector<float> records;
  for (int year = first_year; year <= last_year; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int layer = 1; layer <= layers; ++layer) {
        records.insert(records.end(), {static_cast<float>(cells), static_cast<float>(year),
                                       static_cast<float>(month)});
        for (int i = 1; i <= cells; ++i) {
          records.push_back(static_cast<float>(year - first_year) * 100.0f + month * 7.25f +
                            layer * 0.001f + static_cast<float>(i) / 3.0f);
        }
      }
    }
  }
  write_file(dir / "out.bin", float_records(records));
}

std::map<std::string, std::string> grid_files(const fs::path& dir) {
  std::map<std::string, std::string> grids;
  for (const auto& entry : fs::directory_iterator(dir)) {
    grids[entry.path().filename().string()] = read_file(entry.path());
  }
  return grids;
}

// The console lines after the blank line and the summary line that open a run.
std::string progress_lines(const std::string& console) {
  std::size_t at = 0;
  for (int line = 0; line < 2 && at != std::string::npos; ++line) {
    at = console.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  return at == std::string::npos ? std::string() : console.substr(at);
}

TEST(LongRun, DisjointYearRangesAtOnceWriteWhatOneRunWrites) {
  temp_dir dir;
  write_model(dir.path());
  const fs::path whole = dir.path() / "whole";
  const fs::path split = dir.path() / "split";
  fs::create_directory(whole);
  fs::create_directory(split);
  auto arguments = [&](const fs::path& out, int first, int last) {
    return std::vector<std::string>{dir.prefix(),
                                    "out.bin",
                                    (out / "grid").string(),
                                    std::to_string(first),
                                    std::to_string(last),
                                    std::to_string(layers)};
  };

  const program_result one = run_rangeasc_exe(arguments(whole, first_year, last_year));
  ASSERT_EQ(one.status, 0) << one.err;

  program_result early, late;
  std::thread early_run(
      [&] { early = run_rangeasc_exe(arguments(split, first_year, first_year)); });
  late = run_rangeasc_exe(arguments(split, first_year + 1, last_year));
  early_run.join();
  ASSERT_EQ(early.status, 0) << early.err;
  ASSERT_EQ(late.status, 0) << late.err;
  EXPECT_EQ(early.err + late.err, "");

  const auto expected = grid_files(whole);
  EXPECT_EQ(expected.size(), std::size_t{(last_year - first_year + 1) * 12 * layers});
  EXPECT_EQ(grid_files(split), expected);
  EXPECT_EQ(progress_lines(early.out) + progress_lines(late.out), progress_lines(one.out));
  // One progress line of 69 characters and CR LF per grid.
  EXPECT_EQ(progress_lines(one.out).size(), expected.size() * 71);
}

// The commands of a recipe of the guide: the indented lines between
// "<!-- recipe: NAME -->" and the next "<!-- end of recipe -->", less their
// indent.
std::string guide_recipe(const std::string& name) {
  const std::string guide = read_file(fs::path(RANGEASC_SOURCE_DIR) / "doc" / "guide.md");
  const std::size_t start = guide.find("<!-- recipe: " + name + " -->\n");
  if (start == std::string::npos) return {};
  std::istringstream lines(guide.substr(guide.find('\n', start) + 1));
  std::string commands;
  for (std::string line; std::getline(lines, line) && line != "<!-- end of recipe -->";) {
    if (line.starts_with("    ")) commands += line.substr(4) + "\n";
  }
  return commands;
}

// Runs commands as a user would in the directory, with rangeasc and
// make_sample found by name as installed programs are, and PRJ set as the
// guide says for the source tree.
program_result run_commands(const fs::path& directory, const std::string& commands) {
  const std::string bin = fs::path(RANGEASC_EXE).parent_path().string();
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  const std::string prj = testing_support::wgs84_prj_path();
  return run_program_limited("/bin/bash",
                             {"-e", "-c", "cd '" + directory.string() + "'\n" + commands},
                             child_limits{.environment = {{"PATH", bin + ":" + path}, {"PRJ", prj}},
                                          .watchdog_seconds = 300});
}

std::size_t files_named(const fs::path& dir, const std::string& start, const std::string& end) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    count += name.starts_with(start) && name.ends_with(end);
  }
  return count;
}

const char* const task_ranges[4][2] = {
    {"2000", "2004"}, {"2005", "2009"}, {"2010", "2014"}, {"2015", "2019"}};

TEST(LongRun, ParallelRecipeRunsAsWritten) {
  if (!on_path("parallel")) GTEST_SKIP() << "GNU parallel is not installed (Debian: parallel)";
  const std::string recipe = guide_recipe("parallel");
  ASSERT_NE(recipe.find("parallel "), std::string::npos) << "doc/guide.md holds no such recipe";
  temp_dir dir;
  const program_result result = run_commands(dir.path(), recipe);
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  // The job log: a line of column names, then a line per task whose seventh
  // column is its exit status.
  std::istringstream log(read_file(dir.path() / "runs.log"));
  std::string line;
  std::getline(log, line);
  int tasks = 0;
  while (std::getline(log, line)) {
    std::istringstream columns(line);
    std::string column;
    for (int k = 0; k < 7; ++k) columns >> column;
    EXPECT_EQ(column, "0") << line;
    ++tasks;
  }
  EXPECT_EQ(tasks, 4);

  const fs::path exp = dir.path() / "exp";
  EXPECT_EQ(files_named(exp, "grid_", ".asc"), 20u * 12 * 2);
  EXPECT_EQ(files_named(exp, "grid_", ".prj"), 20u * 12 * 2);
  // The cube in one run beside the grid tasks, not one per task.
  EXPECT_EQ(files_named(exp, "cube_", ".nc"), 0u);
  EXPECT_TRUE(fs::is_regular_file(exp / "cube.nc"));
  EXPECT_EQ(read_file(exp / "errors_cube.txt"), "");
  for (const auto& [first, last] : task_ranges) {
    SCOPED_TRACE(first);
    EXPECT_EQ(read_file(exp / ("errors_" + std::string(first) + ".txt")), "");
    const std::string console = read_file(exp / ("console_" + std::string(first) + ".txt"));
    EXPECT_TRUE(console.ends_with(progress_line(2, 12, std::stoi(last)))) << console;
    EXPECT_EQ(progress_lines(console).size(), 5u * 12 * 2 * 71);
  }
}

// The task cubes of the recipes, written as the parallel recipe's tasks
// write them, and the cube of one run over all their years: a 20-year sample
// and five cube runs, made once for the suite (ctest runs it as one process)
// and only by a test whose tools are installed.
class LongRunTaskCubes : public testing::Test {
 protected:
  static void TearDownTestSuite() { dir_.reset(); }
  // The directory holding the model, exp/cube_<first>.nc and whole.nc;
  // null when the sample or a cube run failed.
  static const temp_dir* cubes() {
    if (!dir_) {
      dir_ = std::make_unique<temp_dir>();
      made_ = make_cubes();
    }
    return made_ ? dir_.get() : nullptr;
  }

 private:
  static bool make_cubes() {
    if (run_program(MAKE_SAMPLE_EXE, {dir_->prefix() + "model", "--workload", "small", "--years",
                                      "2000", "2019", "--file", "out.bin"})
            .status != 0) {
      return false;
    }
    fs::create_directory(dir_->path() / "exp");
    for (const auto& [first, last] : task_ranges) {
      if (cube_run(first, last, "exp/cube_" + std::string(first) + ".nc").status != 0) return false;
    }
    return cube_run("2000", "2019", "whole.nc").status == 0;
  }
  static program_result cube_run(const std::string& first, const std::string& last,
                                 const std::string& cube) {
    return run_rangeasc_exe({dir_->prefix() + "model", "out.bin", dir_->prefix() + "exp/grid",
                             first, last, "2", "--no-grids", "--netcdf", dir_->prefix() + cube});
  }
  static inline std::unique_ptr<temp_dir> dir_;
  static inline bool made_ = false;
};

// Values compared by their bits, times as stored, with their units.
const char* const merged_report = R"(
import sys, numpy as np, netCDF4
merged, whole = (netCDF4.Dataset(name) for name in sys.argv[1:3])
for ds in (merged, whole):
    ds.set_auto_mask(False)
print("values equal:", np.array_equal(merged["out"][:].view(np.uint32), whole["out"][:].view(np.uint32)))
print(merged["time"].units, "|", whole["time"].units)
print("times equal:", np.array_equal(merged["time"][:], whole["time"][:]),
      np.array_equal(merged["time_bnds"][:], whole["time_bnds"][:]), len(whole["time"]))
print("compressed:", merged["out"].filters()["zlib"])
)";

TEST_F(LongRunTaskCubes, MergedByCdoTheyHoldWhatOneRunsCubeHolds) {
  if (!on_path("cdo")) GTEST_SKIP() << "CDO is not installed (Debian: cdo)";
  if (!python_has("numpy, netCDF4")) GTEST_SKIP() << "python3-netcdf4 is not installed";
  const temp_dir* dir = cubes();
  ASSERT_NE(dir, nullptr) << "the sample or a cube run failed";
  const std::string recipe = guide_recipe("merge");
  ASSERT_NE(recipe.find("cdo "), std::string::npos) << "doc/guide.md holds no such recipe";
  const program_result merge = run_commands(dir->path(), recipe);
  ASSERT_EQ(merge.status, 0) << merge.err;
  const program_result report = run_program(
      python, {"-c", merged_report, dir->prefix() + "exp/cube.nc", dir->prefix() + "whole.nc"});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out,
            "values equal: True\n"
            "days since 2000-01-01 | days since 2000-01-01\n"
            "times equal: True True 240\n"
            "compressed: True\n");
}

TEST_F(LongRunTaskCubes, XarrayOpensThemAsOneCube) {
  if (!python_has("numpy, xarray, dask")) {
    GTEST_SKIP() << "python3-xarray and python3-dask are not installed";
  }
  const temp_dir* dir = cubes();
  ASSERT_NE(dir, nullptr) << "the sample or a cube run failed";
  const std::string recipe = guide_recipe("open as one");
  ASSERT_NE(recipe.find("open_mfdataset"), std::string::npos)
      << "doc/guide.md holds no such recipe";
  const std::string script =
      "import os, sys\nos.chdir(sys.argv[1])\n" + recipe +
      "import numpy as np\n"
      "whole = xr.open_dataset('whole.nc')\n"
      "print('values equal:', np.array_equal(cube.out.values.view(np.uint32), "
      "whole.out.values.view(np.uint32)))\n"
      "print('times equal:', np.array_equal(cube.time.values, "
      "whole.time.values), cube.out.shape)\n";
  const program_result report = run_program(python, {"-c", script, dir->path().string()});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_TRUE(report.out.ends_with("values equal: True\ntimes equal: True (240, 2, 90, 180)\n"))
      << report.out;
}

}  // namespace
