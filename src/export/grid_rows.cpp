#include "export/grid_rows.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/run_end.h"
#include "textio/grid_row.h"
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
// every row, stop() may end the rows early: false when it did. Rows from
// `from` (the first run and cell at or after its row) up to end_row.
struct row_start {
  std::int64_t row = 0;
  std::size_t run = 0;
  std::size_t cell = 0;
};

// log(n) follows each call that puts n fields, and log(row_end) each row.
constexpr std::uint32_t row_end = 0xFFFFFFFF;
constexpr auto no_log = [](std::uint32_t) {};

template <typename Stop, typename Log>
bool format_rows(const grid_window& window, const raster_order& order,
                 std::span<const float> values, std::vector<float>& gathered,
                 textio::text_target& target, Stop&& stop, row_start from, std::int64_t end_row,
                 Log&& log) {
  const auto columns = static_cast<std::size_t>(window.columns);
  std::size_t next = from.run;
  const std::uint32_t* cells = order.cells.data() + from.cell;
  for (std::int64_t y = from.row; y < end_row; ++y) {
    if (stop()) return false;
    textio::begin_record(target);
    std::size_t column = 0;
    for (; next < order.runs.size() && order.runs[next].row == y; ++next) {
      const raster_run& run = order.runs[next];
      textio::put_no_data_fields(target, run.column - column);
      log(static_cast<std::uint32_t>(run.column - column));
      log(run.length);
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
    log(static_cast<std::uint32_t>(columns - column));
    textio::end_record(target);
    log(row_end);
  }
  return true;
}

// Room beyond a chunk's rows: formatting a row never finds its slot full.
constexpr std::size_t chunk_slack = 64 * 1024;

std::size_t row_bytes(const grid_window& window) {
  return static_cast<std::size_t>(std::max<std::int64_t>(window.columns, 0)) *
             textio::row_field_width +
         2;
}

// A chunk's slot as a target: records collect in its bytes and stay there.
class slot_target final : public textio::text_target {
 public:
  slot_target(char* bytes, std::size_t size)
      : text_target(bytes, size, textio::hand_on::whole_blocks) {}

 protected:
  // Sized for the chunk's rows and more: never full.
  void drain(const char*, std::size_t) override { std::abort(); }
};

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

grid_rows::grid_rows(const raster_order& order, bool second_thread, chunking chunks)
    : order_(order), chunking_(chunks) {
  std::uint32_t longest = 0;
  for (const raster_run& run : order.runs) {
    if (!run.in_table_order) longest = std::max<std::uint32_t>(longest, run.length);
  }
  gathered_.reserve(longest);
  own_gathered_.reserve(longest);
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

bool grid_rows::in_chunks(const grid_window& window) const {
  const double positions = static_cast<double>(std::max<std::int64_t>(window.rows, 0)) *
                           static_cast<double>(std::max<std::int64_t>(window.columns, 0));
  return threaded() && row_bytes(window) <= chunking_.longest_row &&
         positions <= static_cast<double>(order_.cells.size()) * chunking_.positions_per_cell;
}

void grid_rows::plan_chunks(const grid_window& window) {
  const std::size_t row = row_bytes(window);
  rows_per_chunk_ = static_cast<std::int64_t>(std::max<std::size_t>(1, chunking_.bytes / row));
  const std::int64_t rows = std::max<std::int64_t>(window.rows, 0);
  chunk_count_ = (rows + rows_per_chunk_ - 1) / rows_per_chunk_;
  chunk_runs_.clear();
  chunk_cells_.clear();
  std::size_t run = 0;
  std::size_t cell = 0;
  for (std::int64_t chunk = 0; chunk < chunk_count_; ++chunk) {
    for (; run < order_.runs.size() && order_.runs[run].row < chunk * rows_per_chunk_; ++run) {
      cell += order_.runs[run].length;
    }
    chunk_runs_.push_back(run);
    chunk_cells_.push_back(cell);
  }
  // Two entries a run, one more and the row's end a row.
  std::size_t most_entries = 0;
  for (std::int64_t chunk = 0; chunk < chunk_count_; ++chunk) {
    const auto k = static_cast<std::size_t>(chunk);
    const std::size_t runs =
        (k + 1 < chunk_runs_.size() ? chunk_runs_[k + 1] : order_.runs.size()) - chunk_runs_[k];
    most_entries = std::max(most_entries, 2 * runs);
  }
  most_entries += 2 * static_cast<std::size_t>(rows_per_chunk_);
  for (chunk_slot& slot : slots_) {
    slot.bytes.resize(static_cast<std::size_t>(rows_per_chunk_) * row + chunk_slack);
    slot.log.resize(most_entries);
  }
  planned_rows_ = window.rows;
  planned_columns_ = window.columns;
}

bool grid_rows::claimable() const {
  return !chunks_stopped_ && !cancelled_.load(std::memory_order_relaxed) &&
         claimed_ < chunk_count_ && claimed_ < appended_ + slot_count;
}

template <typename Stop>
void grid_rows::format_chunk(std::int64_t chunk, std::vector<float>& gathered, Stop&& stop) {
  chunk_slot& slot = slots_[chunk % slot_count];
  slot_target target(slot.bytes.data(), slot.bytes.size());
  const row_start from{chunk * rows_per_chunk_, chunk_runs_[static_cast<std::size_t>(chunk)],
                       chunk_cells_[static_cast<std::size_t>(chunk)]};
  const grid_window& window = *job_.window;
  std::uint32_t* const log = slot.log.data();
  std::size_t logged = 0;
  slot.complete = format_rows(window, order_, job_.values, gathered, target, stop, from,
                              std::min(from.row + rows_per_chunk_, window.rows),
                              [&](std::uint32_t entry) { log[logged++] = entry; });
  slot.size = textio::block_handoff::pending(target);
  slot.logged = logged;
}

void grid_rows::append_chunk(const chunk_slot& slot, textio::text_target& file) {
  // The file hands on a block where the calls that formatted the rows into
  // it would have: where a piece of fields (as many as its block holds) does
  // not fit in what is left, and where the block is full. The bytes between
  // go in whole.
  using textio::block_handoff;
  const std::size_t capacity = block_handoff::capacity(file);
  const std::size_t per_piece = std::max<std::size_t>(capacity / textio::row_field_width, 1);
  std::size_t room = capacity - block_handoff::pending(file);
  const char* from = slot.bytes.data();
  std::size_t span = 0;
  for (std::size_t k = 0; k < slot.logged; ++k) {
    const std::uint32_t entry = slot.log[k];
    if (entry == row_end) {
      span += 2;
      room = room >= 2 ? room - 2 : capacity - (2 - room);
      continue;
    }
    for (std::size_t fields = entry; fields > 0;) {
      const std::size_t piece = std::min(fields, per_piece);
      const std::size_t bytes = piece * textio::row_field_width;
      if (room < bytes) {
        block_handoff::append(file, from, span);
        file.flush();
        from += span;
        span = 0;
        room = capacity;
      }
      span += bytes;
      room -= bytes;
      fields -= piece;
    }
  }
  block_handoff::append(file, from, span);
}

void grid_rows::help_with_chunks(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    changed_.wait(lock, [this] {
      return quitting_ || chunks_stopped_ || cancelled_ || claimable() || piece_free() ||
             (claimed_ == chunk_count_ && !pieces_left_);
    });
    if (claimable()) {
      const std::int64_t chunk = claimed_++;
      chunk_slot& slot = slots_[chunk % slot_count];
      slot.chunk = chunk;
      lock.unlock();
      format_chunk(chunk, gathered_, [this] {
        return platform::interrupt_signal() != 0 || cancelled_.load(std::memory_order_relaxed);
      });
      lock.lock();
      slot.ready = true;
      if (!slot.complete) chunks_stopped_ = true;
      changed_.notify_all();
      continue;
    }
    if (quitting_ || chunks_stopped_ || cancelled_) break;
    // No rows to claim: the other outputs' work, while the run's thread
    // appends and writes the rows.
    if (piece_free()) {
      do_piece(lock);
      continue;
    }
    if (claimed_ == chunk_count_ && !pieces_left_) break;
  }
  helping_ = false;
  changed_.notify_all();
}

void grid_rows::do_piece(std::unique_lock<std::mutex>& lock) {
  piece_running_ = true;
  lock.unlock();
  // A piece neither writes nor fails: nothing to undo if the job ends meanwhile.
  const bool more = pieces_->next();
  lock.lock();
  piece_running_ = false;
  pieces_left_ = more;
  changed_.notify_all();
}

void grid_rows::stop_chunks(std::unique_lock<std::mutex>& lock) {
  chunks_stopped_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !helping_; });
  pieces_ = nullptr;
  pieces_left_ = false;
}

