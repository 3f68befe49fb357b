#include "export/grid_rows.h"

#include <algorithm>
#include <system_error>

#include "base/run_end.h"
#include "textio/text_record.h"

namespace {

// Where an interrupt inside a grid leaves the run.
std::string inside_grid(std::string_view name) {
  return "while writing " + run_end::shown_path(name) + "; that grid file is incomplete";
}

}  // namespace

namespace {

// The window's rows from the runs of cells in raster order: runs of no-data
// between them are copied whole; a run whose cells follow each other in the
// table is written straight from the block, others gathered first. Before
// every row, stop() may end the rows early: false when it did.
template <typename Stop>
bool format_rows(const grid_window& window, const raster_order& order,
                 std::span<const float> values, std::vector<float>& gathered,
                 textio::text_target& target, Stop&& stop) {
  const auto columns = static_cast<std::size_t>(window.columns);
  std::size_t next = 0;
  const std::uint32_t* cells = order.cells.data();
  for (std::int64_t y = 0; y < window.rows; ++y) {
    if (stop()) return false;
    textio::begin_record(target);
    std::size_t column = 0;
    for (; next < order.runs.size() && order.runs[next].row == y; ++next) {
      const raster_run& run = order.runs[next];
      textio::put_no_data_fields(target, run.column - column);
      if (run.in_table_order) {
        textio::put_reals_with_blanks(target, values.data() + cells[0], run.length);
      } else {
        gathered.resize(run.length);
        for (std::uint32_t k = 0; k < run.length; ++k) gathered[k] = values[cells[k]];
        textio::put_reals_with_blanks(target, gathered.data(), run.length);
      }
      cells += run.length;
      column = std::size_t{run.column} + run.length;
    }
    textio::put_no_data_fields(target, columns - column);
    textio::end_record(target);
  }
  return true;
}

}  // namespace

// The formatter's target: two blocks of the file's block size in turn, each
// handed to the run's thread when full while the other fills.
class grid_rows::relay final : public textio::text_target {
 public:
  relay(grid_rows& owner, char* first, std::size_t size, std::size_t pending, char* second)
      : text_target(first, size, textio::hand_on::whole_blocks),
        owner_(owner),
        first_(first),
        second_(second) {
    use_block(first, pending);
  }

 protected:
  void drain(const char* data, std::size_t size) override {
    owner_.hand_on(data, size);
    use_block(data == first_ ? second_ : first_, 0);
  }

 private:
  grid_rows& owner_;
  char* first_;
  char* second_;
};

grid_rows::grid_rows(const raster_order& order, bool second_thread) : order_(order) {
  std::uint32_t longest = 0;
  for (const raster_run& run : order.runs) {
    if (!run.in_table_order) longest = std::max<std::uint32_t>(longest, run.length);
  }
  gathered_.reserve(longest);
  if (!second_thread) return;
  try {
    thread_ = std::thread([this] { format_jobs(); });
  } catch (const std::system_error&) {
    // No thread to be had: the rows are formatted on the run's thread.
  }
}

grid_rows::~grid_rows() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    quitting_ = true;
    cancelled_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void grid_rows::write(const grid_window& window, std::span<const float> values,
                      textio::text_target& file, std::string_view name) {
  start(window, values, file);
  finish(window, values, file, name, nullptr);
}

void grid_rows::start(const grid_window& window, std::span<const float> values,
                      textio::text_target& file) {
  if (!threaded()) return;
  using textio::block_handoff;
  const std::size_t capacity = block_handoff::capacity(file);
  if (spare_.size() < capacity) spare_ = platform::large_buffer(capacity);
  const std::lock_guard lock(mutex_);
  // The formatter goes on in the file's block after its pending records.
  job_ = {&window, values, block_handoff::block(file), capacity, block_handoff::pending(file)};
  file.discard();
  job_waiting_ = true;
  job_done_ = false;
  cancelled_ = false;
  stopped_ = false;
  filled_ = {};
  started_ = true;
  changed_.notify_all();
}

void grid_rows::finish(const grid_window& window, std::span<const float> values,
                       textio::text_target& file, std::string_view name, block_pieces* meanwhile) {
  if (!threaded()) {
    format_rows(window, order_, values, gathered_, file, [name] {
      run_end::end_if_interrupted([name] { return inside_grid(name); });
      return false;
    });
    file.flush();
    return;
  }
  if (!started_) start(window, values, file);
  std::unique_lock lock(mutex_);
  started_ = false;
  const auto ready = [this] { return filled_.data != nullptr || job_done_; };
  // The pieces never write nor fail: nothing to undo if one is cut short.
  bool pieces_left = meanwhile != nullptr;
  try {
    for (;;) {
      if (!ready()) {
        if (pieces_left) {
          lock.unlock();
          pieces_left = meanwhile->next();
          lock.lock();
          continue;
        }
        changed_.wait(lock, ready);
      }
      if (filled_.data == nullptr) break;
      const filled next = filled_;
      lock.unlock();
      textio::block_handoff::hand_on(file, next.data, next.size);
      lock.lock();
      filled_ = {};
      changed_.notify_all();
    }
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    stop_job(lock);
    throw;
  }
  if (!stopped_) return;
  // Ended at an interrupt: the rows formatted since the last full block stay
  // pending, as they would have in the file's own block (copied there when
  // they are in the other).
  textio::block_handoff::take_pending(file, left_pending_.data, left_pending_.size);
  lock.unlock();
  run_end::end_if_interrupted([name] { return inside_grid(name); });
}

void grid_rows::stop_job(std::unique_lock<std::mutex>& lock) {
  cancelled_ = true;
  filled_ = {};
  changed_.notify_all();
  changed_.wait(lock, [this] { return job_done_; });
}

void grid_rows::hand_on(const char* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return filled_.data == nullptr || cancelled_; });
  if (cancelled_) return;
  filled_ = {data, size};
  changed_.notify_all();
}

void grid_rows::format_jobs() {
  platform::leave_interrupts_to_other_threads();
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return job_waiting_ || quitting_; });
    if (quitting_) return;
    job_waiting_ = false;
    const job current = job_;
    lock.unlock();
    relay target(*this, current.first_block, current.capacity, current.pending,
                 static_cast<char*>(spare_.data()));
    const bool complete =
        format_rows(*current.window, order_, current.values, gathered_, target, [this] {
          return platform::interrupt_signal() != 0 || cancelled_.load(std::memory_order_relaxed);
        });
    if (complete) target.flush();
    lock.lock();
    stopped_ = !complete;
    left_pending_ = complete ? filled{}
                             : filled{textio::block_handoff::block(target),
                                      textio::block_handoff::pending(target)};
    job_done_ = true;
    changed_.notify_all();
  }
}
