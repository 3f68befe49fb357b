// Whole-program tests: --check foresees the status the run ends with, for
// every output (the grids, the cube, both) and the ways each can end. Each
// case runs the check and then the run itself on the same arguments.
#include <gtest/gtest.h>
#include <sys/mount.h>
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
using testing_support::float_records;
using testing_support::model_directory;
using testing_support::program_result;
using testing_support::two_cell_year;
using testing_support::worked_example_table;

// Five cells on a 4 by 2 grid, four of them outside it.
const char* const five_cell_table =
    "5 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n"
    "1 1 2 1 1\n2 1 90 1 1\n3 1 1 90 1\n4 1 -50 1 1\n5 1 1 -50 1\n";
// A header grid of no positions: 0 columns and -4 rows.
const char* const empty_grid_table = "1 0 -4 10.0 20.0 12.0 21.0 0.5 2000 2000\n1 1 1 1 1\n";

std::string blocks_of(int cells) {
  std::vector<float> records;
  for (int month = 1; month <= 12; ++month) {
    records.insert(records.end(), {static_cast<float>(cells), 2000.0f, static_cast<float>(month)});
    for (int i = 1; i <= cells; ++i) records.push_back(static_cast<float>(month * 10 + i));
  }
  return float_records(records);
}

// The two-cell year whose last block stores another count and is cut short.
std::string cut_last_block_with_wrong_count() {
  std::string bytes = two_cell_year();
  const std::string three = float_records({3.0f});
  bytes.replace(11 * 5 * 4, 4, three);
  bytes.resize(bytes.size() - 4);
  return bytes;
}

// Every position of a 256 by 256 grid a cell.
constexpr int square_edge = 256;
std::string full_square_table() {
  std::string text = std::to_string(square_edge * square_edge) + " " + std::to_string(square_edge) +
                     " " + std::to_string(square_edge) + " 0.0 0.0 256.0 256.0 1.0 2000 2000\n";
  int number = 0;
  for (int y = 1; y <= square_edge; ++y) {
    for (int x = 1; x <= square_edge; ++x) {
      text +=
          std::to_string(++number) + " 1 " + std::to_string(x) + " " + std::to_string(y) + " 1\n";
    }
  }
  return text;
}
// A year of one layer whose values look random to deflate.
std::string full_square_blocks() {
  std::uint32_t state = 12345;
  return testing_support::model_output_blocks(
      square_edge * square_edge, 2000, 1, 1, [&state](int, int, int) {
        std::vector<float> values(square_edge * square_edge);
        for (float& value : values) {
          state = state * 1664525u + 1013904223u;
          value = static_cast<float>(state >> 8) / 65536.0f;
        }
        return values;
      });
}

// A horizontal and a vertical system in one: CF has no grid mapping for it.
std::string compound_prj(const fs::path& folder) {
  const fs::path file = folder / "compound.prj";
  testing_support::write_file(
      file, "COMPD_CS[\"WGS 84 + height\"," + testing_support::wgs84_prj() +
                ",VERT_CS[\"height\",VERT_DATUM[\"Ellipsoid\",2002],UNIT[\"metre\",1.0]]]");
  return file.string();
}

struct agreement_case {
  const char* name;
  std::string table;
  std::string model_output;
  // OUT, NODIR, HERE and MODEL stand for the grids' directory, a directory
  // that does not exist, the model directory and the model output file; GRID
  // for the run's first grid; COMPOUND for a compound coordinate system's
  // .prj.
  std::vector<std::string> options;
  bool grid_directory_missing;
  int status;
  // The run's own status where the check can only warn (status 4, the cube
  // may not fit); -1: the check's.
  int run_status = -1;
  // A tmpfs of this size mounted on the grids' directory (needs root).
  const char* small_output = nullptr;
};
void PrintTo(const agreement_case& c, std::ostream* out) { *out << c.name; }

