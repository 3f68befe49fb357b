// Whole-program tests of the series (--series FILE with --cells or
// --points): its values against the grids at the cells' positions, cells
// out of the table's order, points on edges, --check's forecast, and the
// refusals, which stop the run before its first grid and leave no file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/model_directory.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::model_directory;
using testing_support::program_result;
using testing_support::read_file;

// The five cells of a 4 by 2 grid of 0.5 units from (10, 20), out of raster
// order; each value tells its cell, month and layer apart, and cell 12 has
// no data in February.
class series_model : public model_directory {
 public:
  series_model() {
    cell_table(
        "5 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n"
        "7 2 1 1 -1\n-4 0 4 1 5\n12 2 2 2 0\n3 -1 3 2 5\n9 1 1 2 2\n");
    model_output(5, 2000, 1, 2, [](int, int month, int layer) {
      std::vector<float> values;
      for (int cell = 0; cell < 5; ++cell) {
        values.push_back(static_cast<float>(month) + 0.25f * static_cast<float>(layer) +
                         0.125f * static_cast<float>(cell) - 3.0f);
      }
      if (month == 2) values[2] = -9999.0f;
      return values;
    });
    output_to(path());
  }
  std::string series() const { return (path() / "series.csv").string(); }
};

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
  if (line.ends_with(',')) fields.emplace_back();
  return fields;
}

// The value a grid file shows at a column and row, counted from 1.
float grid_value(const std::string& grid, long column, long row) {
  std::stringstream lines(grid);
  std::string line;
  for (long k = 0; k < 6 + row; ++k) std::getline(lines, line);
  std::stringstream items(line);
  float value = 0;
  for (long k = 0; k < column; ++k) items >> value;
  return value;
}

