// The cube of a run (--netcdf FILE): one NetCDF-4 file holding every grid,
// the header's whole grid (as --full-grid writes it) for every year, month
// and layer. Begun before the first grid in a temporary file of the run's
// own beside FILE, handed each block's values, and put in FILE's place only
// when every slice is in; any other end leaves an older FILE as it was, and
// no temporary file behind but after SIGKILL (the next run on FILE removes
// that one). The slices are placed, compressed and written on a thread of
// the cube's own, fed a copy of each block, so that the grids and the cube
// share the machine's cores; the file holds the same bytes as one written
// without it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cells/raster_order.h"
#include "export/output.h"
#include "export/output_thread.h"
#include "platform/platform.h"

namespace cube {
class writer;
struct layout;
}  // namespace cube

// False in a build without the netCDF library; the reason then says so, in
// words. Otherwise it starts loading the library on a thread of its own, so
// that it is ready when the cube is begun (a library that cannot be loaded
// stops the run at the first block, with the reason).
bool netcdf_available();
std::string netcdf_unavailable_reason();
// Whether NetCDF can hold name as a variable's name.
bool netcdf_name_valid(const std::string& name);
// The CF standard name name is or is an alias of, with its canonical units;
// none when the table has neither.
struct cf_standard_name {
  std::string name;
  std::string canonical_units;
};
std::optional<cf_standard_name> find_cf_standard_name(const std::string& name);
// The version of the standard-name table the program holds.
std::string cf_standard_name_table_version();
// Whether units plainly cannot convert to canonical_units (both are read as
// powers of known units and their dimensions differ).
bool cf_units_plainly_differ(const std::string& units, const std::string& canonical_units);
// The data variable's name: --netcdf-variable's, or else the model output
// file's name without its extension, made a name NetCDF holds. The
// GeoTIFFs' band takes it as its description.
std::string netcdf_data_variable(const run_settings& settings);
// Whether a cube on some grid takes name for one of its own dimensions and
// coordinates; the names, listed for people ("time, time_bnds, ...").
bool netcdf_name_always_taken(const std::string& name);
std::string netcdf_names_taken_listed();

output_forecast forecast_cube(const run_settings& settings, const cell_table& table,
                              forecast_scope scope);

// The cube's driver record: its options (--netcdf and what describes the
// cube's data) and the rest the run asks of it.
// The cube's own settings: the file --netcdf names, empty when none.
struct cube_settings {
  std::string path;
};

extern const output_driver cube_driver;

class cube_output final : public output {
 public:
  // Checks FILE (a regular file or nothing, not a symbolic link, not an
  // input, not the console's file, not a grid or .prj file of the run, not
  // being written by another run) and the data variable's name, and creates
  // the temporary file, stopping the run, status 1, when it cannot; then the
  // cube's thread creates the cube in it, and a cube that cannot be created
  // (or a netCDF library that cannot be loaded) stops the run, status 1,
  // before the first grid. The thread then orders the cells.
  cube_output(const run_settings& settings, const cell_table& table, run_record& record);
  ~cube_output() override;
  cube_output(const cube_output&) = delete;
  cube_output& operator=(const cube_output&) = delete;

  void before_read(const block_position&) override {}
  // Hands the cube's thread a copy of the block for its slice. A write that
  // the thread found refused ends the run here, at the next block or at the
  // run's end.
  void put_block(const block_position& at, std::span<const float> values) override;
  // Waits for the last slice, then puts the complete cube in FILE's place. A
  // failure ends the run.
  void end_of_run() override;
  // Cells outside the header's grid, which the cube leaves out.
  std::optional<std::string> mended_note() const override;
  // The cube's file as it stands: the library writes it as slices come.
  std::uint64_t bytes_written() const override;

 private:
  std::string path_;
  std::int32_t start_year_;
  grid_window grid_;    // the header's grid
  raster_order order_;  // the cells inside it
  std::size_t cells_;   // in the table
  std::vector<std::string> inputs_;
  run_record& record_;
  platform::temporary_file temporary_;  // outlives the writer, which writes into it
  std::unique_ptr<cube::writer> writer_;
  platform::large_buffer slice_memory_;  // the thread's
  std::span<float> slice_;
  bool finished_ = false;

  struct block {
    std::int64_t time_index = 0;
    std::int32_t layer = 0;
    std::vector<float> values;
  };
  void write_blocks(const cube::layout& layout, const cell_table& table);  // the cube's thread
  void end_if_failed(std::unique_lock<std::mutex>& lock);
  // Waits until ready() holds, and ends the run when an interrupt comes
  // first.
  void wait_unless_interrupted(std::unique_lock<std::mutex>& lock,
                               const std::function<bool()>& ready);

  // Between the run's thread and the cube's, under thread_'s mutex.
  bool begun_ = false;            // the thread has tried to create the file
  bool library_missing_ = false;  // the netCDF library could not be loaded
  std::string creation_refusal_;  // why the file could not be created
  std::deque<block> blocks_;      // waiting, oldest first
  std::string refusal_;           // the writer's error, when it refused a slice
  bool interrupted_ = false;      // the thread stopped for an interrupt
  output_thread thread_;          // last: it ends before the rest goes
};
