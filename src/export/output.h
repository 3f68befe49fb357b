// The outputs of a run: the ASCII grids, the NetCDF cube, and whatever comes
// next, each one implementation of the interface below. The outputs a run
// writes are made once, in one place (make_outputs), before the first block;
// each is told before a block is read, handed the block's values, and told
// when the run has read its last block. The check mode asks the same place
// for every output's forecast instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/block_position.h"
#include "base/run_record.h"
#include "base/run_settings.h"
#include "cells/cell_table.h"

class output {
 public:
  virtual ~output() = default;
  // Before the block is read: the grid file is created and its header
  // written here, so that a run ending inside the read leaves it so.
  virtual void before_read(const block_position& at) = 0;
  // The block's values, value i - 1 for cell i.
  virtual void put_block(const block_position& at, std::span<const float> values) = 0;
  // After the last block: what must happen for the output to be complete.
  virtual void end_of_run() = 0;
  // Once the run is complete: the error-stream line of an output written in
  // full that does not show every cell as the header's grid would (status
  // 3), if any.
  virtual std::optional<std::string> mended_note() const = 0;
};

// What an output foresees for a run, without writing anything.
struct output_forecast {
  std::string name;  // "grids", "NetCDF cube"
  // What it would write and where, for people, up to its free space.
  std::string files;
  std::string goes = "they go";  // "free space where they go"
  std::uint64_t bytes = 0;
  // The bytes it needs at the least: a run whose outputs do not find that
  // much free space where they go stops before its first file (status 1).
  std::uint64_t least_bytes = 0;
  // The bytes it would most likely take, where they are not certain (a
  // compressed cube): a run that may not find them stops for want of room
  // only when it meets the full disk, so the check warns with a status of
  // its own.
  std::optional<std::uint64_t> estimated_bytes;
  std::string writes_in;  // a path in the directory it writes to: its free space
  // A refusal the run would meet when it claims a file (status 1): why, for
  // the verdict; empty when none.
  std::string refusal;
  // Complete, but not every cell shown as the header's grid would (status 3):
  // why, for the verdict; empty when none.
  std::string mended;
  // Lines about the cells and the grid this output shows, before the rest.
  std::vector<std::string> cell_lines;
};

// Every output the settings ask for, in the order they are written.
std::vector<std::unique_ptr<output>> make_outputs(const run_settings& settings,
                                                  const cell_table& table, run_record& record);
// The forecast of every output the settings ask for, in the same order.
std::vector<output_forecast> forecast_outputs(const run_settings& settings,
                                              const cell_table& table);
