// Whole-program tests of the grids as GIS tools meet them: the plain header,
// the .prj beside every grid, and GDAL opening what the options write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
using testing_support::grid_pieces;
using testing_support::model_directory;
using testing_support::program_result;
using testing_support::python;
using testing_support::python_has;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::worked_example_grid;
using testing_support::worked_example_table;
using testing_support::write_file;

// The ESRI form of WGS 84; CR LF and no final line end, to show the bytes
// are copied as they are.
const std::string wgs84_prj =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
    "298.257223563]],\r\nPRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// A model directory with one year of one layer and the prj file. Default
// grids go to <dir>/grid_*, grids with options to <dir>/plain/grid_*.
class gis_model : public model_directory {
 public:
  gis_model(const std::string& table, const std::vector<float>& block) {
    cell_table(table);
    model_output(static_cast<int>(block.size()), 2000, 1, 1,
                 [&block](int, int, int) { return block; });
    write_file(path() / "wgs84.prj", wgs84_prj);
    fs::create_directory(path() / "plain");
  }

  program_result run_standard() {
    output_to(path());
    return run(2000, 2000, 1);
  }
  program_result run_gis_ready() {
    output_to(path() / "plain");
    return run(2000, 2000, 1, {"--plain-header", "--prj", path().string() + "/wgs84.prj"});
  }

  std::string root(bool with_options) const {
    return path().string() + (with_options ? "/plain/grid" : "/grid");
  }
  fs::path file(bool with_options, int month, const char* extension) const {
    const std::string name = "grid_" + grid_pieces(2000, month, 1) + extension;
    return with_options ? path() / "plain" / name : path() / name;
  }
};

std::size_t count_files(const fs::path& dir, const char* extension) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    count += entry.path().extension() == extension;
  return count;
}

// The grid with the blank that opens each of its six header lines removed.
std::string without_header_lead_in(const std::string& grid) {
  std::string plain;
  std::size_t at = 0;
  for (int line = 0; line < 6; ++line) {
    const std::size_t end = grid.find("\r\n", at) + 2;
    plain += grid.substr(at + 1, end - at - 1);
    at = end;
  }
  return plain + grid.substr(at);
}

TEST(GisProgram, OptionsChangeTheHeaderAndAddThePrjOnly) {
  gis_model model(worked_example_table, {0.25f, 12.5f});
  // An older, longer .prj of an earlier run is replaced whole.
  write_file(model.file(true, 3, ".prj"), wgs84_prj + "\r\nPROJCS[an older, longer one]");
  const auto plain = model.run_gis_ready();
  const auto standard = model.run_standard();
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(standard.status, 0);
  // The console is the same but for the output root the summary names.
  std::string console = plain.out;
  const std::string plain_root = model.root(true);
  console.replace(console.find(plain_root), plain_root.size(), model.root(false));
  EXPECT_EQ(console, standard.out);

  EXPECT_EQ(count_files(model.path(), ".prj"), 1u);  // wgs84.prj itself
  EXPECT_EQ(count_files(model.path() / "plain", ".asc"), 12u);
  EXPECT_EQ(count_files(model.path() / "plain", ".prj"), 12u);
  EXPECT_TRUE(read_file(model.file(true, 1, ".asc"))
                  .starts_with("ncols                    4\r\nnrows                    2\r\n"));
  for (int month = 1; month <= 12; ++month) {
    SCOPED_TRACE(month);
    EXPECT_EQ(read_file(model.file(false, month, ".asc")), worked_example_grid);
    EXPECT_EQ(read_file(model.file(true, month, ".asc")),
              without_header_lead_in(worked_example_grid));
    EXPECT_EQ(read_file(model.file(true, month, ".prj")), wgs84_prj);
  }
}

