// Whole-program tests of --cog: GDAL's COG validator, gdalinfo, rasterio and
// terra read every shape around a tile's size and the bench workloads, find
// the values of the --full-grid grids bit for bit and the overviews as the
// mean of the full-resolution values, and place the files in the coordinate
// system the cube's crs holds; a run that does not complete leaves no
// GeoTIFF of its block and no temporary behind.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/model_directory.h"
#include "support/program.h"
#include "support/tiff_reader.h"

namespace {

namespace fs = std::filesystem;
using testing_support::child_limits;
using testing_support::model_directory;
using testing_support::on_path;
using testing_support::program_result;
using testing_support::python;
using testing_support::python_has;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::running_program;
using testing_support::write_file;

// A grid of columns x rows half degrees from (10, 20) with cells spread over
// it (at most about 3000), one layer of one year; quarters as values, whose
// means a double sums exactly.
class cog_model : public model_directory {
 public:
  cog_model(int columns, int rows) {
    std::string table;
    int cells = 0;
    const long positions = static_cast<long>(columns) * rows;
    const long step = std::max(1L, positions / 3000);
    for (long p = 0; p < positions; p += step) {
      const long column = 1 + p % columns;
      const long row = 1 + p / columns;
      table += std::to_string(++cells) + " 1 " + std::to_string(column) + " " +
               std::to_string(row) + " 1\n";
    }
    cell_table(std::to_string(cells) + " " + std::to_string(columns) + " " + std::to_string(rows) +
               " 10.0 20.0 " + std::to_string(10 + columns * 0.5) + " " +
               std::to_string(20 + rows * 0.5) + " 0.5 2000 2000\n" + table);
    model_output(cells, 2000, 1, 1, [cells](int, int month, int) {
      std::vector<float> values(static_cast<std::size_t>(cells));
      for (int i = 0; i < cells; ++i) values[i] = static_cast<float>((i * 37 + month) % 4001) / 4;
      return values;
    });
    output_to(out());
  }
  fs::path out() const { return path() / "out"; }
  std::string root() const { return (out() / "grid").string(); }
  std::string tif(int month) const {
    return root() + "_2000_" + (month < 10 ? "0" : "") + std::to_string(month) + "_1.tif";
  }
};

// Every GeoTIFF of a run: GDAL's validator with its full check, the values
// against the --full-grid grid of the same block and each overview against
// the mean of the full-resolution values it covers, both bit for bit.
const char* const gdal_shapes = R"(
import glob, sys, numpy as np
from osgeo import gdal
from osgeo_utils.samples import validate_cloud_optimized_geotiff as cog
gdal.UseExceptions()
root = sys.argv[1]
files = sorted(glob.glob(root + "_*.tif"))
valid = equal = overviews_equal = 0
for name in files:
    warnings, errors, details = cog.validate(name, check_tiled=True, full_check=True)
    valid += not errors and not warnings
    ds = gdal.Open(name)
    band = ds.GetRasterBand(1)
    values = band.ReadAsArray()
    if len(sys.argv) > 2:
        grid = np.loadtxt(name[:-4] + ".asc", skiprows=6, dtype=np.float32, ndmin=2)
        equal += np.array_equal(values.view(np.uint32), grid.view(np.uint32))
    # The sums and counts of the full-resolution values under each overview
    # pixel, from the previous overview's two by two.
    total = np.where(values == -9999, 0.0, values.astype(np.float64))
    count = (values != -9999).astype(np.float64)
    same = True
    for k in range(band.GetOverviewCount()):
        h, w = total.shape
        total = np.pad(total, ((0, h % 2), (0, w % 2)))
        count = np.pad(count, ((0, h % 2), (0, w % 2)))
        total = total[0::2, 0::2] + total[0::2, 1::2] + total[1::2, 0::2] + total[1::2, 1::2]
        count = count[0::2, 0::2] + count[0::2, 1::2] + count[1::2, 0::2] + count[1::2, 1::2]
        with np.errstate(invalid="ignore", divide="ignore"):
            mean = np.where(count == 0, -9999, total / count).astype(np.float32)
        same &= np.array_equal(band.GetOverview(k).ReadAsArray().view(np.uint32), mean.view(np.uint32))
    overviews_equal += same
ds = gdal.Open(files[0])
band = ds.GetRasterBand(1)
print(len(files), "files,", valid, "valid,", equal, "equal to their grids,", overviews_equal,
      "with overviews that are means")
print(ds.RasterXSize, ds.RasterYSize, [(o.XSize, o.YSize) for o in
      (band.GetOverview(k) for k in range(band.GetOverviewCount()))])
print(" ".join(repr(v) for v in ds.GetGeoTransform()), ds.GetSpatialRef().GetAuthorityCode(None),
      band.GetNoDataValue(), band.DataType == gdal.GDT_Float32,
      ds.GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE"), ds.GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"))
)";

