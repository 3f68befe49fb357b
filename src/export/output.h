// The outputs of a run: the ASCII grids, the NetCDF cube, the summary, and
// whatever comes next. Each output kind is one driver record (below), the
// one place where it is known: its options, whether the settings ask for it,
// how it is made and what it foresees, the names of the files it writes, the
// bytes each block adds, whether it keeps a thread busy and how an interrupt
// is reported. The rest of the program asks the records through the
// functions at the end of this file and names no output. An output that is
// made is told before a block is read, handed the block's values, and told
// when the run has read its last block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/block_position.h"
#include "base/option_definition.h"
#include "base/run_record.h"
#include "base/run_settings.h"
#include "cells/cell_table.h"

class block_pieces;
class start_up_work;  // export/start_up_work.h

class output {
 public:
  virtual ~output() = default;
  // Before the block is read: the grid file is created and its header
  // written here, so that a run ending inside the read leaves it so.
  virtual void before_read(const block_position& at) = 0;
  // The block's values, value i - 1 for cell i, once read and before any
  // output's put_block; they and meanwhile stay as they are until the last
  // put_block has returned. An output with a thread of its own may hand the
  // block to it here; one whose work on the block writes nothing may set that
  // work up here, for next_piece. Nothing here may end the run once an
  // earlier output's thread is at work on the block.
  virtual void take_block(const block_position&, std::span<const float>, block_pieces&) {}
  // Does the next piece of the work set up by take_block, which neither
  // writes nor fails: false when none was left. From the first put_block on,
  // once every output has taken the block, the run's thread does the pieces
  // while it waits for an output's thread, and the grids' second formatter
  // while it has no rows to format, one piece at a time; put_block does what
  // is left.
  virtual bool next_piece() noexcept { return false; }
  // The block's values, as take_block had them: the output's files get them.
  virtual void put_block(const block_position& at, std::span<const float> values) = 0;
  // After the last block: what must happen for the output to be complete.
  virtual void end_of_run() = 0;
  // Once the run is complete: the error-stream line of an output written in
  // full that does not show every cell as the header's grid would (status
  // 3), if any.
  virtual std::optional<std::string> mended_note() const = 0;
  // The bytes it has put on disk so far, for the progress line, where its
  // record cannot say them per block (known only once compressed): asked
  // from the run's thread while its own may be writing.
  virtual std::uint64_t bytes_written() const { return 0; }
};

// The pieces of every output's work on the block at hand (output::next_piece),
// for an output that waits for a thread of its own to do meanwhile.
class block_pieces {
 public:
  explicit block_pieces(std::span<const std::unique_ptr<output>> outputs) : outputs_(outputs) {}
  // Does the next piece of any output's: false when none was left.
  bool next() noexcept;

 private:
  std::span<const std::unique_ptr<output>> outputs_;
  std::size_t at_ = 0;  // the outputs before it have no piece left
};

// How much a forecast works out: the room its files need at the least, which
// every run looks for before its first file, or everything the check reports
// (the cells it shows, what compression may save, its refusals).
enum class forecast_scope { room, everything };

// What an output foresees for a run, without writing anything.
struct output_forecast {
  std::string name;       // "the grids", "the NetCDF cube"
  bool one_file = false;  // the name is of one file: "it goes", "needs"
  // What it would write and where, for people, up to its free space.
  std::string files;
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
  // The files it writes in place, each with its bytes, for the room they
  // take as the file system counts it and the room the files they replace
  // give back. Empty for an output whose files come in whole under a
  // temporary name: its least_bytes count, as one new file.
  struct planned_file {
    std::string path;
    std::uint64_t bytes = 0;
  };
  std::vector<planned_file> in_place;
  // A refusal the run would meet when it claims a file (status 1): why, for
  // the verdict; empty when none.
  std::string refusal;
  // Complete, but not every cell shown as the header's grid would (status 3):
  // why, for the verdict; empty when none.
  std::string mended;
  // Lines about the cells and the grid this output shows, before the rest.
  std::vector<std::string> cell_lines;
};

// The free space the output needs where it goes, as the file system counts
// it: each file rounded up to the file system's allocation unit, one unit
// more for the folder's entries when a file is new, less the units of the
// files it replaces. The run stops before its first file, and --check says
// it would, when less is free.
std::uint64_t room_needed(const output_forecast& forecast);

