// Whole-program tests of the NetCDF cube: readers that are not ours (the
// netCDF4 Python module, xarray, GDAL) find every grid in it, and a run that
// does not complete leaves no cube and an older one as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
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
using testing_support::child_limits;
using testing_support::first_difference;
using testing_support::model_directory;
using testing_support::program_result;
using testing_support::progress_line;
using testing_support::python;
using testing_support::python_has;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::running_program;
using testing_support::wgs84_prj;
using testing_support::wgs84_prj_path;
using testing_support::write_file;

// A 4 by 3 grid of half degrees with four cells, one of them outside the
// window the bounds give (0.5 degrees short of the header's rows), so the
// cube shows what only --full-grid grids show.
const char* const cube_table =
    "4 4 3 10.0 20.0 12.0 21.25 0.5 2000 2001\n"
    "1 1 1 1 1\n"
    "2 1 4 1 1\n"
    "3 1 2 2 1\n"
    "4 1 3 3 1\n";

std::vector<float> block_values(int year, int month, int layer) {
  const float base = static_cast<float>(year - 2000) * 100.0f + static_cast<float>(month);
  return {base + 0.25f * static_cast<float>(layer), -base, base / 3.0f, 1.0e-7f * base};
}

class cube_model : public model_directory {
 public:
  cube_model() {
    cell_table(cube_table);
    model_output(4, 2000, 2, 2, block_values);
    write_file(path() / "wgs84.prj", wgs84_prj());
    output_to(path() / "out");
  }
  std::string cube() const { return (path() / "out" / "cube.nc").string(); }
  program_result run_cube(std::vector<std::string> options) const {
    options.insert(options.begin(), {"--netcdf", cube()});
    return run(2000, 2001, 2, options);
  }
  // Files whose name says they are a cube being written.
  std::size_t partial_files() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(path() / "out")) {
      const std::string name = entry.path().filename().string();
      count += name.starts_with(".cube.nc.rangeasc-") && name.ends_with(".partial");
    }
    return count;
  }
};

// Every slice against the --full-grid grid of the same run, bit for bit; the
// axes as a reader decodes them.
const char* const netcdf_report = R"(
import sys, numpy as np, netCDF4, xarray as xr
cube, grids = sys.argv[1], sys.argv[2]
ds = netCDF4.Dataset(cube)
v = ds["out"]
print(ds.file_format, v.dimensions, v.shape, v.dtype, v._FillValue, v.grid_mapping)
print(ds["time"].units, ds["time"].calendar, ds.Conventions)
same = 0
for t in range(24):
    for l in range(2):
        name = "%s_%d_%02d_%d.asc" % (grids, 2000 + t // 12, t % 12 + 1, l + 1)
        grid = np.loadtxt(name, skiprows=6, dtype=np.float32, ndmin=2)[::-1]
        cube_slice = np.asarray(v[t, l, :, :].filled(-9999.0), dtype=np.float32)
        same += np.array_equal(grid.view(np.uint32), cube_slice.view(np.uint32))
print("slices equal to their grids:", same)
x = xr.open_dataset(cube)
print(" ".join(str(d)[:10] for d in x.time.values[[0, 1, 13]]))
print(list(x.lat.values), list(x.lon.values), list(x.layer.values))
print(int(x.out.isnull().sum()))
)";