struct shape_case {
  int columns;
  int rows;
  std::string overviews;  // as the script prints them
};

class CogShape : public ::testing::TestWithParam<shape_case> {};

TEST_P(CogShape, ValidatorAndGdalFindTheGridsValuesAndMeans) {
  if (!python_has("osgeo.gdal, numpy, osgeo_utils.samples.validate_cloud_optimized_geotiff")) {
    GTEST_SKIP() << "GDAL's Python bindings are not installed (Debian: gdal-bin python3-gdal)";
  }
  const shape_case& c = GetParam();
  cog_model model(c.columns, c.rows);
  const program_result result =
      model.run(2000, 2000, 1, {"--full-grid", "--plain-header", "--cog"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto report = run_program(python, {"-c", gdal_shapes, model.root(), "grids"});
  ASSERT_EQ(report.status, 0) << report.err;
  const double top = 20 + c.rows * 0.5;
  char geotransform[64];
  std::snprintf(geotransform, sizeof geotransform, "10.0 0.5 0.0 %.1f 0.0 -0.5", top);
  EXPECT_EQ(report.out,
            "12 files, 12 valid, 12 equal to their grids, 12 with overviews that are "
            "means\n" +
                std::to_string(c.columns) + " " + std::to_string(c.rows) + " " + c.overviews +
                "\n" + geotransform + " 4326 -9999.0 True COG DEFLATE\n");
  // The validator's own command, as users run it.
  const auto validator =
      run_program(python, {"-m", "osgeo_utils.samples.validate_cloud_optimized_geotiff",
                           "--full-check=yes", model.tif(1)});
  EXPECT_EQ(validator.status, 0) << validator.out << validator.err;
  EXPECT_NE(validator.out.find("is a valid cloud optimized GeoTIFF"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CogShape,
                         ::testing::Values(shape_case{1, 1, "[]"}, shape_case{700, 1, "[(350, 1)]"},
                                           shape_case{1, 700, "[(1, 350)]"},
                                           shape_case{511, 511, "[]"}, shape_case{512, 512, "[]"},
                                           shape_case{513, 513, "[(257, 257)]"},
                                           shape_case{1025, 3, "[(513, 2), (257, 1)]"}),
                         [](const ::testing::TestParamInfo<shape_case>& info) {
                           return std::to_string(info.param.columns) + "x" +
                                  std::to_string(info.param.rows);
                         });

// The bench workloads that make_sample writes: the global grid beside its
// --full-grid grids, and the largest window alone (its ASCII grids would be
// 2 GB).
struct workload_case {
  const char* workload;
  int layers;
  bool with_grids;
  std::string shape;
};

class CogWorkload : public ::testing::TestWithParam<workload_case> {};

TEST_P(CogWorkload, ValidatorAndGdalStatisticsAgree) {
  if (!python_has("osgeo.gdal, numpy, osgeo_utils.samples.validate_cloud_optimized_geotiff")) {
    GTEST_SKIP() << "GDAL's Python bindings are not installed (Debian: gdal-bin python3-gdal)";
  }
  const workload_case& c = GetParam();
  model_directory model;
  ASSERT_EQ(run_program(MAKE_SAMPLE_EXE, {model.path().string(), "--workload", c.workload,
                                          "--years", "2000", "2000", "--file", "out.bin"})
                .status,
            0);
  model.output_to(model.path() / "out");
  std::vector<std::string> options = {"--cog"};
  if (c.with_grids) options.insert(options.end(), {"--full-grid", "--plain-header"});
  if (!c.with_grids) options.push_back("--no-grids");
  const program_result result = model.run(2000, 2000, c.layers, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> arguments = {"-c", gdal_shapes,
                                        (model.path() / "out" / "grid").string()};
  if (c.with_grids) arguments.push_back("grids");
  const auto report = run_program(python, arguments);
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string files = std::to_string(12 * c.layers);
  EXPECT_TRUE(report.out.starts_with(files + " files, " + files + " valid, " +
                                     (c.with_grids ? files : "0") + " equal to their grids, " +
                                     files + " with overviews that are means\n" + c.shape + "\n"))
      << report.out;
  if (on_path("gdalinfo")) {
    const auto info = run_program(
        "/usr/bin/gdalinfo", {"-stats", (model.path() / "out" / "grid_2000_01_1.tif").string()});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("LAYOUT=COG"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("NoData Value=-9999"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Minimum="), std::string::npos) << info.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Workloads, CogWorkload,
    ::testing::Values(workload_case{"global", 2, true, "720 360 [(360, 180)]"},
                      workload_case{
                          "max-random", 1, false,
                          "4320 2160 [(2160, 1080), (1080, 540), (540, 270), (270, 135)]"}),
    [](const ::testing::TestParamInfo<workload_case>& info) {
      std::string name = info.param.workload;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// rasterio and terra read every GeoTIFF of a run as the --full-grid grid
// of the same block, bit for bit.
const char* const rasterio_values = R"(
import glob, sys, numpy as np, rasterio
files = sorted(glob.glob(sys.argv[1] + "_*.tif"))
equal = 0
for name in files:
    with rasterio.open(name) as ds:
        values = ds.read(1)
        described = ds.descriptions[0], ds.nodata, ds.units[0], ds.tags(1).get("long_name")
    grid = np.loadtxt(name[:-4] + ".asc", skiprows=6, dtype=np.float32, ndmin=2)
    equal += np.array_equal(values.view(np.uint32), grid.view(np.uint32))
print(len(files), equal, described)
)";

const char* const terra_values = R"(
suppressMessages(library(terra))
args <- commandArgs(trailingOnly = TRUE)
files <- Sys.glob(paste0(args[1], "_*.tif"))
equal <- 0
for (f in files) {
  equal <- equal + identical(as.vector(values(rast(f))),
                             as.vector(values(rast(sub("\\.tif$", ".asc", f)))))
}
cat(length(files), equal, names(rast(files[1])), "\n")
)";

// The run both readers read: the GeoTIFFs beside their --full-grid grids.
void write_grids_for_readers(const cog_model& model) {
  const program_result result =
      model.run(2000, 2000, 1,
                {"--full-grid", "--plain-header", "--cog", "--netcdf-variable", "npp", "--units",
                 "g m-2", "--long-name", "net primary production"});
  ASSERT_EQ(result.status, 0) << result.err;
}

// Each reader a test of its own: R and terra take seconds to start, and the
// two run side by side.
TEST(CogProgram, RasterioReadsTheGridsValues) {
  if (!python_has("numpy, rasterio"))
    GTEST_SKIP() << "rasterio is not installed (python3-rasterio)";
  cog_model model(513, 7);
  ASSERT_NO_FATAL_FAILURE(write_grids_for_readers(model));
  const auto report = run_program(python, {"-c", rasterio_values, model.root()});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out, "12 12 ('npp', -9999.0, 'g m-2', 'net primary production')\n");
}

TEST(CogProgram, TerraReadsTheGridsValues) {
  if (!on_path("Rscript")) GTEST_SKIP() << "R is not installed (Debian: r-cran-terra)";
  cog_model model(513, 7);
  ASSERT_NO_FATAL_FAILURE(write_grids_for_readers(model));
  const auto terra = run_program("/usr/bin/Rscript", {"-e", terra_values, model.root()});
  if (terra.status != 0 && terra.err.find("there is no package called") != std::string::npos) {
    GTEST_SKIP() << "terra is not installed (Debian: r-cran-terra)";
  }
  ASSERT_EQ(terra.status, 0) << terra.err;
  EXPECT_EQ(terra.out, "12 12 npp \n");
}

// The coordinate system as GDAL and rasterio read it from a GeoTIFF and
// GDAL from the cube's crs: the projection's parameters and the ellipsoid's
// axes (datum names aside, which user-defined keys do not carry).
const char* const described_crs = R"(
import sys
from osgeo import gdal, osr
gdal.UseExceptions()
def described(srs):
    parts = {}
    for part in srs.ExportToProj4().split():
        key, _, value = part.lstrip("+").partition("=")
        if key in ("datum", "ellps", "towgs84", "no_defs", "type"):
            continue
        try:
            value = repr(round(float(value), 9))
        except ValueError:
            pass
        parts[key] = value
    parts["a"] = repr(round(srs.GetSemiMajor(), 6))
    parts["rf"] = repr(round(srs.GetInvFlattening(), 6))
    return " ".join(k + "=" + v for k, v in sorted(parts.items()))
def of_proj(text):
    srs = osr.SpatialReference()
    srs.ImportFromProj4(text)
    return srs
)";

// The cube's system as GDAL reads it; a cube without a grid mapping has
// CF's latitude and longitude, which are WGS 84's.
const char* const crs_report = R"(
tif, cube = sys.argv[1], sys.argv[2]
from_cube = gdal.Open('NETCDF:"%s":out' % cube).GetSpatialRef()
if from_cube is None:
    from_cube = osr.SpatialReference()
    from_cube.ImportFromEPSG(4326)
from_cube = described(from_cube)
from_tif = described(gdal.Open(tif).GetSpatialRef())
same_in_rasterio = "not read"
try:
    import rasterio
    with rasterio.open(tif) as ds:
        srs = osr.SpatialReference()
        srs.ImportFromWkt(ds.crs.to_wkt())
        same_in_rasterio = described(srs) == from_cube
except ImportError:
    pass
print(from_tif == from_cube, same_in_rasterio, gdal.Open(tif).GetSpatialRef().GetAuthorityCode(None))
print(from_tif)
)";

// terra's PROJ strings of each GeoTIFF and cube given in pairs, compared as
// above.
const char* const terra_crs = R"(
suppressMessages(library(terra))
args <- commandArgs(trailingOnly = TRUE)
for (i in seq(1, length(args), by = 2)) {
  cat(crs(rast(args[i]), proj = TRUE), "\n", sep = "")
  cat(crs(rast(args[i + 1], subds = "out"), proj = TRUE), "\n", sep = "")
}
)";
const char* const same_proj = R"(
tif, cube = sys.argv[1], sys.argv[2]
print(described(of_proj(tif)) == described(of_proj(cube)) if cube else "cube without one")
)";

struct crs_case {
  const char* name;
  std::string wkt;         // empty: no --prj
  std::string projection;  // the start of what the script prints on its second line
  const char* code;        // the EPSG code GDAL finds, "None" for none
};

const std::string wgs84_esri =
    R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],)"
    R"(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])";

const crs_case crs_cases[] = {
    crs_case{"None", "", "a=6378137.0 proj=longlat rf=298.257224", "4326"},
    crs_case{"UtmByItsCode",
             R"(PROJCS["WGS 84 / UTM zone 33N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS )"
             R"(84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],)"
             R"(PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",)"
             R"(0.0174532925199433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4326"]],)"
             R"(PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],)"
             R"(PARAMETER["central_meridian",15],PARAMETER["scale_factor",0.9996],)"
             R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1,)"
             R"(AUTHORITY["EPSG","9001"]],AXIS["Easting",EAST],AXIS["Northing",NORTH],)"
             R"(AUTHORITY["EPSG","32633"]])",
             "a=6378137.0 proj=utm rf=298.257224 units=m zone=33.0", "32633"},
    crs_case{"AlbersByItsParameters",
             R"(PROJCS["World_Albers",)" + wgs84_esri +
                 R"(,PROJECTION["Albers"],PARAMETER["False_Easting",0.0],)"
                 R"(PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",-96.0],)"
                 R"(PARAMETER["Standard_Parallel_1",29.5],PARAMETER["Standard_Parallel_2",45.5],)"
                 R"(PARAMETER["Latitude_Of_Origin",37.5],UNIT["Meter",1.0]])",
             "a=6378137.0 lat_0=37.5 lat_1=29.5 lat_2=45.5 lon_0=-96.0 proj=aea", "None"},
    crs_case{"ConformalConicOnGrs80ByItsParameters",
             R"(PROJCS["ETRS89_LCC_Europe",GEOGCS["GCS_ETRS_1989",DATUM["D_ETRS_1989",)"
             R"(SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],)"
             R"(UNIT["Degree",0.0174532925199433]],PROJECTION["Lambert_Conformal_Conic"],)"
             R"(PARAMETER["False_Easting",4000000.0],PARAMETER["False_Northing",2800000.0],)"
             R"(PARAMETER["Central_Meridian",10.0],PARAMETER["Standard_Parallel_1",35.0],)"
             R"(PARAMETER["Standard_Parallel_2",65.0],PARAMETER["Latitude_Of_Origin",52.0],)"
             R"(UNIT["Meter",1.0]])",
             "a=6378137.0 lat_0=52.0 lat_1=35.0 lat_2=65.0 lon_0=10.0 proj=lcc", "None"}};