TEST(SeriesProgram, ValuesAreTheGridsAtTheCellsPositions) {
  series_model model;
  const program_result result =
      model.run(2000, 2000, 2, {"--series", model.series(), "--cells", "3,7,12,-4"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string csv = read_file(model.series());
  EXPECT_TRUE(
      csv.starts_with("year,month,layer,cell,zone,range_type,column,row,x,y,value\r\n"
                      "2000,1,1,3,-1,5,3,2,11.25,20.25,-1.375\r\n"
                      "2000,1,1,7,2,-1,1,1,10.25,20.75,-1.75\r\n"
                      "2000,1,1,12,2,0,2,2,10.75,20.25,-1.5\r\n"
                      "2000,1,1,-4,0,5,4,1,11.75,20.75,-1.625\r\n"
                      "2000,1,2,3,-1,5,3,2,11.25,20.25,-1.125\r\n"))
      << csv;
  // Every line against its grid: 24 blocks of 4 cells.
  std::stringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  int checked = 0, empty = 0;
  while (std::getline(lines, line)) {
    ASSERT_TRUE(line.ends_with('\r')) << line;
    line.pop_back();
    const std::vector<std::string> f = fields_of(line);
    ASSERT_EQ(f.size(), 11u) << line;
    const std::string grid = model.grid(std::stoi(f[0]), std::stoi(f[1]), std::stoi(f[2]));
    const float shown = grid_value(grid, std::stol(f[6]), std::stol(f[7]));
    if (f[10].empty()) {
      EXPECT_EQ(shown, -9999.0f) << line;
      ++empty;
    } else {
      EXPECT_EQ(std::strtof(f[10].c_str(), nullptr), shown) << line;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 96);
  EXPECT_EQ(empty, 2);  // cell 12 in February, both layers
}

TEST(SeriesProgram, PointsOnEdgesNameTheCellEastOrNorth) {
  series_model model;
  // On the edge between columns 1 and 2 of row 2, between rows 1 and 2 of
  // column 1, and on the grid's south edge.
  const program_result result = model.run(
      2000, 2000, 2, {"--points", "10.5,20.25;10.25,20.5;11,20", "--series", model.series()});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string csv = read_file(model.series());
  EXPECT_TRUE(
      csv.starts_with("year,month,layer,cell,zone,range_type,column,row,x,y,value\r\n"
                      "2000,1,1,12,2,0,2,2,10.75,20.25,-1.5\r\n"
                      "2000,1,1,7,2,-1,1,1,10.25,20.75,-1.75\r\n"
                      "2000,1,1,3,-1,5,3,2,11.25,20.25,-1.375\r\n"))
      << csv;
  EXPECT_EQ(testing_support::count_of(csv, "\r\n"), 1u + 24u * 3u);
}

TEST(SeriesProgram, CheckForeseesItsCellsAndBytes) {
  series_model model;
  const program_result result =
      model.run(2000, 2000, 2, {"--check", "--series", model.series(), "--cells", "9,3"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(" Series cell 9, zone 1, range type 2, column 1, row 2, centred at "
                            "10.25,20.25.\r\n Series cell 3, zone -1, range type 5, column 3, row "
                            "2, centred at 11.25,20.25.\r\n"),
            std::string::npos)
      << result.out;
  // The bytes the run would write at the most, and no file.
  const std::size_t at =
      result.out.find(" Series the run would write: " + model.series() + ", 48 lines, at most ");
  ASSERT_NE(at, std::string::npos) << result.out;
  const std::uint64_t most =
      std::stoull(result.out.substr(at + result.out.substr(at).find("most ") + 5));
  EXPECT_FALSE(fs::exists(model.series()));
  ASSERT_EQ(model.run(2000, 2000, 2, {"--series", model.series(), "--cells", "9,3"}).status, 0);
  const std::uint64_t written = fs::file_size(model.series());
  EXPECT_LE(written, most);
  EXPECT_GE(written + 48 * 15, most);  // no more than the longest value's room per line
}

struct refusal_case {
  const char* name;
  std::vector<std::string> options;  // FILE stands for the series' file
  const char* error;                 // the error stream, whole
  bool table_decides;                // refused once the cell table is read: --check foresees it
};

// Each refused before the first grid, status 1, nothing written.
const refusal_case refusals[] = {
    {"CellNotInTable",
     {"--series", "FILE", "--cells", "3,8"},
     "rangeasc: --cells: cell 8 is not in the cell table\n",
     true},
    {"DuplicateCell",
     {"--series", "FILE", "--cells", "3,7,3"},
     "rangeasc: --cells \"3,7,3\": it names cell 3 twice; the list is the model's cell numbers, "
     "as in the cell table, separated by commas (12,40,7)\n",
     false},
    {"PointOutsideTheGrid",
     {"--series", "FILE", "--points", "10.25,20.25;9.9,20.6"},
     "rangeasc: --points: no cell's square holds the point 9.9,20.6 (the nearest cell is 7, "
     "centred at 10.25,20.75)\n",
     true},
    {"TwoPointsInOneCell",
     {"--series", "FILE", "--points", "10.1,20.1;10.4,20.4"},
     "rangeasc: --points: the points 10.1,20.1 and 10.4,20.4 both lie in cell 9\n",
     true},
    {"MalformedPoints",
     {"--series", "FILE", "--points", "10.1;20.1"},
     "rangeasc: --points \"10.1;20.1\": \"10.1\" is not one point X,Y; the list is points X,Y "
     "in the grid's map units, separated by semicolons (10.25,-3.5;12,-4)\n",
     false},
    {"BothLists",
     {"--series", "FILE", "--cells", "3", "--points", "10.1,20.1"},
     "rangeasc: --cells and --points cannot both be given: the series takes its cells from one "
     "of them\n",
     false},
    {"CellsWithoutSeries", {"--cells", "3"}, "rangeasc: --cells needs --series FILE\n", false},
    {"PointsWithoutSeries",
     {"--points", "10.1,20.1"},
     "rangeasc: --points needs --series FILE\n",
     false},
    {"SeriesWithoutCells",
     {"--series", "FILE"},
     "rangeasc: --series needs --cells N,M,... or --points X,Y;... (the cells whose values it "
     "lists)\n",
     false},
};

void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.name; }

class SeriesRefusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(SeriesRefusal, StopsBeforeTheFirstGrid) {
  series_model model;
  std::vector<std::string> options = GetParam().options;
  for (std::string& option : options) {
    if (option == "FILE") option = model.series();
  }
  const program_result result = model.run(2000, 2000, 2, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, GetParam().error);
  EXPECT_EQ(result.out.find("Exporting layer"), std::string::npos) << result.out;
  EXPECT_TRUE(model.grid_files().empty());
  EXPECT_FALSE(fs::exists(model.series()));
  // --check foresees the refusals of the cells the table decides.
  options.push_back("--check");
  const program_result check = model.run(2000, 2000, 2, options);
  EXPECT_EQ(check.status, 1);
  const std::string error = GetParam().error;
  if (GetParam().table_decides) {
    EXPECT_EQ(check.err, "rangeasc: check: the run would stop: " +
                             error.substr(std::string("rangeasc: ").size()))
        << check.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, SeriesRefusal, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