TEST(CubeProgram, ReadersFindEveryGridInIt) {
  if (!python_has("numpy, netCDF4, xarray")) {
    GTEST_SKIP() << "python3-netcdf4 and python3-xarray are not installed";
  }
  cube_model model;
  const program_result result = model.run_cube(
      {"--full-grid", "--plain-header", "--prj", (model.path() / "wgs84.prj").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(model.partial_files(), 0u);
  const auto report = run_program(
      python, {"-c", netcdf_report, model.cube(), (model.path() / "out" / "grid").string()});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out,
            "NETCDF4 ('time', 'layer', 'lat', 'lon') (24, 2, 3, 4) float32 -9999.0 crs\n"
            "days since 2000-01-01 standard CF-1.8\n"
            "slices equal to their grids: 48\n"
            "2000-01-16 2000-02-15 2001-02-15\n"
            "[20.25, 20.75, 21.25] [10.25, 10.75, 11.25, 11.75] [1, 2]\n"
            "384\n");
}

// The maps: zones and range types interleaved, negative, zero and repeated,
// the cells listed out of order.
const char* const mapped_table =
    "6 4 3 10.0 20.0 12.0 21.5 0.5 2000 2000\n"
    "41 3 4 1 -2\n"
    "7 -1 1 1 0\n"
    "12 0 2 2 5\n"
    "30 3 3 3 0\n"
    "8 -1 4 3 5\n"
    "99 2 1 3 0\n";

// Each map against the cell table, read independently of the program; and
// xarray's mean per zone of the first grid, values 0.5, 2.5, ..., 10.5.
const char* const maps_report = R"(
import sys, numpy as np, netCDF4, xarray as xr
cube, table = sys.argv[1], sys.argv[2]
values = open(table).read().split()
count, ncols, nrows = int(values[0]), int(values[1]), int(values[2])
cells = [[int(v) for v in values[10 + 5 * i:15 + 5 * i]] for i in range(count)]
ds = netCDF4.Dataset(cube)
print(ds["out"].ancillary_variables)
for name, field in (("zone", 1), ("range_type", 4), ("cell_number", 0)):
    v = ds[name]
    expected = np.full((nrows, ncols), -2147483647, dtype=np.int32)
    for c in cells:
        expected[nrows - c[3], c[2] - 1] = c[field]
    got = v[:].filled(-2147483647)
    print(name, v.dimensions, v.dtype, np.array_equal(got, expected), v.long_name, "|", v.comment)
x = xr.open_dataset(cube)
means = x.out.isel(time=0, layer=0).groupby(x.zone).mean()
print({int(k): float(m) for k, m in zip(means.zone.values, means.values)})
)";

TEST(CubeProgram, MapsHoldTheCellTablesNumbers) {
  if (!python_has("numpy, netCDF4, xarray")) {
    GTEST_SKIP() << "python3-netcdf4 and python3-xarray are not installed";
  }
  model_directory model;
  model.cell_table(mapped_table);
  model.model_output(6, 2000, 1, 1, [](int, int month, int) {
    std::vector<float> values;
    for (int i = 0; i < 6; ++i) values.push_back(static_cast<float>(2 * i + month) - 0.5f);
    return values;
  });
  const std::string cube = (model.path() / "maps.nc").string();
  const program_result result = model.run(2000, 2000, 1, {"--no-grids", "--netcdf", cube});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto report =
      run_program(python, {"-c", maps_report, cube, model.cell_table_file().string()});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out,
            "zone range_type cell_number\n"
            "zone ('lat', 'lon') int32 True zone | the model's own zone number of the cell, "
            "from the cell table\n"
            "range_type ('lat', 'lon') int32 True range type | the model's own range type "
            "number of the cell, from the cell table\n"
            "cell_number ('lat', 'lon') int32 True cell number | the model's own number of "
            "the cell, as the cell table numbers it\n"
            "{-1: 5.5, 0: 4.5, 2: 10.5, 3: 3.5}\n");
}

// The time axis around the calendar's edges, decoded as readers decode it:
// before 1583 the "standard" calendar is Julian, so the Gregorian days the
// cube counts are labelled proleptic Gregorian there; a century year is a
// leap year only when it divides by 400.
const char* const calendar_report = R"(
import sys, netCDF4
t = netCDF4.Dataset(sys.argv[1])["time"]
dates = netCDF4.num2date(t[:], t.units, t.calendar)
print(t.units, t.calendar, dates[1], dates[2], dates[13], dates[14])
)";

struct calendar_case {
  int first_year;
  const char* decoded;
};

class CubeCalendar : public ::testing::TestWithParam<calendar_case> {};

TEST_P(CubeCalendar, MonthsDecodeToTheirMiddles) {
  if (!python_has("netCDF4")) GTEST_SKIP() << "python3-netcdf4 is not installed";
  const calendar_case& c = GetParam();
  model_directory model;
  std::string table = cube_table;
  table.replace(table.find("2000 2001"), 9,
                std::to_string(c.first_year) + " " + std::to_string(c.first_year + 1));
  model.cell_table(table);
  model.model_output(4, c.first_year, 2, 1, block_values);
  model.output_to(model.path() / "out");
  const std::string cube = (model.path() / "out" / "cube.nc").string();
  const program_result result =
      model.run(c.first_year, c.first_year + 1, 1, {"--no-grids", "--netcdf", cube});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto report = run_program(python, {"-c", calendar_report, cube});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out, c.decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, CubeCalendar,
    ::testing::Values(
        calendar_case{1582,
                      "days since 1582-01-01 proleptic_gregorian 1582-02-15 00:00:00 "
                      "1582-03-16 12:00:00 1583-02-15 00:00:00 1583-03-16 12:00:00\n"},
        calendar_case{1583,
                      "days since 1583-01-01 standard 1583-02-15 00:00:00 1583-03-16 12:00:00 "
                      "1584-02-15 12:00:00 1584-03-16 12:00:00\n"},
        calendar_case{1899,
                      "days since 1899-01-01 standard 1899-02-15 00:00:00 1899-03-16 12:00:00 "
                      "1900-02-15 00:00:00 1900-03-16 12:00:00\n"}),
    [](const auto& info) { return "FirstYear" + std::to_string(info.param.first_year); });