// Every case's run is made once for the suite, and terra reads all of them
// in one R process: R and terra take seconds to start.
class CogCoordinateSystem : public ::testing::TestWithParam<crs_case> {
 protected:
  struct written {
    std::unique_ptr<cog_model> model;
    program_result result;
    std::string cube;
  };
  static void SetUpTestSuite() {
    runs = new std::vector<written>;
    std::vector<std::string> pairs = {"-e", terra_crs};
    for (const crs_case& c : crs_cases) {
      written run{std::make_unique<cog_model>(4, 3), {}, {}};
      run.cube = (run.model->out() / "cube.nc").string();
      std::vector<std::string> options = {"--cog", "--no-grids", "--netcdf", run.cube};
      if (!c.wkt.empty()) {
        write_file(run.model->path() / "system.prj", c.wkt);
        options.insert(options.end(), {"--prj", (run.model->path() / "system.prj").string()});
      }
      run.result = run.model->run(2000, 2000, 1, options);
      pairs.insert(pairs.end(), {run.model->tif(1), run.cube});
      runs->push_back(std::move(run));
    }
    if (on_path("Rscript")) terra = new program_result(run_program("/usr/bin/Rscript", pairs));
  }
  static void TearDownTestSuite() {
    delete runs;
    runs = nullptr;
    delete terra;
    terra = nullptr;
  }
  // Where a case stands in the table, and so among the runs.
  static std::size_t index_of(const crs_case& c) {
    std::size_t index = 0;
    while (std::string(crs_cases[index].name) != c.name) ++index;
    return index;
  }
  static std::vector<written>* runs;
  static program_result* terra;
};
std::vector<CogCoordinateSystem::written>* CogCoordinateSystem::runs = nullptr;
program_result* CogCoordinateSystem::terra = nullptr;

