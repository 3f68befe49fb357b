// The thread an output writes on (the cube's, the GeoTIFFs') and what it
// shares with the run's thread: one mutex and its condition, copies of the
// blocks handed over and given back for reuse, a failure that ended the
// output's thread relayed to the run's thread, and the run's waits, which
// look for an interrupt between short waits (a signal wakes no condition
// wait).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class output_thread {
 public:
  output_thread() = default;
  // Abandons what is waiting and joins the thread.
  ~output_thread();
  output_thread(const output_thread&) = delete;
  output_thread& operator=(const output_thread&) = delete;

  // Runs work on the thread. What it throws ends the thread and is kept for
  // the run's thread (rethrow_failure).
  void start(std::function<void()> work);
  // Says no block comes any more (and, abandoning, that those waiting are
  // not wanted), then waits for the thread to end. Nothing when it is not
  // running.
  void stop(bool abandon);

  std::mutex& mutex() { return mutex_; }
  // Wakes the other thread to look again at what the mutex guards.
  void notify() { changed_.notify_all(); }

  // --- the run's thread ---

  // Waits, lock held, until ready() holds. An interrupt that arrives first
  // ends the run (run_end::interruption) where where() says, asked with the
  // lock held.
  void wait_unless_interrupted(std::unique_lock<std::mutex>& lock,
                               const std::function<bool()>& ready,
                               const std::function<std::string()>& where);
  // Whether the thread ended with a failure not yet rethrown (lock held).
  bool failed() const { return failure_ != nullptr; }
  // Rethrows, once, the failure that ended the thread; nothing otherwise.
  // Releases the lock first.
  void rethrow_failure(std::unique_lock<std::mutex>& lock);
  // A copy of values for the thread, in a vector it has given back when
  // there is one; copied without the lock, which it holds again on return.
  std::vector<float> copy_of(std::unique_lock<std::mutex>& lock, std::span<const float> values);

  // --- the output's thread ---

  // The oldest job waiting, once there is one; none when no block comes any
  // more and none waits, or when those waiting are abandoned (lock held).
  template <typename Job>
  std::optional<Job> next(std::unique_lock<std::mutex>& lock, std::deque<Job>& waiting) {
    changed_.wait(lock, [&] { return !waiting.empty() || closing_; });
    if (waiting.empty() || abandoning_) return std::nullopt;
    Job job = std::move(waiting.front());
    waiting.pop_front();
    return job;
  }
  // Takes back a copy the thread is done with (lock held).
  void give_back(std::vector<float> values) { spares_.push_back(std::move(values)); }
  // Whether the run has given up the blocks waiting; read without the lock.
  bool abandoning() const { return abandoning_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<float>> spares_;  // copies the thread is done with
  bool closing_ = false;                    // no block comes any more
  std::atomic<bool> abandoning_ = false;    // and those waiting are not wanted
  std::exception_ptr failure_;              // what ended the thread early
  std::thread thread_;
};