const char* const gdal_report = R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
ds = gdal.Open('NETCDF:"%s":out' % sys.argv[1])
print(ds.RasterXSize, ds.RasterYSize, ds.RasterCount)
print(" ".join(repr(v) for v in ds.GetGeoTransform()))
print(ds.GetSpatialRef().GetName())
)";

TEST(CubeProgram, GdalPlacesItWithItsCoordinateSystem) {
  if (!python_has("osgeo.gdal")) GTEST_SKIP() << "python3-gdal is not installed";
  cube_model model;
  ASSERT_EQ(model.run_cube({"--no-grids", "--prj", (model.path() / "wgs84.prj").string()}).status,
            0);
  // --no-grids: the cube alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(model.path() / "out"), {}), 1);
  const auto report = run_program(python, {"-c", gdal_report, model.cube()});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out, "4 3 48\n10.0 0.5 0.0 21.5 0.0 -0.5\nWGS 84\n");
  // The layer dimension is one GDAL expects (axis "Z"): no warning on open.
  EXPECT_EQ(report.err.find("is not a Time dimension"), std::string::npos) << report.err;
}

TEST(CubeProgram, SameInputsGiveTheSameBytes) {
  cube_model model;
  ASSERT_EQ(model.run_cube({"--no-grids"}).status, 0);
  const std::string first = read_file(model.cube());
  ASSERT_EQ(model.run_cube({"--no-grids"}).status, 0);
  EXPECT_EQ(read_file(model.cube()), first);
}

// A run that does not write every slice leaves the older cube as it was, and
// nothing beside it: a failure (status 2, a year the model output file does
// not hold) and a stop (status 1, a grid file that cannot be created) after
// the cube has taken some slices.
TEST(CubeProgram, RunThatDoesNotCompleteLeavesTheOlderCube) {
  cube_model model;
  write_file(model.cube(), "an older cube");
  const program_result beyond = model.run(2000, 2002, 2, {"--netcdf", model.cube()});
  EXPECT_EQ(beyond.status, 2);
  EXPECT_EQ(first_difference("an older cube", read_file(model.cube())), "");
  EXPECT_EQ(model.partial_files(), 0u);
  fs::remove(model.path() / "out" / "grid_2001_03_1.asc");
  fs::create_directory(model.path() / "out" / "grid_2001_03_1.asc");
  const program_result stopped = model.run_cube({});
  EXPECT_EQ(stopped.status, 1) << stopped.err;
  EXPECT_NE(stopped.out.find(progress_line(2, 2, 2001)), std::string::npos) << stopped.out;
  EXPECT_EQ(first_difference("an older cube", read_file(model.cube())), "");
  EXPECT_EQ(model.partial_files(), 0u);
  fs::remove(model.path() / "out" / "grid_2001_03_1.asc");

  // No older cube: none is left either.
  fs::remove(model.cube());
  EXPECT_EQ(model.run(2000, 2002, 2, {"--netcdf", model.cube()}).status, 2);
  EXPECT_FALSE(fs::exists(model.cube()));
  EXPECT_EQ(model.partial_files(), 0u);
}

// Blocks that disagree with their year or month, or grids that do not match
// their header, end a complete run with status 3: the cube takes its name
// all the same, in place of an older one.
TEST(CubeProgram, RunEndingWithStatus3ReplacesTheOlderCube) {
  cube_model model;
  // The cell outside the window: the grids do not match their header.
  write_file(model.cube(), "an older cube");
  const program_result short_grids = model.run_cube({});
  EXPECT_EQ(short_grids.status, 3) << short_grids.err;
  const std::string cube = read_file(model.cube());
  EXPECT_TRUE(cube.starts_with("\x89HDF\r\n")) << cube.substr(0, 16);
  EXPECT_EQ(model.partial_files(), 0u);
  // Blocks that count the model's own years (1, 2) disagree with the
  // loop's years.
  model.model_output(4, 1, 2, 2, block_values);
  write_file(model.cube(), "an older cube");
  const program_result misaligned = model.run_cube({"--full-grid"});
  EXPECT_EQ(misaligned.status, 3) << misaligned.err;
  EXPECT_TRUE(read_file(model.cube()).starts_with("\x89HDF\r\n"));
  EXPECT_EQ(model.partial_files(), 0u);
}