TEST_P(CogCoordinateSystem, IsTheCubesInEveryReader) {
  if (!python_has("osgeo.gdal")) {
    GTEST_SKIP() << "GDAL's Python bindings are not installed (Debian: gdal-bin python3-gdal)";
  }
  const crs_case& c = GetParam();
  const std::size_t index = index_of(c);
  const written& run = (*runs)[index];
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  const auto report = run_program(
      python, {"-c", std::string(described_crs) + crs_report, run.model->tif(1), run.cube});
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string rasterio = python_has("rasterio") ? "True" : "not read";
  EXPECT_TRUE(report.out.starts_with("True " + rasterio + " " + c.code + "\n" + c.projection))
      << report.out;
  if (terra == nullptr) return;
  if (terra->err.find("there is no package called") != std::string::npos) return;
  ASSERT_EQ(terra->status, 0) << terra->err;
  // Two lines for each case, in the table's order.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < terra->out.size();) {
    const std::size_t end = std::min(terra->out.find('\n', start), terra->out.size());
    lines.push_back(terra->out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 2 * std::size(crs_cases)) << terra->out;
  const std::string from_tif = lines[2 * index];
  std::string from_cube = lines[2 * index + 1];
  if (from_cube.empty()) from_cube = "+proj=longlat +datum=WGS84 +no_defs";
  const auto same =
      run_program(python, {"-c", std::string(described_crs) + same_proj, from_tif, from_cube});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "True\n") << from_tif << "\n" << from_cube;
}

