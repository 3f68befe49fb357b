// The summary (--summary FILE): a CSV table of one row per year, month and
// layer with the block's cell counts (cells, cells with a value, no-data,
// NaN, infinite) and the minimum, mean and maximum of its values, for a
// quick look at whether a run's numbers are plausible; with --summary-by, a
// row per year, month, layer and zone, range type or both, in the model's own
// numbering from the cell table. Like the cube it is
// written under a temporary name beside FILE and put in FILE's place only
// when every block has been read; any other end leaves an older FILE as it
// was and no temporary file behind.
#pragma once

#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/csv_file.h"
#include "export/output.h"
#include "export/start_up_work.h"

// The counts and range of one block's values. The no-data value counts as
// no-data, NaN and the infinities on their own; the rest have a value.
struct block_summary {
  std::int64_t cells = 0;
  std::int64_t with_value = 0;
  std::int64_t no_data = 0;
  std::int64_t nan = 0;
  std::int64_t infinite = 0;
  float minimum = 0;
  float maximum = 0;
  double mean = 0;  // of the values, summed in double precision
};
block_summary summarise_block(std::span<const float> values);

// Four sums of a run of values, value i in sum i % 4 (the last few in the
// first): four chains of additions where one would wait on each.
struct lane_sums {
  double lane[4] = {0, 0, 0, 0};
};
lane_sums sum_in_lanes(std::span<const float> values);

// The counts, range and sum of a set of values, as they are met.
class value_tally {
 public:
  value_tally();
  void add(float value);
  // The same tally as add() of each value in turn, to the last bit of the
  // sum, for a fraction of the cost on long runs of ordinary values; sums
  // are the values' sum_in_lanes where the caller has them already.
  void add_all(std::span<const float> values);
  void add_all(std::span<const float> values, const lane_sums& sums);
  block_summary result() const;

  // Shorter runs cost less one by one than scanned first.
  static constexpr std::size_t worth_a_scan = 16;

 private:
  bool add_exactly(std::span<const float> values, const lane_sums& sums);

  block_summary summary_;
  double sum_ = 0;
};

// The CSV's first line and one block's line, each ending in CR LF.
extern const char* const summary_heading;
std::string summary_line(const block_position& at, const block_summary& summary);

// A block's values are counted a piece of this many entries at a time:
// small enough that a thread doing pieces between its own tasks is never
// long away from the next, large enough that a piece costs no more for
// being one.
inline constexpr std::size_t summary_piece = 16384;

// The groups of --summary-by, worked out once per run: each group's key
// columns ("3," or "3,7,") in ascending order of its keys, and the table's
// entries (counted from 0) laid out for counting by group in one of three
// ways. Where the table lists them in long runs of one group, those runs.
// Where the runs are short and the groups at most 256, for each piece of the
// table where each group's values begin among the piece's once sorted by
// group (keys.size() + 1 places a piece), and each entry's place among them
// (the table's order kept within a group). Otherwise the entries group by
// group, in the table's order within a group: group g's are
// entries_by_group[first[g]] up to entries_by_group[first[g + 1]].
struct group_run {
  std::uint32_t first_cell;  // the run ends where the next one begins
  std::uint32_t group;
};
struct summary_groups {
  std::vector<std::string> keys;
  std::vector<group_run> runs;
  std::vector<std::uint32_t> piece_starts;
  std::vector<std::uint16_t> places;
  std::vector<std::uint32_t> entries_by_group;
  std::vector<std::size_t> first;
  std::size_t cells = 0;
};
summary_groups group_cells(const std::vector<cell_entry>& cells, bool by_zone, bool by_range_type);
// Adds the values of a block (entry i the value of cell i) to their groups'
// tallies: the table's entries [begin, end), or the places [begin, end) of
// entries_by_group where the groups are laid out so; begin is a multiple of
// summary_piece. A group's values are counted side by side, as
// value_tally::add_all counts them fastest, and in the order the table lists
// them, as a tally adds them: short runs are gathered into `gathered` first.
void tally_by_group(const summary_groups& groups, std::span<const float> values, std::size_t begin,
                    std::size_t end, std::vector<float>& gathered,
                    std::vector<value_tally>& tallies);
// The heading with the key columns of --summary-by, and a block's lines, one
// per group in the groups' order, each group's counts and range taken over
// its own cells.
std::string summary_heading_by(bool by_zone, bool by_range_type);
std::string summary_lines_by(const block_position& at, const summary_groups& groups,
                             std::span<const float> values);

// The summary's own settings: its file (--summary) and its groups (--summary-by).
struct summary_settings {
  std::string path;  // empty: no summary
  bool by_zone = false;
  bool by_range_type = false;
};

class summary_output final : public output {
 public:
  // Checks FILE as the cube's is checked (a regular file or nothing, not a
  // symbolic link, not an input or a file of the run, not being written by
  // another run) and begins a temporary of the run's own beside it with the
  // heading; stops the run, status 1, when it cannot. An older FILE stays as
  // it was until the summary is complete.
  // With --summary-by the groups are found as start-up work.
  summary_output(const run_settings& settings, const cell_table& table, run_record& record,
                 const std::shared_ptr<start_up_work>& start_up);
  ~summary_output() override;
  summary_output(const summary_output&) = delete;
  summary_output& operator=(const summary_output&) = delete;

  void before_read(const block_position&) override {}
  // The block's tallies are counted a piece at a time (next_piece), so that
  // whichever thread has nothing else to do while the grids' rows are
  // formatted can count them.
  void take_block(const block_position& at, std::span<const float> values,
                  block_pieces& meanwhile) override;
  bool next_piece() noexcept override;
  // The block's line, once every piece is counted. A failed write ends the run.
  void put_block(const block_position& at, std::span<const float> values) override;
  // Puts the complete summary in FILE's place. A failure ends the run.
  void end_of_run() override;
  std::optional<std::string> mended_note() const override { return std::nullopt; }

 private:
  summary_output(const run_settings& settings, const summary_settings& own, const cell_table& table,
                 run_record& record, const std::shared_ptr<start_up_work>& start_up);

  void take(std::span<const float> values);
  // Whether the groups are there to count by: false while the start-up
  // work is at them, or where it failed.
  bool groups_found() noexcept;

  bool grouped_;
  // With --summary-by: the groups, the tallies and the room to gather in,
  // made as start-up work and touched here only once it has ended.
  summary_groups groups_;
  std::vector<value_tally> tallies_;  // one per group; one in all without --summary-by
  std::vector<float> gathered_;
  std::shared_ptr<start_up_work> start_up_;
  std::future<void> grouping_;
  std::exception_ptr grouping_failed_;
  csv_file file_;
  // The block taken, its values counted up to `counted_` of `places_`; fresh
  // until its tallies are reset.
  std::span<const float> block_;
  std::size_t places_ = 0;  // the values to count: the table's, or the block's
  std::size_t counted_ = 0;
  bool fresh_ = false;
  bool taken_ = false;
};

output_forecast forecast_summary(const run_settings& settings, const cell_table& table,
                                 forecast_scope scope);

extern const output_driver summary_driver;