// The data variable's name: from the model output file's name unless
// --netcdf-variable gives one, made a name NetCDF can hold and that none of
// the cube's coordinates has.
TEST(CubeProgram, DataVariableIsNamedAfterTheModelOutputOrTheOption) {
  const fs::path ncdump = "/usr/bin/ncdump";
  if (!fs::exists(ncdump)) GTEST_SKIP() << "ncdump is not installed (Debian: netcdf-bin)";
  const struct {
    const char* model_output;
    std::vector<std::string> options;
    const char* variable;
  } cases[] = {
      {"out.bin", {}, "out"},
      {"my run.bin", {}, "my_run"},
      {"2000.bin", {}, "v_2000"},
      {"time.bin", {}, "time_values"},
      {"lat.dat", {}, "lat_values"},
      {"layers", {}, "layers"},
      {"out.bin", {"--netcdf-variable", "biomass"}, "biomass"},
      {"time.bin", {"--netcdf-variable", "_x1"}, "_x1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model_output);
    cube_model model;
    model.name_model_output(c.model_output);
    std::vector<std::string> options = c.options;
    options.push_back("--no-grids");
    const program_result result = model.run_cube(options);
    ASSERT_EQ(result.status, 0) << result.err;
    const program_result header = run_program(ncdump, {"-h", model.cube()});
    EXPECT_NE(header.out.find(std::string("\tfloat ") + c.variable + "(time, layer, lat, lon) ;"),
              std::string::npos)
        << header.out;
  }
}

// A name NetCDF cannot hold is refused with the options, before the cell
// table is read.
TEST(CubeProgram, VariableNameNetcdfCannotHoldIsRefusedBeforeAnythingIsRead) {
  cube_model model;
  model.cell_table("not a cell table");
  const program_result bad_name = model.run_cube({"--netcdf-variable", "a/b"});
  EXPECT_EQ(bad_name.status, 1);
  EXPECT_EQ(bad_name.err,
            "rangeasc: --netcdf-variable: \"a/b\" is not a name NetCDF can hold (a letter or _ "
            "first, no / or control characters)\n");
  EXPECT_TRUE(model.output_empty());
}

// Slices larger than one tile (1024 by 1024 positions) are written tile by
// tile, and a tile without a cell not at all; read back whole, every cell is
// in place and every other position holds the fill value.
TEST(CubeProgram, SlicesOfSeveralTilesReadBackWhole) {
  if (!python_has("numpy, netCDF4")) GTEST_SKIP() << "python3-netcdf4 is not installed";
  // Grid rows count from the top, the cube's latitudes from the bottom. No
  // cell lies in the tile of rows 1 to 6 and columns 1025 to 1100.
  const int columns = 1100, rows = 1030;
  const int cells[][2] = {{1, 1},    {1024, 6},    {1024, 7}, {1, 1030},
                          {1025, 7}, {1100, 1030}, {512, 512}};
  std::string table = "7 1100 1030 0 0 1100 1030 1 2000 2000\n";
  std::string expected;
  for (int i = 0; i < 7; ++i) {
    table += std::to_string(i + 1) + " 1 " + std::to_string(cells[i][0]) + " " +
             std::to_string(cells[i][1]) + " 1\n";
  }
  model_directory model;
  model.cell_table(table);
  model.model_output(7, 2000, 1, 1, [](int, int month, int) {
    std::vector<float> values;
    for (int i = 1; i <= 7; ++i) values.push_back(static_cast<float>(month * 100 + i));
    return values;
  });
  const std::string cube = (model.path() / "cube.nc").string();
  const program_result result = model.run(2000, 2000, 1, {"--no-grids", "--netcdf", cube});
  ASSERT_EQ(result.status, 0) << result.err;
  const char* const report = R"(
import sys, numpy as np, netCDF4
ds = netCDF4.Dataset(sys.argv[1])
ds.set_auto_mask(False)
v = ds["out"][:]
print(v.shape, int((v == -9999.0).sum()))
for t in (0, 11):
    ys, xs = np.nonzero(v[t, 0] != -9999.0)
    print(" ".join("%d:%d,%d" % (v[t, 0, y, x], y, x) for y, x in zip(ys, xs)))
)";
  const program_result read_back = run_program(python, {"-c", report, cube});
  ASSERT_EQ(read_back.status, 0) << read_back.err;
  // The cells in the order of the cube's rows, then columns.
  std::vector<std::array<int, 3>> positions;  // row from the bottom, column, cell
  for (int i = 0; i < 7; ++i) positions.push_back({rows - cells[i][1], cells[i][0] - 1, i + 1});
  std::sort(positions.begin(), positions.end());
  for (const int month : {1, 12}) {
    std::string line;
    for (const auto& [y, x, cell] : positions) {
      line += (line.empty() ? "" : " ") + std::to_string(month * 100 + cell) + ":" +
              std::to_string(y) + "," + std::to_string(x);
    }
    expected += line + "\n";
  }
  EXPECT_EQ(read_back.out, "(12, 1, " + std::to_string(rows) + ", " + std::to_string(columns) +
                               ") " + std::to_string(12 * (rows * columns - 7)) + "\n" + expected);
}