const agreement_case agreement_cases[] = {
    {"Grids", worked_example_table, two_cell_year(), {}, false, 0},
    {"GridsAndCube", worked_example_table, two_cell_year(), {"--netcdf", "OUT/c.nc"}, false, 0},
    {"CubeOnly",
     worked_example_table,
     two_cell_year(),
     {"--no-grids", "--netcdf", "OUT/c.nc"},
     false,
     0},
    {"GridDirectoryMissing", worked_example_table, two_cell_year(), {}, true, 1},
    {"CubeOnlyGridDirectoryMissing",
     worked_example_table,
     two_cell_year(),
     {"--no-grids", "--netcdf", "HERE/c.nc"},
     true,
     0},
    {"CubeDirectoryMissing",
     worked_example_table,
     two_cell_year(),
     {"--netcdf", "NODIR/c.nc"},
     false,
     1},
    {"CubeIsTheModelOutput",
     worked_example_table,
     two_cell_year(),
     {"--netcdf", "MODEL"},
     false,
     1},
    {"CubeIsAGrid", worked_example_table, two_cell_year(), {"--netcdf", "GRID"}, false, 1},
    {"SummaryIsAGrid", worked_example_table, two_cell_year(), {"--summary", "GRID"}, false, 1},
    {"CubeVariableTakenByTime",
     worked_example_table,
     two_cell_year(),
     {"--netcdf", "OUT/c.nc", "--netcdf-variable", "time"},
     false,
     1},
    {"CubeLeavesCellsOut",
     five_cell_table,
     blocks_of(5),
     {"--no-grids", "--netcdf", "OUT/c.nc"},
     false,
     3},
    // A dimension of no length would be NetCDF's unlimited one.
    {"CubeOfAnEmptyGrid",
     empty_grid_table,
     blocks_of(1),
     {"--no-grids", "--netcdf", "OUT/c.nc"},
     false,
     1},
    {"CubeOfAGridWithoutRows",
     "1 3 0 10.0 20.0 12.0 21.0 0.5 2000 2000\n1 1 1 1 1\n",
     blocks_of(1),
     {"--netcdf", "OUT/c.nc"},
     false,
     1},
    {"CubeOnAProjectionCfCannotMap",
     worked_example_table,
     two_cell_year(),
     {"--netcdf", "OUT/c.nc", "--prj", "COMPOUND"},
     false,
     0},
    {"GridsLeaveCellsOut", five_cell_table, blocks_of(5), {}, false, 3},
    // Cut inside the last block: refused before the first grid, before the
    // block's count is read.
    {"CutLastBlockWithAnotherCount",
     worked_example_table,
     cut_last_block_with_wrong_count(),
     {},
     false,
     2},
    {"CutLastBlock",
     worked_example_table,
     two_cell_year().substr(0, 11 * 5 * 4 + 16),
     {},
     false,
     2},
    {"GisGrids", worked_example_table, two_cell_year(), {"--gis"}, false, 0},
    // Years the file does not hold, found before the first grid.
    {"YearBeforeTheFile",
     "2 4 2 10.0 20.0 12.0 21.0 0.5 2001 2001\n1 1 2 1 1\n2 1 4 2 1\n",
     two_cell_year(),
     {},
     false,
     2},
    {"NoWholeYear", worked_example_table, two_cell_year().substr(0, 5 * 4), {}, false, 2},
    // One block of 3 cells under a table of 2: not cut, but another table's.
    {"FileOfAnotherTable",
     worked_example_table,
     testing_support::float_records({3, 2000, 1, 0.25f, 12.5f, 7}),
     {},
     false,
     1},
    // 256 by 256 cells of values deflate cannot shrink: about 3 MB once
    // compressed on a file system of 1 MiB, where the coordinates fit.
    {"CubeMayNotFit",
     full_square_table(),
     full_square_blocks(),
     {"--no-grids", "--netcdf", "OUT/c.nc"},
     false,
     4,
     2,
     "size=1m"},
};

class CheckAgreesWithRun : public ::testing::TestWithParam<agreement_case> {};

TEST_P(CheckAgreesWithRun, OnTheStatus) {
  const agreement_case& c = GetParam();
  model_directory model;
  model.cell_table(c.table);
  model.model_output(c.model_output);
  const fs::path out = model.path() / "out";
  model.output_to(out);
  std::vector<std::string> options;
  for (const std::string& option : c.options) {
    std::string text = option;
    const auto put = [&text](const std::string& name, const std::string& value) {
      if (text.starts_with(name)) text = value + text.substr(name.size());
    };
    put("OUT", out.string());
    put("NODIR", (model.path() / "nodir").string());
    put("HERE", model.path().string());
    put("MODEL", model.model_output_file().string());
    put("GRID", model.grid_path(2000, 1).string());
    put("COMPOUND", compound_prj(model.path()));
    options.push_back(text);
  }
  if (c.grid_directory_missing) fs::remove(out);
  if (c.small_output != nullptr) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    if (::mount("tmpfs", out.c_str(), "tmpfs", 0, c.small_output) != 0) {
      GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
    }
  }
  options.push_back("--check");
  const program_result check = model.run(2000, 2000, 1, options);
  options.pop_back();
  EXPECT_EQ(check.status, c.status) << check.out << check.err;
  if (!c.grid_directory_missing) {
    EXPECT_TRUE(model.output_empty());
  }
  const program_result run = model.run(2000, 2000, 1, options);
  if (c.small_output != nullptr) ::umount(out.c_str());
  EXPECT_EQ(run.status, c.run_status < 0 ? c.status : c.run_status) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckAgreesWithRun, ::testing::ValuesIn(agreement_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A cube that leaves cells out says so in one error-stream line, and the
// check names the reason in its verdict.
TEST(CubeHeaderRule, OneLineForTheCellsLeftOut) {
  model_directory model;
  model.cell_table(five_cell_table);
  model.model_output(blocks_of(5));
  const fs::path out = model.path() / "out";
  model.output_to(out);
  const std::string cube = (out / "c.nc").string();
  const program_result run = model.run(2000, 2000, 1, {"--no-grids", "--netcdf", cube});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err,
            "rangeasc: 4 of 5 cells lie outside the header's grid of 4 columns by 2 rows "
            "(ncols, nrows) and are not in " +
                cube + "\n");
  EXPECT_TRUE(fs::exists(cube));
  const program_result check =
      model.run(2000, 2000, 1, {"--no-grids", "--netcdf", cube, "--check"});
  EXPECT_NE(check.out.find(" Verdict: the run would write the NetCDF cube, but 4 of 5 cells would "
                           "not be in the NetCDF cube"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("Grids the run would write"), std::string::npos) << check.out;
}

// Under --no-grids the verdict speaks of the cube.
TEST(Check, CubeOnlyVerdictNamesTheCube) {
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(two_cell_year());
  model.output_to(model.path() / "out");
  const std::string cube = (model.path() / "out" / "c.nc").string();
  const program_result check =
      model.run(2000, 2000, 1, {"--no-grids", "--netcdf", cube, "--check"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find(" Verdict: the run would write the NetCDF cube from blocks that agree"),
            std::string::npos)
      << check.out;
}

// A directory that cannot be reached is named as such, not as a lack of room.
TEST(Check, MissingDirectoryIsNamed) {
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(two_cell_year());
  model.output_to(model.path() / "out");
  fs::remove(model.path() / "out");
  const program_result check = model.run(2000, 2000, 1, {"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("the directory where the grids go does not exist"), std::string::npos)
      << check.err;
}

}  // namespace
