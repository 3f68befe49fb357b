// The cube of a run (--netcdf FILE): one NetCDF-4 file holding every grid,
// the header's whole grid (as --full-grid writes it) for every year, month
// and layer. Begun before the first grid, handed each block's values, and
// put in FILE's place only when every slice is in; any other end leaves an
// older FILE as it was and no temporary file behind.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cells/raster_order.h"
#include "export/output.h"
#include "platform/platform.h"

namespace cube {
class writer;
}

// False in a build without the netCDF library or where it cannot be loaded;
// the reason then says which, in words.
bool netcdf_available();
std::string netcdf_unavailable_reason();
// Whether NetCDF can hold name as a variable's name.
bool netcdf_name_valid(const std::string& name);

output_forecast forecast_cube(const run_settings& settings, const cell_table& table);

class cube_output final : public output {
 public:
  // Checks FILE as a grid is checked (a regular file, not an input, not held
  // by another run) and creates the cube beside it; stops the run, status 1,
  // when it cannot.
  cube_output(const run_settings& settings, const cell_table& table, run_record& record);
  ~cube_output() override;
  cube_output(const cube_output&) = delete;
  cube_output& operator=(const cube_output&) = delete;

  void before_read(const block_position&) override {}
  // The block's slice. A refused write ends the run.
  void put_block(const block_position& at, std::span<const float> values) override;
  // Puts the complete cube in FILE's place. A failure ends the run.
  void end_of_run() override;
  // Cells outside the header's grid, which the cube leaves out.
  std::optional<std::string> mended_note() const override;

 private:
  std::string path_;
  std::int32_t start_year_;
  grid_window grid_;            // the header's grid
  raster_order order_;          // the cells inside it
  std::size_t cells_;           // in the table
  platform::output_file held_;  // FILE itself, held so no other run writes it
  bool created_file_ = false;   // FILE did not exist before this run
  std::unique_ptr<cube::writer> writer_;
  std::vector<float> slice_;
  bool finished_ = false;
};