// Notepad's "UTF-8 with BOM" opens the file with a byte-order mark, which
// makes GDAL drop the coordinate system without a word: neither the .prj
// beside a grid nor the cube's WKT keeps it.
TEST(GisProgram, PrjByteOrderMarkIsLeftOut) {
  gis_model model(worked_example_table, {0.25f, 12.5f});
  const std::string mark = "\xEF\xBB\xBF";
  write_file(model.path() / "wgs84.prj", mark + wgs84_prj);
  const std::string cube = (model.path() / "plain" / "cube.nc").string();
  const program_result result = model.run(
      2000, 2000, 1,
      {"--plain-header", "--prj", (model.path() / "wgs84.prj").string(), "--netcdf", cube});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(model.file(false, 7, ".prj")), wgs84_prj);
  // The WKT stands in the cube twice, as crs_wkt and as spatial_ref.
  const std::string written = read_file(cube);
  const std::string wkt_start = "GEOGCS[\"GCS_WGS_1984\"";
  const std::size_t first = written.find(wkt_start);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(written.find(wkt_start, first + 1), std::string::npos);
  EXPECT_EQ(written.find(mark + wkt_start), std::string::npos);
}

// --gis is the three options a GIS needs: the same files, byte for byte, as
// --plain-header --full-grid --prj with the shipped WGS 84, and a --prj of
// the user's own in its place.
TEST(GisProgram, GisIsThePlainHeaderTheFullGridAndWgs84) {
  // Half-degree bounds: the window falls short of the header's grid.
  const char* const table = "2 4 2 10.25 20.0 12.25 21.0 0.5 2000 2000\n1 1 2 1 1\n2 1 4 2 1\n";
  const struct {
    const char* name;
    std::vector<std::string> gis;      // {prj} is the model's wgs84.prj
    std::vector<std::string> spelled;  // the same, spelled out
  } cases[] = {
      {"Shipped",
       {"--gis"},
       {"--plain-header", "--full-grid", "--prj", testing_support::wgs84_prj_path()}},
      {"OwnPrj", {"--gis", "--prj", "{prj}"}, {"--plain-header", "--full-grid", "--prj", "{prj}"}},
      {"OwnPrjFirst",
       {"--prj", "{prj}", "--gis"},
       {"--plain-header", "--full-grid", "--prj", "{prj}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gis_model model(table, {0.25f, 12.5f});
    const auto with_prj = [&model](std::vector<std::string> options) {
      for (std::string& option : options) {
        if (option == "{prj}") option = (model.path() / "wgs84.prj").string();
      }
      return options;
    };
    model.output_to(model.path() / "plain");
    ASSERT_EQ(model.run(2000, 2000, 1, with_prj(c.spelled)).status, 0);
    fs::create_directory(model.path() / "gis");
    model.output_to(model.path() / "gis");
    const program_result gis = model.run(2000, 2000, 1, with_prj(c.gis));
    ASSERT_EQ(gis.status, 0) << gis.err;
    EXPECT_EQ(gis.err, "");
    for (int month = 1; month <= 12; ++month) {
      for (const char* extension : {".asc", ".prj"}) {
        const std::string name = "grid_" + grid_pieces(2000, month, 1) + extension;
        EXPECT_EQ(read_file(model.path() / "gis" / name), read_file(model.path() / "plain" / name))
            << name;
      }
    }
  }
}

// GDAL's Python bindings report what GDAL makes of a grid: driver, coordinate
// system, geotransform, no-data value, type, and every value's bits.
const char* const gdal_report = R"(
import struct, sys
from osgeo import gdal
gdal.UseExceptions()
ds = gdal.Open(sys.argv[1])
srs = ds.GetSpatialRef()
match, confidence = srs.FindMatches()[0]
band = ds.GetRasterBand(1)
print(ds.GetDriver().ShortName)
print(srs.GetName(), match.GetAuthorityName(None), match.GetAuthorityCode(None), confidence)
print(" ".join(repr(v) for v in ds.GetGeoTransform()))
print(band.GetNoDataValue(), gdal.GetDataTypeName(band.DataType))
count = ds.RasterXSize * ds.RasterYSize
print(" ".join("%08x" % v for v in struct.unpack("=%dI" % count, band.ReadRaster())))
)";

// Whether GDAL opens a grid and whether it reads its values.
const char* const gdal_read = R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
ds = gdal.Open(sys.argv[1])
print("opened", ds.RasterXSize, "by", ds.RasterYSize)
try:
    ds.GetRasterBand(1).ReadRaster()
    print("values read")
except RuntimeError:
    print("values refused")
)";

std::string bits_of(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  char text[9];
  std::snprintf(text, sizeof text, "%08x", bits);
  return text;
}