// 1031 rows, which no count of 2 to 4 tiles divides, are tiles of 516 rows
// and one of 515. The short tile is stored as a whole chunk, its row beyond
// the grid holding the fill value, as HDF5 reads the chunk back raw.
TEST(CubeProgram, ShortEdgeTileHoldsTheFillValueBeyondTheGrid) {
  if (!python_has("numpy, h5py")) GTEST_SKIP() << "python3-h5py is not installed";
  model_directory model;
  model.cell_table("2 3 1031 0 0 3 1031 1 2000 2000\n1 1 1 1 1\n2 1 3 1031 1\n");
  model.model_output(2, 2000, 1, 1, [](int, int, int) { return std::vector<float>{1.5f, 2.5f}; });
  const std::string cube = (model.path() / "cube.nc").string();
  ASSERT_EQ(model.run(2000, 2000, 1, {"--no-grids", "--netcdf", cube}).status, 0);
  const char* const raw_chunk = R"(
import sys, zlib, h5py, numpy as np
data = h5py.File(sys.argv[1], "r")["out"]
mask, stored = data.id.read_direct_chunk((0, 0, 516, 0))
chunk = np.frombuffer(zlib.decompress(stored), dtype="<f4").reshape(516, 3)
print(data.shape, data.chunks, mask)
print(chunk[:515][chunk[:515] != -9999.0].tolist(), chunk[515].tolist())
)";
  const program_result read_back = run_program(python, {"-c", raw_chunk, cube});
  ASSERT_EQ(read_back.status, 0) << read_back.err;
  EXPECT_EQ(read_back.out,
            "(12, 1, 1031, 3) (1, 1, 516, 3) 0\n[1.5] [-9999.0, -9999.0, -9999.0]\n");
}

TEST(CubeProgram, InterruptedRunLeavesTheOlderCube) {
  model_directory model;
  // A grid of 8192 by 4096 positions that takes seconds to write.
  model.cell_table("2 8192 4096 0 0 8192 4096 1 2000 2000\n1 1 1 1 1\n2 1 8192 4096 1\n");
  model.model_output(2, 2000, 1, 1, [](int, int, int) { return std::vector<float>{1, 2}; });
  model.output_to(model.path() / "out");
  const std::string cube = (model.path() / "out" / "cube.nc").string();
  write_file(cube, "an older cube");
  running_program run(RANGEASC_EXE, model.arguments(2000, 2000, 1, {"--netcdf", cube}),
                      child_limits{.watchdog_seconds = 120});
  ASSERT_TRUE(run.wait_for_console("Exporting layer")) << run.finish().err;
  run.send_signal(SIGTERM);
  EXPECT_EQ(run.finish().status, 143);
  EXPECT_EQ(first_difference("an older cube", read_file(cube)), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(model.path() / "out"), {}), 2);  // and the grid
}