INSTANTIATE_TEST_SUITE_P(Systems, CogCoordinateSystem, ::testing::ValuesIn(crs_cases),
                         [](const ::testing::TestParamInfo<crs_case>& info) {
                           return std::string(info.param.name);
                         });

// What a directory holds: the names, and whether any is a temporary.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool complete_cog(const fs::path& file) {
  const std::string bytes = read_file(file);
  const std::span<const unsigned char> view(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            bytes.size());
  try {
    return testing_support::cog_layout_fault(view, testing_support::read_tiff(view)).empty();
  } catch (const testing_support::tiff_fault&) {
    return false;
  }
}

// Without --prj and with --prj alike, the same blocks give the same bytes;
// --cog --no-grids writes the GeoTIFFs and nothing else.
TEST(CogProgram, SameBlocksGiveTheSameBytesAndNoGridsLeavesTheGeoTiffsAlone) {
  cog_model model(600, 5);
  ASSERT_EQ(model.run(2000, 2000, 1, {"--cog", "--no-grids"}).status, 0);
  const std::string first = read_file(model.tif(7));
  std::vector<std::string> expected;
  for (int month = 1; month <= 12; ++month) {
    expected.push_back(fs::path(model.tif(month)).filename().string());
    EXPECT_TRUE(complete_cog(model.tif(month))) << month;
  }
  EXPECT_EQ(names_in(model.out()), expected);
  ASSERT_EQ(model.run(2000, 2000, 1, {"--cog", "--no-grids"}).status, 0);
  EXPECT_EQ(read_file(model.tif(7)), first);
}