TEST(GisProgram, GdalOpensTheGridWithItsCoordinateSystemAndExactValues) {
  if (!python_has("osgeo.gdal")) {
    GTEST_SKIP() << "GDAL's Python bindings are not installed (Debian: gdal-bin python3-gdal)";
  }
  // Every position of a 4 by 2 grid is a cell; the values need all nine
  // digits, or an exponent, to come back exactly.
  const std::vector<float> values = {1.0f / 3.0f, -123.456f, 1.0e-7f, 3.4028235e38f,
                                     16777215.0f, 2.5e-39f,  0.1f,    -9999.0f};
  std::string table = "8 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n";
  for (int i = 0; i < 8; ++i) {
    table += std::to_string(i + 1) + " 1 " + std::to_string(i % 4 + 1) + " " +
             std::to_string(i / 4 + 1) + " 1\n";
  }
  gis_model model(table, values);
  ASSERT_EQ(model.run_gis_ready().status, 0);
  ASSERT_EQ(model.run_standard().status, 0);
  const std::string standard = read_file(model.file(false, 7, ".asc"));
  const std::string plain = read_file(model.file(true, 7, ".asc"));
  EXPECT_EQ(plain, without_header_lead_in(standard));

  const auto report = run_program(python, {"-c", gdal_report, model.file(true, 7, ".asc")});
  ASSERT_EQ(report.status, 0) << report.err;
  std::string expected_bits;
  for (const float value : values) {
    if (!expected_bits.empty()) expected_bits += ' ';
    expected_bits += bits_of(value);
  }
  EXPECT_EQ(report.out,
            "AAIGrid\n"
            "WGS 84 EPSG 4326 100\n"
            "10.0 0.5 0.0 21.0 0.0 -0.5\n"
            "-9999.0 Float32\n" +
                expected_bits + "\n");
}

// A cell size of 0.1 on a span of 1: the header says 10 by 10, the window
// holds 8 by 8 (the single nearest 0.1 lies above it). GDAL opens the
// default grid by its header but cannot read its values; --full-grid writes
// the header's grid, every cell in place.
TEST(GisProgram, GdalOpensTheFullGridWhereTheWindowFallsShort) {
  if (!python_has("osgeo.gdal")) {
    GTEST_SKIP() << "GDAL's Python bindings are not installed (Debian: gdal-bin python3-gdal)";
  }
  std::string table = "100 10 10 0.0 0.0 1.0 1.0 0.1 2000 2000\n";
  std::vector<float> values;
  for (int row = 1; row <= 10; ++row) {
    for (int column = 1; column <= 10; ++column) {
      table += "1 1 " + std::to_string(column) + " " + std::to_string(row) + " 1\n";
      values.push_back(static_cast<float>(row * 100 + column));
    }
  }
  gis_model model(table, values);
  model.output_to(model.path());
  const program_result window_only = model.run(2000, 2000, 1, {"--plain-header"});
  EXPECT_EQ(window_only.status, 3);
  EXPECT_NE(window_only.err.find("8 rows of 8 values"), std::string::npos) << window_only.err;
  model.output_to(model.path() / "plain");
  const program_result full =
      model.run(2000, 2000, 1,
                {"--plain-header", "--full-grid", "--prj", model.path().string() + "/wgs84.prj"});
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(full.err, "");

  const auto report = run_program(python, {"-c", gdal_report, model.file(true, 1, ".asc")});
  ASSERT_EQ(report.status, 0) << report.err;
  std::string expected_bits;
  for (const float value : values) {
    if (!expected_bits.empty()) expected_bits += ' ';
    expected_bits += bits_of(value);
  }
  const std::string lines = report.out;
  EXPECT_EQ(lines.substr(lines.rfind('\n', lines.size() - 2) + 1), expected_bits + "\n");
  // Without --full-grid the grid is short of its header's rows: GDAL opens
  // it by its header and refuses to read its values.
  const auto short_grid = run_program(python, {"-c", gdal_read, model.file(false, 1, ".asc")});
  ASSERT_EQ(short_grid.status, 0) << short_grid.err;
  EXPECT_EQ(short_grid.out, "opened 10 by 10\nvalues refused\n");
  EXPECT_EQ(run_program(python, {"-c", gdal_read, model.file(true, 1, ".asc")}).out,
            "opened 10 by 10\nvalues read\n");
}

}  // namespace
