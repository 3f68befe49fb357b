// The data lines of a grid file: the window's rows from the runs of cells in
// raster order. With a second thread the rows are formatted there, one block
// ahead, while the run's own thread writes the block before: the file
// receives the same bytes in the same writes either way, every write made and
// checked by the run's thread. The second thread looks for an interrupt
// before every row, as the run's thread does without it, and a run that ends
// inside a grid leaves the rows formatted so far pending in the file's block,
// as it would have without the thread. The thread never allocates.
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

class grid_rows {
 public:
  // The second thread is made here, once for the run, when second_thread
  // asks for it and the host can start it; otherwise the rows are formatted
  // on the run's thread.
  grid_rows(const raster_order& order, bool second_thread);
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
  // them at once, and returns (nothing without the thread); values, window and
  // file stay as they are until finish has returned. finish does what write
  // does, and while it waits for the second thread it does meanwhile's pieces.
  void start(const grid_window& window, std::span<const float> values, textio::text_target& file);
  void finish(const grid_window& window, std::span<const float> values, textio::text_target& file,
              std::string_view name, block_pieces* meanwhile);

 private:
  class relay;
  struct job {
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

  void format_jobs();
  void hand_on(const char* data, std::size_t size);
  void stop_job(std::unique_lock<std::mutex>& lock);

  const raster_order& order_;
  std::vector<float> gathered_;   // sized before the first job: the formatter never allocates
  platform::large_buffer spare_;  // the formatter's second block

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
  std::thread thread_;
};