TEST(CubeProgram, CubeThatIsAnInputIsRefusedBeforeTheFirstGrid) {
  cube_model model;
  const std::string input = read_file(model.model_output_file());
  const program_result result =
      model.run(2000, 2001, 2, {"--netcdf", model.model_output_file().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.ends_with("The file is one of the run's input files.\r\n")) << result.out;
  EXPECT_EQ(result.out.find("Exporting layer"), std::string::npos);
  EXPECT_EQ(read_file(model.model_output_file()), input);
  EXPECT_TRUE(model.output_empty());

  const program_result no_cube = model.run(2000, 2001, 2, {"--no-grids"});
  EXPECT_EQ(no_cube.status, 1);
  EXPECT_EQ(no_cube.err, "rangeasc: --no-grids needs --netcdf FILE (it writes the cube only)\n");
}

// A netCDF library that cannot be loaded is met before the first grid, as
// any other cube that cannot be made: no grid, no cube, no temporary.
TEST(CubeProgram, LibraryThatCannotBeLoadedStopsTheRunBeforeTheFirstGrid) {
  if (testing_support::sanitized_build)
    GTEST_SKIP() << "the sanitizers' runtime must be the first library loaded";
  cube_model model;
  const child_limits limits{.environment = {{"LD_PRELOAD", NO_NETCDF_LIBRARY}}};
  const program_result result =
      model.run_limited(2000, 2001, 2, limits, {"--netcdf", model.cube()});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("cannot be loaded"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("Exporting layer"), std::string::npos) << result.out;
  EXPECT_TRUE(model.output_empty());
}

}  // namespace

// What the data are: --units, --long-name, --standard-name and --layer-names
// as the readers show them. Each reader that is installed is asked.
const char* const metadata_report = R"(
import sys, netCDF4, xarray as xr
ds = netCDF4.Dataset(sys.argv[1])
v = ds["out"]
print(v.units, "|", v.long_name, "|", v.standard_name, "|", v.coordinates)
x = xr.open_dataset(sys.argv[1])
print(list(x.out.coords["layer_name"].values), x.out.sel(layer=2).layer_name.item())
print(ds.title, "|", repr(ds["crs"].crs_wkt[-2:]))
)";

// One cube with what the data are, written once for the readers' tests.
class WhatTheDataAre : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model = new cube_model;
    // The .prj's line end is no part of the coordinate system.
    write_file(model->path() / "crlf.prj", wgs84_prj() + "\r\n");
    const program_result result =
        model->run_cube({"--no-grids", "--units", "g m-2", "--long-name", "green biomass",
                         "--standard-name", "vegetation_carbon_content", "--layer-names",
                         "grass,shrubs and trees", "--prj", (model->path() / "crlf.prj").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
  static void TearDownTestSuite() {
    delete model;
    model = nullptr;
  }
  static cube_model* model;
};
cube_model* WhatTheDataAre::model = nullptr;

TEST_F(WhatTheDataAre, ReachPythonsReaders) {
  if (!python_has("netCDF4, xarray")) GTEST_SKIP() << "needs python3-netcdf4 and python3-xarray";
  const auto report = run_program(python, {"-c", metadata_report, model->cube()});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out,
            "g m-2 | green biomass | vegetation_carbon_content | layer_name\n"
            "['grass', 'shrubs and trees'] shrubs and trees\n"
            "green biomass | ']]'\n");
}

// terra names the layers by their numbers; the guide's line gives them their
// names through ncdf4.
TEST_F(WhatTheDataAre, ReachTerra) {
  if (!fs::exists("/usr/bin/Rscript")) GTEST_SKIP() << "needs R (r-cran-terra, r-cran-ncdf4)";
  const auto terra = run_program(
      "/usr/bin/Rscript",
      {"-e",
       "if (!requireNamespace('terra', quietly = TRUE)) quit(status = 77); "
       "if (!requireNamespace('ncdf4', quietly = TRUE)) quit(status = 78); "
       "f <- commandArgs(TRUE)[1]; r <- terra::rast(f, subds = 'out'); "
       "cat(terra::nlyr(r), unique(terra::units(r)), '\\n'); cat(names(r)[1:3], '\\n'); "
       "names(r) <- paste(ncdf4::ncvar_get(ncdf4::nc_open(f), 'layer_name'), terra::time(r), "
       "sep = '_'); cat(names(r)[c(1:3, 48)], sep = '|')",
       model->cube()});
  if (terra.status == 77) GTEST_SKIP() << "needs r-cran-terra";
  if (terra.status == 78) GTEST_SKIP() << "needs r-cran-ncdf4";
  ASSERT_EQ(terra.status, 0) << terra.err;
  EXPECT_EQ(terra.out,
            "48 g m-2 \nout_layer=1_1 out_layer=2_1 out_layer=1_2 \n"
            "grass_2000-01-16|shrubs and trees_2000-01-16|grass_2000-02-15|"
            "shrubs and trees_2001-12-16");
}

