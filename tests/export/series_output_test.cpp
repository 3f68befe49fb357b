// The series' lists as the command line gives them, its cells found in a
// cell table by number and by point (edges, corners, outside the grid), and
// its lines byte for byte.
#include "export/series_output.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cells/range_cells.h"
#include "support/console_capture.h"
#include "support/files.h"

namespace {

using testing_support::capture_console;
using testing_support::temp_dir;
using testing_support::write_file;

struct list_case {
  const char* name;
  const char* text;
  const char* read;  // the numbers read, "x,y" for points; or the refusal's "why"
};

std::string cells_read(const char* text) {
  std::vector<std::int32_t> cells;
  const std::string refusal = read_cell_list(text, cells);
  if (!refusal.empty()) return refusal;
  std::string read;
  for (const std::int32_t cell : cells) read += std::to_string(cell) + " ";
  return read;
}

std::string points_read(const char* text) {
  std::vector<map_point> points;
  const std::string refusal = read_point_list(text, points);
  if (!refusal.empty()) return refusal;
  std::string read;
  for (const auto& point : points) {
    std::string x, y;
    append_shortest(x, point.x);
    append_shortest(y, point.y);
    read += x + "," + y + " ";
  }
  return read;
}

const std::string cells_usage =
    "; the list is the model's cell numbers, as in the cell table, separated by commas "
    "(12,40,7)\n";
const std::string points_usage =
    "; the list is points X,Y in the grid's map units, separated by semicolons "
    "(10.25,-3.5;12,-4)\n";

// The cells in the order given, negative numbers and blanks around items
// included; everything else refused with the list quoted.
const list_case cell_lists[] = {
    {"OutOfOrder", "12,40,7", "12 40 7 "},
    {"NegativeAndBlanks", " -3 , 5,0", "-3 5 0 "},
    {"Largest", "2147483647", "2147483647 "},
    {"Duplicate", "4,9,4", "rangeasc: --cells \"4,9,4\": it names cell 4 twice"},
    {"EmptyItem", "5,,3", "rangeasc: --cells \"5,,3\": an item is empty"},
    {"TrailingComma", "5,", "rangeasc: --cells \"5,\": an item is empty"},
    {"NotANumber", "5,x", "rangeasc: --cells \"5,x\": \"x\" is not a cell number"},
    {"Fraction", "1.5", "rangeasc: --cells \"1.5\": \"1.5\" is not a cell number"},
    {"Plus", "+4", "rangeasc: --cells \"+4\": \"+4\" is not a cell number"},
    {"TooLarge", "2147483648",
     "rangeasc: --cells \"2147483648\": \"2147483648\" is not a cell number"},
};

void PrintTo(const list_case& c, std::ostream* out) { *out << c.name; }

class CellList : public ::testing::TestWithParam<list_case> {};

TEST_P(CellList, IsReadOrRefused) {
  const list_case& c = GetParam();
  const std::string read = c.read;
  EXPECT_EQ(cells_read(c.text), read.starts_with("rangeasc") ? read + cells_usage : read);
}

INSTANTIATE_TEST_SUITE_P(Lists, CellList, ::testing::ValuesIn(cell_lists),
                         [](const auto& info) { return std::string(info.param.name); });

const list_case point_lists[] = {
    {"Two", "10.25,-3.5;12,-4", "10.25,-3.5 12,-4 "},
    {"ExponentAndBlanks", " 1e2 , -0.5 ;3,4", "100,-0.5 3,4 "},
    {"Duplicate", "1,2;3,4;1,2",
     "rangeasc: --points \"1,2;3,4;1,2\": it names the point 1,2 twice"},
    {"HalfAPoint", "1,2;3", "rangeasc: --points \"1,2;3\": \"3\" is not one point X,Y"},
    {"ThreeNumbers", "1,2,3", "rangeasc: --points \"1,2,3\": \"1,2,3\" is not one point X,Y"},
    {"EmptyItem", "1,2;", "rangeasc: --points \"1,2;\": an item is empty"},
    {"NotANumber", "1,y", "rangeasc: --points \"1,y\": \"y\" is not a number"},
    {"Infinite", "inf,1", "rangeasc: --points \"inf,1\": \"inf\" is not a number"},
    {"NaN", "1,nan", "rangeasc: --points \"1,nan\": \"nan\" is not a number"},
};

class PointList : public ::testing::TestWithParam<list_case> {};

TEST_P(PointList, IsReadOrRefused) {
  const list_case& c = GetParam();
  const std::string read = c.read;
  EXPECT_EQ(points_read(c.text), read.starts_with("rangeasc") ? read + points_usage : read);
}

INSTANTIATE_TEST_SUITE_P(Lists, PointList, ::testing::ValuesIn(point_lists),
                         [](const auto& info) { return std::string(info.param.name); });

// A 4 by 2 grid of 0.5 units from (10, 20); five cells, listed out of raster
// order, with negative, zero and repeated zones and range types. Column 2
// and 3 of row 1 and column 4 of row 2 hold no cell. Centres: column 1 at
// x 10.25, row 1 at y 20.75.
constexpr const char* five_cells =
    "5 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n"
    "7 2 1 1 -1\n"
    "-4 0 4 1 5\n"
    "12 2 2 2 0\n"
    "3 -1 3 2 5\n"
    "9 1 1 2 2\n";

cell_table loaded(const char* text) {
  temp_dir dir;
  write_file(dir.path() / "Rng_Data.vkd", text);
  run_settings settings;
  settings.in_path = dir.path().string() + "\\";
  cell_table table;
  capture_console([&] { load_range_cells(settings, table); });
  return table;
}

// The cells chosen, "number@column,row" each, or the refusal.
std::string chosen(const run_settings& settings, const char* table = five_cells) {
  const series_choice choice = choose_series_cells(settings, loaded(table));
  if (!choice.refusal.empty()) return choice.option + ": " + choice.refusal;
  std::string text;
  for (const series_cell& cell : choice.cells) {
    text += std::to_string(cell.entry.number) + "@" + std::to_string(cell.column) + "," +
            std::to_string(cell.row) + " ";
  }
  return text;
}

run_settings by_cells(std::vector<std::int32_t> cells) {
  run_settings settings;
  settings.outputs.of<series_settings>().cells = std::move(cells);
  return settings;
}

TEST(SeriesCells, ByNumberInTheOrderGiven) {
  EXPECT_EQ(chosen(by_cells({3, 7, -4, 9})), "3@3,2 7@1,1 -4@4,1 9@1,2 ");
  EXPECT_EQ(chosen(by_cells({7, 99})), "--cells: cell 99 is not in the cell table");
  // A number the table lists twice names no one cell.
  EXPECT_EQ(chosen(by_cells({12}),
                   "3 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n7 1 1 1 1\n12 1 2 1 1\n12 1 3 1 1\n"),
            "--cells: the cell table lists cell 12 twice (entries 2 and 3); name it by a point "
            "in its square with --points");
}

struct point_case {
  const char* name;
  double x, y;
  const char* cell;  // as chosen() shows it
};

// A square holds its west and south edges: a point on an edge lies in the
// cell east or north of it, on the grid's west and south edges in the grid,
// on its east and north edges outside it.
const point_case point_cases[] = {
    {"Inside", 11.3, 20.1, "3@3,2 "},
    {"Centre", 10.25, 20.75, "7@1,1 "},
    {"EdgeBetweenColumns", 10.5, 20.25, "12@2,2 "},
    {"EdgeBetweenRows", 10.25, 20.5, "7@1,1 "},
    {"CornerOfFour", 11.5, 20.5, "-4@4,1 "},
    {"GridsSouthWestCorner", 10.0, 20.0, "9@1,2 "},
    {"GridsSouthEdge", 11.0, 20.0, "3@3,2 "},
    {"EastEdgeOutside", 12.0, 20.75,
     "--points: no cell's square holds the point 12,20.75 (the nearest cell is -4, centred at "
     "11.75,20.75)"},
    {"NorthEdgeOutside", 10.0, 21.0,
     "--points: no cell's square holds the point 10,21 (the nearest cell is 7, centred at "
     "10.25,20.75)"},
    {"SquareWithoutCell", 10.8, 20.9,
     "--points: no cell's square holds the point 10.8,20.9 (the nearest cell is 7, centred at "
     "10.25,20.75)"},
    {"FarOutside", -500.0, 1.0e6,
     "--points: no cell's square holds the point -500,1e+06 (the nearest cell is 7, centred at "
     "10.25,20.75)"},
};

void PrintTo(const point_case& c, std::ostream* out) { *out << c.name; }

class SeriesPoint : public ::testing::TestWithParam<point_case> {};

TEST_P(SeriesPoint, LiesInItsCell) {
  run_settings settings;
  settings.outputs.of<series_settings>().points = {{GetParam().x, GetParam().y}};
  EXPECT_EQ(chosen(settings), GetParam().cell);
}

INSTANTIATE_TEST_SUITE_P(Points, SeriesPoint, ::testing::ValuesIn(point_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SeriesCells, TwoPointsInOneCellAreRefused) {
  run_settings settings;
  settings.outputs.of<series_settings>().points = {{11.3, 20.1}, {10.25, 20.25}, {11.0, 20.0}};
  EXPECT_EQ(chosen(settings), "--points: the points 11.3,20.1 and 11,20 both lie in cell 3");
}

TEST(SeriesCells, APointLiesInTheCellTheGridsShowThere) {
  // Two cells in one square: the grids show the later one's value.
  run_settings settings;
  settings.outputs.of<series_settings>().points = {{10.6, 20.9}};
  EXPECT_EQ(chosen(settings, "2 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n5 1 2 1 1\n6 1 2 1 1\n"),
            "6@2,1 ");
}

TEST(SeriesLines, OnePerCellInTheOrderGivenByteForByte) {
  const cell_table table = loaded(five_cells);
  const series_choice choice = choose_series_cells(by_cells({3, 7, -4}), table);
  ASSERT_EQ(choice.refusal, "");
  std::string lines = series_heading;
  // Table order: 7, -4, 12, 3, 9; cell -4 holds no data.
  append_series_lines(lines, block_position{2003, 11, 2, "11"}, choice.cells,
                      std::vector<float>{0.1f, -9999.0f, 5.0f, -1.5e-7f, 2.0f});
  EXPECT_EQ(lines,
            "year,month,layer,cell,zone,range_type,column,row,x,y,value\r\n"
            "2003,11,2,3,-1,5,3,2,11.25,20.25,-1.5e-07\r\n"
            "2003,11,2,7,2,-1,1,1,10.25,20.75,0.1\r\n"
            "2003,11,2,-4,0,5,4,1,11.75,20.75,\r\n");
}

}  // namespace