// "they go" or "it goes", and "need" or "needs", as the forecast's name takes it.
std::string where_it_goes(const output_forecast& forecast);
std::string need_verb(const output_forecast& forecast);

// An output kind: everything the rest of the run asks of it.
struct output_driver {
  // The options it takes, in the usage text's order.
  std::span<const option_definition> options;
  // Whether the settings ask for it.
  bool (*chosen)(const run_settings& settings);
  // Once every option has been read, whether the output is chosen or not:
  // error-stream lines refusing options that need others (LF-ended), empty
  // when none; data_described: a chosen output describes the data (below).
  // Then, for a run that goes on, warnings, empty when none.
  std::string (*option_refusals)(const run_settings& settings, bool data_described);
  std::string (*option_warnings)(const run_settings& settings);
  // A chosen output's refusal of the six arguments as it would use them
  // (LF-ended lines), empty when it takes them.
  std::string (*argument_refusals)(const run_settings& settings);
  // spare_core: the run may keep a second core busy for this output;
  // start_up: where it does the work its first block waits for, which it
  // keeps while it may need it.
  std::unique_ptr<output> (*make)(const run_settings& settings, const cell_table& table,
                                  run_record& record, bool spare_core,
                                  const std::shared_ptr<start_up_work>& start_up);
  output_forecast (*forecast)(const run_settings& settings, const cell_table& table,
                              forecast_scope scope);
  // Hands every name of a file it would write to each, in the order it
  // writes them, until each returns false. Returns false when stopped.
  bool (*each_file_name)(const run_settings& settings,
                         const std::function<bool(const std::string& name)>& each);
  // What its files are to another output that would take one of their
  // names: "one of the run's grid files".
  const char* files_are;
  // The bytes each block adds on disk, for the progress line; 0 where they
  // are known only once written (output::bytes_written says them).
  std::uint64_t (*bytes_per_block)(const run_settings& settings, const cell_table& table);
  // What the progress line counts the blocks as when this is the first
  // output: "grids".
  const char* counted_as = "blocks";
  // It keeps a thread of its own busy for the whole run.
  bool keeps_thread;
  // It writes every value of the header's grid with the data's description
  // (--units, --long-name, ...): the options describing the data need such
  // an output, and --no-grids leaves the run with it.
  bool describes_the_data = false;
  // Where an interrupt before the block at `at` leaves the run, when this
  // is the first output: what follows "interrupted ".
  std::string (*interrupted_before)(const run_settings& settings, const block_position& at);
  // For the check's verdict: what the run would write ("every grid"),
  // nullptr when the verdict leaves it unnamed; written_alone: the outputs
  // after it go unnamed. And, when this is the first output, what a clean
  // run promises of it.
  const char* written;
  bool written_alone;
  const char* promise;
};

// For a record whose options refuse nothing together.
std::string no_option_refusals(const run_settings& settings, bool data_described);

// The options of every output kind, in the table's order.
std::vector<std::span<const option_definition>> output_option_tables();
// Every output kind's refusals and warnings of the options (see output_driver).
std::string output_option_refusals(const run_settings& settings);
std::string output_option_warnings(const run_settings& settings);
std::string output_argument_refusals(const run_settings& settings);

// Every output the settings ask for, in the order they are written.
std::vector<std::unique_ptr<output>> make_outputs(const run_settings& settings,
                                                  const cell_table& table, run_record& record);
// The forecast of every output the settings ask for, in the same order.
std::vector<output_forecast> forecast_outputs(const run_settings& settings, const cell_table& table,
                                              forecast_scope scope);
// The bytes each block adds on disk over every output the settings ask for.
std::uint64_t bytes_per_block(const run_settings& settings, const cell_table& table);
// The progress line's word for a block, the first output's.
const char* progress_unit(const run_settings& settings);
// The interrupt report's words for an interrupt before the block at `at`.
std::string interrupted_before(const run_settings& settings, const block_position& at);
// What the run would write, for the check's verdict ("the NetCDF cube and
// every GeoTIFF"); what the first output alone would write, and its promise.
std::string outputs_written(const run_settings& settings);
std::string first_output_written(const run_settings& settings);
const char* outputs_promise(const run_settings& settings);
// Why path cannot be taken by an output of the run (not `self`): "one of the
// run's grid files" when another chosen output writes a file of that name;
// nullptr when none does.
const char* written_by_another_output(const run_settings& settings, const output_driver& self,
                                      const std::string& path);
