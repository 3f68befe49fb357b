// The ASCII grids: one ESRI ASCII grid file per block, six header lines then
// one line per row of the output window in increasing y, positions without a
// cell at the no-data value. Under --prj the coordinate system follows beside
// each finished grid. A grid file is created and its header written before
// its block is read; the rows follow once the block's values are in.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cells/raster_order.h"
#include "export/grid_file.h"
#include "export/grid_rows.h"
#include "export/output.h"
#include "export/start_up_work.h"

// The refusal of an output root that ends in a folder separator, for the
// outputs whose files are named after it (files ending in extension), with
// the names they would get; empty when the root is usable.
std::string unusable_root(const run_settings& state, const char* extension);

// <root>_<year>_<month>_<layer>.asc; layers from 10 on take two characters.
std::string grid_file_name(const run_settings& settings, const block_position& at);

// Refuses, with a stop, a window whose grid files could never be written:
// beyond a pebibyte each. Asked on every grid; nothing is held in proportion
// to the window.
void refuse_window_beyond_files(const grid_window& window);

// The exact size of every grid file of the run, in bytes: the header and
// the window's rows.
std::uint64_t grid_file_bytes(const run_settings& settings, const cell_table& table);

class ascii_grid_output final : public output {
 public:
  // second_thread: the rows may be formatted on a thread of their own. The
  // cells are ordered as start-up work.
  ascii_grid_output(const run_settings& settings, const cell_table& table, run_record& record,
                    bool second_thread, const std::shared_ptr<start_up_work>& start_up);
  ~ascii_grid_output() override;
  ascii_grid_output(const ascii_grid_output&) = delete;
  ascii_grid_output& operator=(const ascii_grid_output&) = delete;

  // Creates the grid file and writes its header, or stops the run with the
  // creation-failure line.
  void before_read(const block_position& at) override;
  // The rows go to their thread, where there is one.
  void take_block(const block_position& at, std::span<const float> values,
                  block_pieces& meanwhile) override;
  // Writes the rows, closes the file, and writes the .prj under --prj.
  void put_block(const block_position& at, std::span<const float> values) override;
  void end_of_run() override { ordered(); }
  // Data lines that do not match the header, or cells no grid shows.
  std::optional<std::string> mended_note() const override;

 private:
  // The cells' order once it is worked out; a failure on the ordering thread
  // goes on from here.
  const raster_order& ordered();
  grid_rows& rows();

  const run_settings& settings_;
  const cell_table& table_;
  run_record& record_;
  const bool second_thread_;
  raster_order order_;  // the cells inside the window
  std::shared_ptr<start_up_work> start_up_;
  std::future<void> ordering_;
  grid_file file_;  // one file at a time, its block kept from grid to grid
  // After the file: a thread at work in the file's block stops before the
  // block goes. Made once the order is there.
  std::optional<grid_rows> rows_;
  std::string name_;
  block_pieces* meanwhile_ = nullptr;  // from take_block to put_block
  bool rows_started_ = false;          // by take_block
};

output_forecast forecast_ascii_grids(const run_settings& settings, const cell_table& table,
                                     forecast_scope scope);

extern const output_driver ascii_grid_driver;
