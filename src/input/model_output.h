// The block reader of the model output file: a flat file of 4-byte
// little-endian reals holding one block of r_cell_cnt + 3 records per year,
// month and layer. It finds the block of the run's current year, month and
// layer, checks the block's three header values and hands the cell values on
// in cell-table order. Every failure ends the run from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/block_position.h"
#include "base/run_end.h"
#include "base/run_record.h"
#include "base/run_settings.h"
#include "cells/cell_table.h"
#include "platform/platform.h"

// The most records one read takes: a block of 200,000 cells fits in one read;
// larger blocks take a few.
inline constexpr std::size_t largest_read_records = 256 * 1024;

// One open model output file and its read buffer. The fields belong to the
// operations below; a reader is used for one block and then closed.
struct model_output_reader {
  platform::input_file file;
  std::string path;              // as the system built it, for messages
  std::int64_t next_record = 0;  // record the next value is taken from
  std::unique_ptr<float[]> buffer;
  std::size_t capacity = 0;       // records the buffer can hold
  std::int64_t buffer_first = 0;  // record held in buffer[0]
  std::size_t buffer_count = 0;   // records held
  bool out_of_sync = false;       // the block's stored year or month was not the grid's
};

// What the length of a model output file says of its blocks, before any of
// them is read.
struct model_output_survey {
  std::uint64_t length = 0;       // bytes
  std::uint64_t block_bytes = 0;  // 4 x (r_cell_cnt + 3)
  std::uint64_t whole_blocks = 0;
  std::uint64_t trailing_bytes = 0;  // of a partial block at the end, if any
  // The layer counts, 1 to 99, for which the file holds whole years of
  // blocks (at least one year), in increasing order.
  std::vector<std::int32_t> fitting_layer_counts;
  bool fits(std::int32_t layers) const;
  // The years the file holds from first_year with this many layers:
  // whole_blocks / (12 x layers).
  std::uint64_t years_held(std::int32_t layers) const;
};
model_output_survey survey_model_output(std::uint64_t length, std::int32_t r_cell_cnt);

// Opens the model output file of the run, or prints the two open-failure
// lines and stops the run.
void open_model_output(model_output_reader& reader, const run_settings& settings,
                       const cell_table& table);

// Number of the first record of the block of year, month and layer, counted
// from 1. 64-bit, so that files beyond 8 GiB are reached; a year before the
// file's first year gives a number below 1, which the reads refuse.
std::int64_t block_first_record(const cell_table& table, std::int32_t layers, std::int32_t year,
                                std::int32_t month, std::int32_t layer);

// The cell values of the run's first block (year, January, layer 1), read
// straight from the file, for the check's estimates; none when the file
// does not hold it whole (the check says why elsewhere).
std::optional<std::vector<float>> first_block_values(const run_settings& settings,
                                                     const cell_table& table);

// The three header records of one block, as stored.
struct block_header_record {
  std::int64_t first_record = 0;  // the block's first record, counted from 1
  float stored_count = 0;
  float stored_year = 0;
  float stored_month = 0;
};

// Reads the header records of the block of year, month and layer and leaves
// the reader at the block's first cell value. read_ahead is how many records
// one read may take from the block's first record on: the whole block for a
// run that goes on to the values, 3 for a look at the header alone. A record
// that cannot be read ends the run.
block_header_record read_block_header_record(model_output_reader& reader, const cell_table& table,
                                             std::int32_t layers, std::int32_t year,
                                             std::int32_t month, std::int32_t layer,
                                             std::int64_t read_ahead);

// What a block's header says against what the run expects. Every comparison
// is exact: the single and the integer are compared as numbers, and a NaN
// equals nothing.
struct block_verdict {
  bool count_agrees = false;
  bool year_agrees = false;
  bool month_agrees = false;
  bool in_sync() const { return year_agrees && month_agrees; }
};
block_verdict judge_block_header(const block_header_record& header, const cell_table& table,
                                 std::int32_t year, std::int32_t month);

// Reads and judges the header of the block at `at`, and leaves the reader at
// the block's first cell value. A count that disagrees stops the run; a year
// or month that disagrees is reported on the console (out_of_sync), and the
// block is read all the same.
void read_block_header(model_output_reader& reader, const run_settings& settings,
                       const cell_table& table, const block_position& at);

// The header of the run's first block when the file holds it and its stored
// count is not the cell table's: the run would stop there, before any value.
// A file that cannot be opened stops the run as the first block would.
std::optional<block_header_record> first_block_with_another_count(const run_settings& settings,
                                                                  const cell_table& table);
// Stops the run as the block reader stops at that header.
[[noreturn]] void stop_at_first_block_count(const run_settings& settings, const cell_table& table,
                                            const block_header_record& header);

// The values of the records from the next record on that the buffer holds,
// at least one and at most wanted, refilling the buffer first when it holds
// none. Moves the next record past them. A record that cannot be read ends
// the run.
std::span<const float> next_values(model_output_reader& reader, std::int64_t wanted);

// Hands the block's r_cell_cnt values to place(i, value), i counted from 1,
// in record order. Records are read a buffer at a time.
template <typename Place>
void read_cell_values(model_output_reader& reader, const cell_table& table, Place&& place) {
  run_end::active_call call("read_cell_values");
  const std::int64_t count = table.r_cell_cnt;
  std::int64_t i = 1;
  while (i <= count) {
    for (const float value : next_values(reader, count - i + 1)) {
      place(static_cast<std::int32_t>(i), value);
      ++i;
    }
  }
}

void close_model_output(model_output_reader& reader);

// The block at `at`, for the run: opens the file, reads and judges the
// header, hands the r_cell_cnt values to place(i, value) in cell-table
// order, closes the file. A block read out of sync counts in
// record.blocks_out_of_sync. Every failure ends the run.
template <typename Place>
void read_block(const run_settings& settings, const cell_table& table, run_record& record,
                const block_position& at, Place&& place) {
  model_output_reader reader;
  open_model_output(reader, settings, table);
  read_block_header(reader, settings, table, at);
  read_cell_values(reader, table, place);
  close_model_output(reader);
  if (reader.out_of_sync) ++record.blocks_out_of_sync;
}