void grid_rows::finish_in_chunks(textio::text_target& file, std::string_view name,
                                 block_pieces* meanwhile) {
  std::unique_lock lock(mutex_);
  started_ = false;
  // Every output has taken the block: its pieces are ready for either thread.
  pieces_ = meanwhile;
  pieces_left_ = meanwhile != nullptr;
  changed_.notify_all();
  bool whole = true;
  try {
    while (appended_ < chunk_count_) {
      chunk_slot& next = slots_[appended_ % slot_count];
      const auto next_ready = [&] { return next.ready && next.chunk == appended_; };
      if (next_ready()) {
        // Slots are freed only here: nothing else touches this one meanwhile.
        lock.unlock();
        append_chunk(next, file);
        lock.lock();
        whole = next.complete;
        next.ready = false;
        ++appended_;
        changed_.notify_all();
        if (!whole) break;
        continue;
      }
      if (claimable()) {
        const std::int64_t chunk = claimed_++;
        chunk_slot& slot = slots_[chunk % slot_count];
        slot.chunk = chunk;
        lock.unlock();
        format_chunk(chunk, own_gathered_, [] { return platform::interrupt_signal() != 0; });
        lock.lock();
        slot.ready = true;
        if (!slot.complete) chunks_stopped_ = true;
        changed_.notify_all();
        continue;
      }
      // The other outputs' pieces only once no rows are left to claim: the
      // second thread does them too, where it has no rows to format.
      if (piece_free()) {
        do_piece(lock);
        continue;
      }
      changed_.wait(lock, [&] { return next_ready() || claimable() || piece_free(); });
    }
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    cancelled_ = true;
    stop_chunks(lock);
    throw;
  }
  stop_chunks(lock);
  lock.unlock();
  if (whole) {
    file.flush();
    return;
  }
  // Stopped at an interrupt: the whole rows before it are pending in the file.
  run_end::end_if_interrupted([name] { return inside_grid(name); });
}

