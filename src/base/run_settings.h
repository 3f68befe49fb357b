// The run's settings: the six arguments and the options after them, fixed
// once the command line has been read. Every module reads them; only the
// command line fills them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string_view trimmed(std::string_view text);  // without trailing blanks

// The cell table file, in the model directory beside the model output file.
inline constexpr const char* cell_table_file_name = "Rng_Data.vkd";

struct run_settings {
  std::vector<std::string> arguments;  // the command line after the program name

  // The six arguments, without trailing blanks.
  std::string in_path;  // ends in a backslash once read
  std::string file_name;
  std::string out_path_root;
  std::int32_t start_year = 0;
  std::int32_t end_year = 0;
  std::int32_t layers = 0;

  // Options after the six arguments.
  bool plain_header = false;  // header lines without their lead-in blank
  bool write_prj = false;     // prj_text beside every grid as <grid>.prj
  std::string prj_path;       // the --prj file, an input of the run
  std::string prj_text;
  bool full_grid = false;       // data lines cover the header's grid, not the window
  bool gis = false;             // --plain-header --full-grid, and WGS 84 unless --prj
  bool check_only = false;      // report what a run would do; write nothing
  std::string netcdf_path;      // the cube to write, if any
  std::string netcdf_variable;  // its data variable; empty: from the model output file's name
  bool no_grids = false;        // no grid or .prj file: the cube or the GeoTIFFs only
  bool cog = false;             // a Cloud-Optimized GeoTIFF beside each grid
  // What the cube's data variable holds: its CF attributes and a name per layer.
  std::string netcdf_units;
  std::string netcdf_long_name;
  std::string netcdf_standard_name;  // a name of the CF standard-name table
  std::vector<std::string> layer_names;
  std::string summary_path;  // the CSV of each block's counts and range, if any
  // --summary-by: a line per zone, per range type or per pair of them.
  bool summary_by_zone = false;
  bool summary_by_range_type = false;
  // The CSV of chosen cells' values, if any, and its cells: the model's cell
  // numbers (--cells) or points in map units (--points), as given.
  std::string series_path;
  std::vector<std::int32_t> series_cells;
  struct map_point {
    double x = 0;
    double y = 0;
  };
  std::vector<map_point> series_points;
};

// The model output file's path as the run builds it.
std::string model_output_path(const run_settings& settings);
// The run's input files, which no output may be.
std::vector<std::string> run_inputs(const run_settings& settings);