// --check writes the first block's GeoTIFF in memory as the run will: the
// figure it gives for one file is the run's first file to the byte, and its
// estimate for all twelve lies within a fifth of what the run writes.
TEST(CogProgram, CheckEstimatesTheFilesFromTheFirstBlocksGeoTiff) {
  cog_model model(600, 5);
  const program_result check = model.run(2000, 2000, 1, {"--cog", "--no-grids", "--check"});
  EXPECT_EQ(check.status, 0) << check.err;
  ASSERT_EQ(model.run(2000, 2000, 1, {"--cog", "--no-grids"}).status, 0);
  const std::size_t line = check.out.find("Cloud-Optimized GeoTIFFs the run would write: ");
  ASSERT_NE(line, std::string::npos) << check.out;
  EXPECT_EQ(check.out.substr(line, check.out.find("; free space", line) - line),
            "Cloud-Optimized GeoTIFFs the run would write: 12, at most 37763640 bytes of values "
            "before compression, about 190344 bytes once compressed (the first block's GeoTIFF "
            "written as the run will, 15862 bytes, for each of 12 files)");
  EXPECT_NE(check.out.find("as the run will, " + std::to_string(fs::file_size(model.tif(1))) +
                           " bytes, for each of 12 files"),
            std::string::npos)
      << check.out;
  std::uintmax_t written = 0;
  for (int month = 1; month <= 12; ++month) written += fs::file_size(model.tif(month));
  const double estimate = 12.0 * static_cast<double>(fs::file_size(model.tif(1)));
  EXPECT_LT(estimate, 1.2 * static_cast<double>(written));
  EXPECT_GT(estimate, static_cast<double>(written) / 1.2);
}

// A coordinate system the keys cannot describe: one warning on the error
// stream, and --check says so.
TEST(CogProgram, SystemHeldAsTextOnlyIsSaidOnceAndForeseen) {
  cog_model model(4, 3);
  write_file(model.path() / "sinusoidal.prj",
             R"(PROJCS["World_Sinusoidal",GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",)"
             R"(SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],)"
             R"(UNIT["Degree",0.0174532925199433]],PROJECTION["Sinusoidal"],)"
             R"(PARAMETER["Central_Meridian",0.0],UNIT["Meter",1.0]])"
             "\r\n");
  const std::vector<std::string> options = {"--cog", "--full-grid", "--prj",
                                            (model.path() / "sinusoidal.prj").string()};
  const std::string warning = "rangeasc: warning: the coordinate system of " +
                              (model.path() / "sinusoidal.prj").string() +
                              " has no EPSG code and is no projection the GeoTIFF keys describe: "
                              "the GeoTIFFs hold its text only, and GIS may not place them\n";
  const program_result result = model.run(2000, 2000, 1, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, warning);
  // The WKT stands as the citation, without the .prj's line end.
  EXPECT_NE(read_file(model.tif(1)).find("UNIT[\"Meter\",1.0]]|"), std::string::npos);
  std::vector<std::string> check = options;
  check.push_back("--check");
  const program_result foreseen = model.run(2000, 2000, 1, check);
  EXPECT_EQ(foreseen.status, 0) << foreseen.err;
  EXPECT_NE(foreseen.out.find("The coordinate system of --prj has no EPSG code and is no "
                              "projection the GeoTIFF keys describe: the GeoTIFFs would hold its "
                              "text only, and GIS may not place them."),
            std::string::npos)
      << foreseen.out;
}