TEST_F(WhatTheDataAre, ReachCdo) {
  if (!fs::exists("/usr/bin/cdo")) GTEST_SKIP() << "needs cdo";
  const auto cdo = run_program("/usr/bin/cdo", {"-s", "zaxisdes", model->cube()});
  ASSERT_EQ(cdo.status, 0) << cdo.err;
  EXPECT_NE(cdo.out.find("[ 0] = grass\n"), std::string::npos) << cdo.out;
  EXPECT_NE(cdo.out.find("[ 1] = shrubs and trees"), std::string::npos) << cdo.out;
}

TEST(CubeProgram, WhatTheDataAreIsRefusedWhenItCannotBeUsed) {
  cube_model model;
  const struct {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"--units", "g m\xC2\xB2"},
       "rangeasc: --units: \"g m\xC2\xB2\" is not printable ASCII (units as UDUNITS writes them: "
       "\"g m-2\", \"1\")\n"},
      {{"--standard-name", "biomass"},
       "rangeasc: --standard-name: \"biomass\" is not a name of the CF standard-name table "
       "(version 83)\n"},
      {{"--layer-names", "grass,shrub,trees"},
       "rangeasc: --layer-names gives 3 names for 2 layers\n"},
      {{"--layer-names", "grass,"},
       "rangeasc: --layer-names: \"grass,\" should be names separated by commas, none of them "
       "empty\n"},
      {{"--long-name", "two\nlines"},
       "rangeasc: --long-name: the text holds a control character\n"},
  };
  for (const auto& c : cases) {
    const program_result result = model.run_cube(c.options);
    EXPECT_EQ(result.status, 1) << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(fs::exists(model.cube()));
  }
  const program_result without_cube = model.run(2000, 2001, 2, {"--units", "1"});
  EXPECT_EQ(without_cube.status, 1);
  EXPECT_EQ(without_cube.err, "rangeasc: --units needs --netcdf FILE\n");

  // Units that cannot be the standard name's: said, and the cube written.
  const program_result warned = model.run_cube(
      {"--no-grids", "--units", "g", "--standard-name", "vegetation_carbon_content"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err,
            "rangeasc: warning: --units \"g\" cannot be converted to \"kg m-2\", the units of "
            "the standard name vegetation_carbon_content; CF readers will take the units as "
            "wrong\n");
  EXPECT_TRUE(fs::exists(model.cube()));

  // Powers too large for any unit are held at a bound, never wrapped round:
  // the units stay plainly not the name's.
  for (const char* units : {"m2147483647 m2147483647 kg m-2 m2", "m2147483647 m2147483647",
                            "m-99999999999999999999 kg", "kg m-2 s99999999999999999999"}) {
    SCOPED_TRACE(units);
    const program_result huge = model.run_cube(
        {"--no-grids", "--units", units, "--standard-name", "vegetation_carbon_content"});
    EXPECT_EQ(huge.status, 0);
    EXPECT_EQ(huge.err, "rangeasc: warning: --units \"" + std::string(units) +
                            "\" cannot be converted to \"kg m-2\", the units of the standard "
                            "name vegetation_carbon_content; CF readers will take the units as "
                            "wrong\n");
  }
}