void grid_rows::start(const grid_window& window, std::span<const float> values,
                      textio::text_target& file) {
  if (!threaded()) return;
  if (in_chunks(window)) {
    if (planned_rows_ != window.rows || planned_columns_ != window.columns) plan_chunks(window);
    const std::lock_guard lock(mutex_);
    job_ = {true, &window, values, nullptr, 0, 0};
    claimed_ = 0;
    appended_ = 0;
    for (chunk_slot& slot : slots_) slot.ready = false;
    chunks_stopped_ = false;
    cancelled_ = false;
    helping_ = true;
    job_waiting_ = true;
    started_ = true;
    changed_.notify_all();
    return;
  }
  using textio::block_handoff;
  const std::size_t capacity = block_handoff::capacity(file);
  if (spare_.size() < capacity) spare_ = platform::large_buffer(capacity);
  const std::lock_guard lock(mutex_);
  // The formatter goes on in the file's block after its pending records.
  job_ = {
      false, &window, values, block_handoff::block(file), capacity, block_handoff::pending(file)};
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
    format_rows(
        window, order_, values, gathered_, file,
        [name] {
          run_end::end_if_interrupted([name] { return inside_grid(name); });
          return false;
        },
        row_start{}, window.rows, no_log);
    file.flush();
    return;
  }
  if (!started_) start(window, values, file);
  if (job_.in_chunks) {
    finish_in_chunks(file, name, meanwhile);
    return;
  }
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
    if (job_.in_chunks) {
      help_with_chunks(lock);
      continue;
    }
    const job current = job_;
    lock.unlock();
    relay target(*this, current.first_block, current.capacity, current.pending,
                 static_cast<char*>(spare_.data()));
    const bool complete = format_rows(
        *current.window, order_, current.values, gathered_, target,
        [this] {
          return platform::interrupt_signal() != 0 || cancelled_.load(std::memory_order_relaxed);
        },
        row_start{}, current.window->rows, no_log);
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
