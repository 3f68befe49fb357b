#include "export/grid_file.h"

#include <system_error>
#include <utility>

#include "run/run_end.h"

namespace {
// A row of 4320 values is 82 KB: a block holds a dozen of them.
constexpr std::size_t grid_block_size = 1024 * 1024;
// Full blocks that may wait for the writer thread besides the one it writes.
// With more than one, the thread finds its next block ready as it finishes
// one and never waits for the formatting to hand it over.
constexpr std::size_t queued_blocks = 3;

// Blocks outlive the grid files, which come and go once per grid: their
// memory stays mapped and warm instead of going back to the host and being
// faulted in afresh for every grid.
class block_pool {
 public:
  char* take() {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      char* const block = free_.back();
      free_.pop_back();
      return block;
    }
    std::unique_ptr<char[]> block(new char[grid_block_size]);
    // Room for every block made, so that giving blocks back (from a
    // destructor) never allocates.
    all_.reserve(all_.size() + 1);
    free_.reserve(all_.size() + 1);
    all_.push_back(std::move(block));
    return all_.back().get();
  }
  void give_back(char* block) {
    std::lock_guard lock(mutex_);
    free_.push_back(block);
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> all_;
  std::vector<char*> free_;
};

block_pool& pool() {
  static block_pool blocks;
  return blocks;
}

}  // namespace

grid_file::grid_file() : grid_file(pool().take()) {}

grid_file::grid_file(char* first_block)
    : text_target(first_block, grid_block_size, textio::hand_on::whole_blocks) {
  blocks_.reserve(1 + queued_blocks);
  blocks_.push_back(first_block);
  free_blocks_.reserve(queued_blocks);
}

grid_file::~grid_file() {
  if (file_.is_open()) {
    // The run is ending early: what was written so far stays, unchecked.
    wait_for_writer();
    if (failed_) {
      discard();
    } else {
      ending_ = true;
      flush_pending();
      wait_for_writer();
    }
    file_.close();
  }
  stop_writer();
  for (char* const block : blocks_) pool().give_back(block);
}

grid_file::opening grid_file::open(std::string name, const std::vector<std::string>& inputs) {
  name_ = std::move(name);
  written_ = 0;
  failed_ = false;
  ending_ = false;
  // Inputs that exist now, before the open can create anything.
  std::vector<platform::file_identity> input_identities;
  for (const std::string& input : inputs) {
    if (const auto identity = platform::identify_file(input)) input_identities.push_back(*identity);
  }
  if (!file_.open(name_)) {
    refusal_ = file_.error();
    return refusal_ == platform::being_written_elsewhere ? opening::written_elsewhere
                                                         : opening::refused;
  }
  for (const platform::file_identity& input : input_identities) {
    if (input == file_.identity()) {
      file_.close();
      refusal_ = "the file is one of the run's input files";
      return opening::an_input_file;
    }
  }
  return opening::opened;
}

void grid_file::cut_after_written() {
  flush_pending();
  wait_for_writer();
  if (failed_) fail();
  if (!file_.cut(written_)) fail();
}

void grid_file::finish() {
  flush_pending();
  wait_for_writer();
  if (failed_) fail();
  stop_writer();
  if (!file_.close()) fail();
}

// What a flush hands on before any block has filled (the header line before
// the cut, a grid smaller than a block) is written at once without a thread;
// from the first full block on, blocks go to the queue.
void grid_file::drain(const char* data, std::size_t size) {
  if (!writer_.joinable() && flushing_) {
    write_directly(data, size);
    return;
  }
  if (!writer_.joinable() && !start_writer()) {
    write_directly(data, size);
    return;
  }
  char* next = nullptr;
  {
    std::unique_lock lock(mutex_);
    if (failed_) {
      if (ending_) return;
      lock.unlock();
      fail();
    }
    // A failed allocation here leaves nothing queued, so the block is still
    // the target's and is written, once, as the file object goes.
    if (free_blocks_.empty() && blocks_.size() < 1 + queued_blocks) {
      next = pool().take();
      blocks_.push_back(next);
    }
    queue_.push_back({data, size});
    if (next == nullptr) {
      work_done_.wait(lock, [this] { return !free_blocks_.empty(); });
      next = free_blocks_.back();
      free_blocks_.pop_back();
    }
  }
  work_ready_.notify_one();
  collect_in(next);
}

// A host that cannot start a thread just now gets the block written directly.
bool grid_file::start_writer() {
  stopping_ = false;
  try {
    writer_ = std::thread(&grid_file::write_blocks, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void grid_file::flush_pending() {
  flushing_ = true;
  flush();
  flushing_ = false;
}

void grid_file::write_directly(const char* data, std::size_t size) {
  const bool took = file_.write(data, size);
  if (ending_ || failed_) return;
  if (!took) fail();
  written_ += size;
}

void grid_file::write_blocks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) return;
    const pending_block block = queue_.front();
    const bool skip = failed_;
    lock.unlock();
    const bool took = skip || file_.write(block.data, block.size);
    lock.lock();
    queue_.pop_front();
    if (!took) failed_ = true;
    if (took && !skip) written_ += block.size;
    free_blocks_.push_back(const_cast<char*>(block.data));
    work_done_.notify_one();
  }
}

void grid_file::wait_for_writer() {
  std::unique_lock lock(mutex_);
  work_done_.wait(lock, [this] { return queue_.empty(); });
}

void grid_file::stop_writer() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_one();
  writer_.join();
}

void grid_file::fail() {
  {
    std::lock_guard lock(mutex_);
    failed_ = true;
  }
  run_end::fail(name_, file_.error());
}
