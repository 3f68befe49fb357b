// A grid file as a text record target. Records collect in a large block
// buffer; full blocks queue for a writer thread of the file's own, which
// writes them while the next ones are formatted, so formatting and the
// host's copy of the bytes overlap. Blocks reach the file whole and in
// order. Every write, the cut, the final flush and the close are checked: a
// failure ends the run naming the file, at the latest when the grid is
// finished, and no block after the failed one is written. The thread never
// outlives the file object, so nothing is written after the run has ended.
// A file abandoned because the run ends keeps the lines written so far.
// While it is open no other run can write it, and it is never one of the
// run's input files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "textio/text_record.h"

class grid_file final : public textio::text_target {
 public:
  enum class opening {
    opened,
    refused,            // the host refused, or the name is not a regular file
    written_elsewhere,  // another run holds the file
    an_input_file,      // the name reaches one of inputs (same file, any link)
  };
  // Opens name for writing without emptying it and holds it exclusively.
  // Refused, nothing has been written to the file.
  opening open(std::string name, const std::vector<std::string>& inputs);
  // Why open refused, in words: the host's reason or one of ours.
  const std::string& error() const { return refusal_; }
  // Hands the pending lines to the file and cuts the file right after them,
  // so that whatever a longer earlier file held beyond them is gone.
  void cut_after_written();
  // Writes the pending lines and closes the file.
  void finish();

  grid_file();
  ~grid_file() override;

 protected:
  void drain(const char* data, std::size_t size) override;

 private:
  explicit grid_file(char* first_block);

  struct pending_block {
    const char* data;
    std::size_t size;
  };

  bool start_writer();
  void flush_pending();
  void write_directly(const char* data, std::size_t size);
  void write_blocks();
  void wait_for_writer();
  void stop_writer();
  void fail();

  platform::output_file file_;
  std::string name_;
  std::string refusal_;
  bool ending_ = false;    // the run is ending early: writes go unchecked
  bool flushing_ = false;  // drain is called by a flush, not by a full block
  // The blocks this file collects records in, taken from a pool that keeps
  // them for the next grid: one at first, more as the writer falls behind.
  std::vector<char*> blocks_;

  // Shared with the writer thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable work_ready_;  // a block is queued, or the thread is to stop
  std::condition_variable work_done_;   // a queued block is written
  std::deque<pending_block> queue_;     // full blocks in file order, the first being written
  std::vector<char*> free_blocks_;      // blocks written and free for records again
  bool stopping_ = false;               // the thread ends once the queue is empty
  bool failed_ = false;                 // a write or the cut failed: later blocks are dropped
  std::uint64_t written_ = 0;           // bytes handed to the file so far
  std::thread writer_;
};