// The CF conventions checker kept beside the project (../shared/cfcheck):
// the demo's cube with its units, and cubes on a UTM and an Albers .prj,
// without an error or a warning.
TEST(CubeProgram, CfCheckerFindsNoErrorAndNoWarning) {
  // RANGEASC_CFCHECKS names it where the project's folder has no ../shared.
  const char* named = std::getenv("RANGEASC_CFCHECKS");
  const fs::path checker =
      named != nullptr ? fs::path(named)
                       : fs::path(RANGEASC_SOURCE_DIR) / ".." / "shared" / "cfcheck" / "cfchecks";
  if (!fs::exists(checker)) {
    GTEST_SKIP() << "the CF checker is not at " << checker.string()
                 << " (the project's ../shared/cfcheck, or RANGEASC_CFCHECKS)";
  }
  if (!python_has("netCDF4")) GTEST_SKIP() << "python3-netcdf4 is not installed";
  testing_support::temp_dir dir;
  ASSERT_EQ(run_program(MAKE_SAMPLE_EXE, {dir.prefix() + "demo"}).status, 0);
  const std::string wgs84 = wgs84_prj_path();
  std::vector<std::pair<std::string, std::vector<std::string>>> cubes = {
      {"demo.nc",
       {dir.prefix() + "demo", "sample.bin", dir.prefix() + "demo", "2000", "2001", "2",
        "--no-grids", "--prj", wgs84, "--netcdf", dir.prefix() + "demo.nc", "--units", "g m-2"}}};
  // A 4 by 3 grid of 1 km cells in metres.
  model_directory projected;
  projected.cell_table(
      "4 4 3 500000.0 4000000.0 504000.0 4003000.0 1000.0 2000 2001\n"
      "1 1 1 1 1\n2 1 4 1 1\n3 1 2 2 1\n4 1 3 3 1\n");
  projected.model_output(4, 2000, 2, 2, block_values);
  // Both projections on WGS 84.
  const std::string& datum = wgs84_prj();
  write_file(projected.path() / "utm.prj",
             R"(PROJCS["WGS_1984_UTM_Zone_33N",)" + datum +
                 R"(,PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",500000.0],)"
                 R"(PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",15.0],)"
                 R"(PARAMETER["Scale_Factor",0.9996],PARAMETER["Latitude_Of_Origin",0.0],)"
                 R"(UNIT["Meter",1.0]])");
  write_file(projected.path() / "albers.prj",
             R"(PROJCS["Africa_Albers_Equal_Area_Conic",)" + datum +
                 R"(,PROJECTION["Albers"],PARAMETER["False_Easting",0.0],)"
                 R"(PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",25.0],)"
                 R"(PARAMETER["Standard_Parallel_1",20.0],PARAMETER["Standard_Parallel_2",-23.0],)"
                 R"(PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]])");
  for (const char* projection : {"utm", "albers"}) {
    const std::string name = std::string(projection) + ".nc";
    cubes.push_back({name, projected.arguments(
                               2000, 2001, 2,
                               {"--no-grids", "--prj",
                                (projected.path() / (std::string(projection) + ".prj")).string(),
                                "--netcdf", dir.prefix() + name, "--units", "1", "--standard-name",
                                "vegetation_area_fraction", "--layer-names", "grass,shrubs"})});
  }
  // Systems CF has no grid mapping for: the cube leaves it out, keeps the
  // axes the system gives, and says so in one warning.
  const std::string utm = read_file(projected.path() / "utm.prj");
  const std::pair<const char*, std::string> unmapped[] = {
      {"compound", "COMPD_CS[\"UTM + height\"," + utm +
                       ",VERT_CS[\"height\",VERT_DATUM[\"Ellipsoid\",2002],UNIT[\"metre\",1.0]]]"},
      {"bound", "BOUNDCRS[SOURCECRS[" + utm + "],TARGETCRS[" + datum +
                    "],ABRIDGEDTRANSFORMATION[\"none\",METHOD[\"Geocentric translations\"],"
                    "PARAMETER[\"X-axis translation\",0]]]"},
      {"unknown",
       R"(PROJCS["Somewhere",)" + datum + R"(,PROJECTION["Craster_Parabolic"],UNIT["Meter",1.0]])"},
      {"twice", utm + "\r\n" + utm + "\r\n"},
      {"no_wkt", "+proj=utm +zone=33 +datum=WGS84"},
  };
  std::vector<std::string> warned;
  for (const auto& [projection, text] : unmapped) {
    const std::string name = std::string(projection) + ".nc";
    write_file(projected.path() / (std::string(projection) + ".prj"), text);
    cubes.push_back({name, projected.arguments(
                               2000, 2001, 2,
                               {"--no-grids", "--prj",
                                (projected.path() / (std::string(projection) + ".prj")).string(),
                                "--netcdf", dir.prefix() + name})});
    warned.push_back(name);
  }
  for (const auto& [name, arguments] : cubes) {
    SCOPED_TRACE(name);
    const program_result run = testing_support::run_rangeasc_exe(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    if (std::find(warned.begin(), warned.end(), name) != warned.end()) {
      EXPECT_TRUE(
          run.err.starts_with("rangeasc: warning: the NetCDF cube leaves out the grid "
                              "mapping of "))
          << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    const program_result checked = run_program(checker.string(), {dir.prefix() + name});
    if (checked.out.find("ERRORS detected:") == std::string::npos &&
        (checked.err.find("No module named") != std::string::npos ||
         checked.err.find("udunits") != std::string::npos)) {
      GTEST_SKIP() << "the CF checker cannot run here (Debian: python3-future libudunits2-0 "
                      "udunits-bin):\n"
                   << checked.err;
    }
    EXPECT_NE(checked.out.find("ERRORS detected: 0\n"), std::string::npos) << checked.out;
    // Text that is no WKT gives x and y no unit, which CF only advises.
    if (name != "no_wkt.nc") {
      EXPECT_NE(checked.out.find("WARNINGS given: 0\n"), std::string::npos) << checked.out;
    }
  }
}
