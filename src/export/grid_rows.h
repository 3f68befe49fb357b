// The data lines of a grid file: the window's rows from the runs of cells in
// raster order. With a second thread both threads format: the rows go in
// chunks of whole rows that either thread claims, in order, and formats into
// a slot of its own, and the run's thread appends the slots to the file in
// order and writes each block as it fills (rows longer than a chunk are
// formatted by the second thread alone, one block ahead, while the run's
// thread writes the block before). The file receives the same bytes in the
// same writes either way, every write made and checked by the run's thread.
// Both threads look for an interrupt before every row, as the run's thread
// does alone, and a run that ends inside a grid leaves the whole rows
// formatted before it, in order, pending in the file's block, as it would
// have without the thread. The second thread never allocates. Where both
// threads format, either also does the other outputs' pieces of work on the
// block (output::next_piece) when it has no rows to claim, one thread at a
// time and in order: the run's thread, which alone appends and writes, is
// the busier one, and the second would otherwise wait while it writes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "cells/raster_order.h"
#include "export/output.h"
#include "platform/platform.h"
#include "textio/text_record.h"

// With the second thread, both threads format the rows in chunks of whole
// rows of about `bytes`, which the run's thread appends to the file in
// order. The second thread formats them alone, a block ahead, where rows are
// longer than `longest_row`, or where fewer than one position in
// `positions_per_cell` is a cell: there the rows are mostly no-data fields
// copied whole, and the run's thread copying every chunk once more would
// cost about what the second formatter saves.
struct row_chunking {
  std::size_t bytes = 256 * 1024;
  std::size_t longest_row = 1024 * 1024;
  double positions_per_cell = 4;
};

class grid_rows {
 public:
  using chunking = row_chunking;
  // The second thread is made here, once for the run, when second_thread
  // asks for it and the host can start it; otherwise the rows are formatted
  // on the run's thread.
  grid_rows(const raster_order& order, bool second_thread, chunking chunks = {});
  ~grid_rows();
  grid_rows(const grid_rows&) = delete;
  grid_rows& operator=(const grid_rows&) = delete;

  bool threaded() const { return thread_.joinable(); }

  // Appends the window's rows of values (value i for table index i) to the
  // records pending in file and hands every byte on: full blocks as they
  // fill, then the rest. An interrupt ends the run naming the grid `name` as
  // incomplete, the rows formatted since the last full block left pending.
  void write(const grid_window& window, std::span<const float> values, textio::text_target& file,
             std::string_view name);
  // write in two halves, so that the run's thread can work on something else
  // between them: start hands the rows to the second thread, which begins on
  // them at once, and returns (nothing without the thread); values, window
  // and file stay as they are until finish has returned. finish does what
  // write does, and while it waits for the second thread it does meanwhile's
  // pieces. Where both threads format, the second does them too whenever it
  // has no rows to claim, one thread at a time and in order, from the moment
  // finish is called (every output has taken the block by then) until it
  // returns; those left then are the caller's.
  void start(const grid_window& window, std::span<const float> values, textio::text_target& file);
  void finish(const grid_window& window, std::span<const float> values, textio::text_target& file,
              std::string_view name, block_pieces* meanwhile);

 private:
  class relay;
  struct job {
    bool in_chunks = false;  // both threads format chunks of rows (below)
    const grid_window* window = nullptr;
    std::span<const float> values;
    char* first_block = nullptr;
    std::size_t capacity = 0;  // the size of each block
    std::size_t pending = 0;   // bytes already in first_block
  };
  // A block the formatter has filled, for the run's thread to write.
  struct filled {
    const char* data = nullptr;
    std::size_t size = 0;
  };

  // Chunks: where both threads format, the rows go in chunks of whole rows,
  // each formatted by whichever thread claims it into the slot of its
  // number, and the run's thread appends the slots to the file in order.
  struct chunk_slot {
    std::vector<char> bytes;  // sized by the run's thread
    std::int64_t chunk = -1;  // the chunk it holds once ready
    std::size_t size = 0;
    // How the rows were put, for the file to receive them in the same
    // pieces: the fields of each call, and the end of each row.
    std::vector<std::uint32_t> log;
    std::size_t logged = 0;
    bool ready = false;
    bool complete = false;  // every row of the chunk: not stopped
  };
  static constexpr std::int64_t slot_count = 4;
  bool in_chunks(const grid_window& window) const;
  void plan_chunks(const grid_window& window);
  bool claimable() const;
  // Formats chunk into its slot; stop as for format_rows.
  template <typename Stop>
  void format_chunk(std::int64_t chunk, std::vector<float>& gathered, Stop&& stop);
  void append_chunk(const chunk_slot& slot, textio::text_target& file);
  void help_with_chunks(std::unique_lock<std::mutex>& lock);
  bool piece_free() const { return pieces_left_ && !piece_running_; }
  void do_piece(std::unique_lock<std::mutex>& lock);
  void finish_in_chunks(textio::text_target& file, std::string_view name, block_pieces* meanwhile);
  void stop_chunks(std::unique_lock<std::mutex>& lock);

  void format_jobs();
  void hand_on(const char* data, std::size_t size);
  void stop_job(std::unique_lock<std::mutex>& lock);

  const raster_order& order_;
  const chunking chunking_;
  std::vector<float> gathered_;      // sized before the first job: the formatter never allocates
  std::vector<float> own_gathered_;  // the run's thread's, for the chunks it formats
  platform::large_buffer spare_;     // the formatter's second block

  std::mutex mutex_;
  std::condition_variable changed_;
  job job_;
  bool started_ = false;  // a job handed on by start, finish not yet through
  bool job_waiting_ = false;
  bool job_done_ = true;
  // The run's thread is leaving the grid: stop at the next row, hand on nothing.
  std::atomic<bool> cancelled_ = false;
  bool stopped_ = false;  // the job ended at an interrupt, rows left pending
  filled filled_;         // written and cleared by the run's thread
  filled left_pending_;   // what a stopped job leaves pending
  bool quitting_ = false;

  // The chunks of the job at hand, planned once for the window.
  std::int64_t planned_rows_ = -1;  // the window the chunks were planned for
  std::int64_t planned_columns_ = -1;
  std::int64_t rows_per_chunk_ = 0;
  std::int64_t chunk_count_ = 0;
  std::vector<std::size_t> chunk_runs_;   // each chunk's first run
  std::vector<std::size_t> chunk_cells_;  // and its first cell in the order
  chunk_slot slots_[slot_count];
  std::int64_t claimed_ = 0;     // chunks claimed by either thread
  std::int64_t appended_ = 0;    // chunks appended to the file
  bool chunks_stopped_ = false;  // no more claims: a chunk stopped, or the job ends
  bool helping_ = false;         // the second thread may be at work on the job
  // The other outputs' pieces of the job in chunks, which either thread does,
  // one at a time.
  block_pieces* pieces_ = nullptr;
  bool pieces_left_ = false;
  bool piece_running_ = false;

  std::thread thread_;
};
