// The layer count a model output file shows in its own block headers: how
// many blocks in a row share a year and month, confirmed by later headers and
// the file's length. The file does not record the count, but its headers tell
// it; a run given another count would read every block from the wrong place.
// Also says when the file is cut. Detects and returns verdicts; the caller
// decides whether the run stops.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/run_settings.h"
#include "cells/cell_table.h"
#include "input/model_output.h"

// One block's three header values, as stored.
struct stored_header {
  float count = 0;
  float year = 0;
  float month = 0;
};

// What the headers say about the layer count.
struct layer_count_finding {
  std::int32_t layers = 0;      // 0: the headers agree with no count
  std::int32_t first_year = 0;  // stored in block 1, when layers > 0
  // layers > 0: what shows it ("blocks 1-2: 2000-01, block 3: 2000-02");
  // otherwise why no count is shown.
  std::string evidence;
  // Block 1's stored count against the cell table's: a file whose first
  // block holds another count belongs to another table, and its length
  // says nothing of a cut.
  enum class first_count { unread, tables, another } block_1_count = first_count::unread;
};

// The most blocks read from the start of the file while looking for the
// first change of month: one more than the largest layer count.
inline constexpr std::uint64_t layer_search_blocks = 100;

// Infers the count from the headers of a file of whole_blocks whole blocks,
// header_of(b) giving block b's header (counted from 0; nothing when it
// cannot be read). Block 1 must be a January with the cell table's count;
// the first change of year or month gives the count, and the block after it,
// the last block of the second month, the middle block and the last whole
// block must all lie where that count puts them.
layer_count_finding infer_layer_count(
    std::uint64_t whole_blocks, std::int32_t r_cell_cnt,
    const std::function<std::optional<stored_header>(std::uint64_t block)>& header_of);

// The same on the model output file at path, whose length survey gives.
layer_count_finding read_layer_count(const std::string& path, const model_output_survey& survey,
                                     std::int32_t r_cell_cnt);

// Where a cut file ends, when it is certainly cut: inside a block, or after
// fewer whole blocks than the cell table's years need with the count the
// headers show (and only when their years are the table's). Never when block
// 1 holds another count than the cell table's.
struct file_cut {
  bool cut = false;
  std::uint64_t block = 0;          // counted from 1: the block it ends in, or after
  std::uint64_t bytes_into = 0;     // 0: it ends after the whole block
  std::uint64_t blocks_needed = 0;  // by the cell table's years; 0 when unknown
  // "the file ends 119712 bytes into block 25 of 48"
  std::string text() const;
};
file_cut find_cut(const model_output_survey& survey, const layer_count_finding& shown,
                  std::int32_t first_year, std::int32_t last_year);

// The whole years the file holds from first_year with this many layers per
// month: "the years 2000 to 2001", "the year 2000", "no whole year".
std::string years_held_text(const model_output_survey& survey, std::int32_t layers,
                            std::int32_t first_year);
// Of a cut file: "the years 2000 to 2001 can be exported from it with 2
// layers per month".
std::string usable_years(const model_output_survey& survey, std::int32_t layers,
                         std::int32_t first_year);

// What the file says of a run before its first grid.
struct layer_count_verdict {
  enum class kind {
    go_on,           // nothing is proved wrong: the run reads as it always has
    wrong_count,     // the headers show another count that explains the file
    cut,             // the run needs blocks beyond the end of a cut file
    years_not_held,  // the run needs a block before the file's first or past its end
  } what = kind::go_on;
  int status = 0;      // the run's status when it does not go on
  std::string reason;  // one line, without the program's name and the file
};
layer_count_verdict judge_layer_count(const run_settings& settings, const cell_table& table,
                                      const model_output_survey& survey,
                                      const layer_count_finding& shown);

// For the check's report: "The block headers show 2 layers per month
// (blocks 1-2: 2000-01, block 3: 2000-02)." or why they show none.
std::string describe_layer_count(const layer_count_finding& shown, const cell_table& table);
