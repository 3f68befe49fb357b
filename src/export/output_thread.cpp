/*
 * Runs one output's work on its own thread and passes state between it and the run's thread under
 * one mutex and condition. The run's thread starts the work, copies blocks with copy_of, waits
 * with wait_unless_interrupted, picks up a failure with rethrow_failure and ends with stop.
 */
#include "export/output_thread.h"

#include <chrono>

#include "base/run_end.h"
#include "platform/platform.h"

namespace {

// How long the run's thread waits for the output's before it looks for an
// interrupt.
constexpr std::chrono::milliseconds interrupt_look{50};

}  // namespace

output_thread::~output_thread() { stop(true); }

void output_thread::start(std::function<void()> work) {
  thread_ = std::thread([this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      // Stored under the lock before the wake-up, so a waiting run's thread sees it; that thread's
      // ready() has to test failed() too, since a dead thread makes no more progress.
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      changed_.notify_all();
    }
  });
}

void output_thread::stop(bool abandon) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    if (abandon) abandoning_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void output_thread::wait_unless_interrupted(std::unique_lock<std::mutex>& lock,
                                            const std::function<bool()>& ready,
                                            const std::function<std::string()>& where) {
  while (!changed_.wait_for(lock, interrupt_look, ready)) {
    if (platform::interrupt_signal() == 0) continue;
    const std::string place = where();
    lock.unlock();
    run_end::end_if_interrupted([&place] { return place; });
    lock.lock();
  }
}

void output_thread::rethrow_failure(std::unique_lock<std::mutex>& lock) {
  if (!failure_) return;
  const std::exception_ptr failure = std::exchange(failure_, nullptr);
  // The exception leaves with the mutex free, so stop can lock it while the stack unwinds.
  lock.unlock();
  std::rethrow_exception(failure);
}

std::vector<float> output_thread::copy_of(std::unique_lock<std::mutex>& lock,
                                          std::span<const float> values) {
  std::vector<float> copy;
  if (!spares_.empty()) {
    copy = std::move(spares_.back());
    spares_.pop_back();
  }
  lock.unlock();
  copy.assign(values.begin(), values.end());
  lock.lock();
  return copy;
}