// A GeoTIFF's name the run must not take stops it before its first grid,
// and --check foresees it; another output named like a GeoTIFF is refused
// as one named like a grid.
struct cog_refusal_case {
  const char* name;
  void (*plant)(const cog_model& model);
  std::vector<std::string> more;  // "TIF" is January's GeoTIFF
  std::string error;              // after "rangeasc: "; TIF replaced
};

class CogRefusal : public ::testing::TestWithParam<cog_refusal_case> {};

TEST_P(CogRefusal, ComesBeforeTheFirstGridAndIsForeseen) {
  const cog_refusal_case& c = GetParam();
  cog_model model(4, 3);
  fs::create_directories(model.out());
  c.plant(model);
  const auto before = names_in(model.out());
  std::vector<std::string> options = {"--cog"};
  for (std::string option : c.more) options.push_back(option == "TIF" ? model.tif(1) : option);
  const program_result result = model.run(2000, 2000, 1, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out.find("Exporting layer"), std::string::npos) << result.out;
  std::string error = c.error;
  error.replace(error.find("TIF"), 3, model.tif(1));
  EXPECT_EQ(result.err, "rangeasc: " + error + "\n");
  EXPECT_EQ(names_in(model.out()), before);
  options.push_back("--check");
  const program_result check = model.run(2000, 2000, 1, options);
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("rangeasc: check: the run would stop: "), std::string::npos)
      << check.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CogRefusal,
    ::testing::Values(
        cog_refusal_case{
            "SymbolicLink",
            [](const cog_model& model) {
              fs::create_symlink(model.path() / "elsewhere.tif", model.tif(1));
            },
            {},
            "cannot create TIF: the file is a symbolic link (name the file it leads to)"},
        cog_refusal_case{"Folder",
                         [](const cog_model& model) { fs::create_directory(model.tif(1)); },
                         {},
                         "cannot create TIF: not a regular file"},
        cog_refusal_case{"SummaryNamedLikeOne",
                         [](const cog_model&) {},
                         {"--summary", "TIF"},
                         "cannot create TIF: the file is one of the run's grid files"}),
    [](const ::testing::TestParamInfo<cog_refusal_case>& info) {
      return std::string(info.param.name);
    });

// A run interrupted while it writes GeoTIFFs leaves those before complete
// and no temporary: every file there is a whole GeoTIFF.
TEST(CogProgram, InterruptedRunLeavesOnlyCompleteFiles) {
  model_directory model;
  model.cell_table("2 8192 4096 0 0 8192 4096 1 2000 2000\n1 1 1 1 1\n2 1 8192 4096 1\n");
  model.model_output(2, 2000, 1, 1, [](int, int, int) { return std::vector<float>{1, 2}; });
  const fs::path out = model.path() / "out";
  model.output_to(out);
  running_program run(RANGEASC_EXE, model.arguments(2000, 2000, 1, {"--cog", "--no-grids"}),
                      child_limits{.watchdog_seconds = 120});
  ASSERT_TRUE(run.wait_for_console("Exporting layer           1 of month           2"));
  run.send_signal(SIGTERM);
  const program_result result = run.finish();
  EXPECT_EQ(result.status, 143);
  EXPECT_TRUE(result.err.starts_with("rangeasc: interrupted ")) << result.err;
  for (const std::string& name : names_in(out)) {
    EXPECT_TRUE(name.ends_with(".tif")) << name;
    EXPECT_TRUE(complete_cog(out / name)) << name;
  }
}

}  // namespace
