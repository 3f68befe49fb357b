// The series (--series FILE with --cells N,M,... or --points X,Y;...): a CSV
// in long form of chosen cells' values, one line per year, month, layer and
// cell, in the order the cells are given, for the cells where a modeller has
// field plots. The cells are found in the cell table once, before the first
// block; a cell the table does not hold, or a point no cell's square holds,
// stops the run (status 1) before anything is written. Written under a
// temporary name beside FILE like the summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/csv_file.h"
#include "export/output.h"

// A point in map units, as --points gives it.
struct map_point {
  double x = 0;
  double y = 0;
};

// The series' own settings: its file and its cells, as given.
struct series_settings {
  std::string path;                 // empty: no series
  std::vector<std::int32_t> cells;  // --cells: the model's cell numbers
  std::vector<map_point> points;    // --points
};

// A --cells or --points list read into settings: the error-stream line that
// refuses it (LF-ended), empty when it can be used.
std::string read_cell_list(std::string_view text, std::vector<std::int32_t>& cells);
std::string read_point_list(std::string_view text, std::vector<map_point>& points);

// A cell of the series, found in the cell table.
struct series_cell {
  std::size_t index = 0;  // its entry in the table, and its value's place in a block
  cell_entry entry;
  std::int64_t column = 0;  // as the cell table numbers them, from 1
  std::int64_t row = 0;
  double x = 0;  // the centre of its square, in map units
  double y = 0;
  // Its fields between the block's and its value: "17,3,4,2,1,10.75,20.25,".
  std::string fields;
};

// The series' cells in the order given, or why the run cannot write them.
struct series_choice {
  std::vector<series_cell> cells;
  std::string option;   // "--cells" or "--points"
  std::string refusal;  // "cell 99 is not in the cell table"; empty when none
};
// A point lies in the cell whose square holds it; a square holds its west
// and south edges and not its east and north ones, so that a point on an
// edge between two cells lies in the one east or north of it. The edges lie
// where the cube's coordinate bounds put them.
series_choice choose_series_cells(const run_settings& settings, const cell_table& table);

// The CSV's first line and one block's lines, each ending in CR LF.
extern const char* const series_heading;
void append_series_lines(std::string& lines, const block_position& at,
                         std::span<const series_cell> cells, std::span<const float> values);

class series_output final : public output {
 public:
  // Stops the run, status 1, when the cells cannot be found; then claims
  // FILE as the summary does.
  series_output(const run_settings& settings, const cell_table& table, run_record& record);

  void before_read(const block_position&) override {}
  // The block's lines. A failed write ends the run.
  void put_block(const block_position& at, std::span<const float> values) override;
  // Puts the complete series in FILE's place. A failure ends the run.
  void end_of_run() override;
  std::optional<std::string> mended_note() const override { return std::nullopt; }

 private:
  std::vector<series_cell> cells_;
  csv_file file_;
  std::string lines_;
};

output_forecast forecast_series(const run_settings& settings, const cell_table& table,
                                forecast_scope scope);

extern const output_driver series_driver;
