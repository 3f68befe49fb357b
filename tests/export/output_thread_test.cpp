#include "export/output_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A failure that ends the output's thread wakes the run's wait and is
// rethrown there once: a second look finds nothing to rethrow, so an end of
// the run that looks again does not report it twice.
TEST(OutputThread, FailureOnTheThreadReachesTheRunsThreadOnce) {
  output_thread thread;
  thread.start([] { throw std::runtime_error("the disk went away"); });
  std::unique_lock lock(thread.mutex());
  thread.wait_unless_interrupted(
      lock, [&thread] { return thread.failed(); }, [] { return std::string("nowhere"); });
  try {
    thread.rethrow_failure(lock);
    ADD_FAILURE() << "no failure rethrown";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "the disk went away");
  }
  if (!lock.owns_lock()) lock.lock();
  EXPECT_FALSE(thread.failed());
  EXPECT_NO_THROW(thread.rethrow_failure(lock));
}

// Stopping at the run's end lets the thread finish every block handed over;
// stopping to abandon the run leaves those still waiting undone.
TEST(OutputThread, StopFinishesOrAbandonsTheBlocksWaiting) {
  struct stop_case {
    bool abandon;
    std::vector<int> done;
  };
  for (const stop_case& c : {stop_case{false, {1, 2, 3}}, stop_case{true, {1}}}) {
    output_thread thread;
    std::deque<int> waiting{1, 2, 3};
    std::vector<int> done;
    std::promise<void> taken;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    thread.start([&] {
      std::unique_lock lock(thread.mutex());
      while (const std::optional<int> job = thread.next(lock, waiting)) {
        done.push_back(*job);
        lock.unlock();
        if (*job == 1) taken.set_value();
        opened.wait();  // the first job holds the thread until the stop is asked
        lock.lock();
      }
    });
    taken.get_future().wait();
    std::thread stopper([&] { thread.stop(c.abandon); });
    // Until the stop is asked (a few seconds at the most, so that a stop that
    // never abandons fails rather than hangs).
    for (int look = 0; c.abandon && !thread.abandoning() && look < 5000; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gate.set_value();
    stopper.join();
    EXPECT_EQ(done, c.done) << (c.abandon ? "abandoning" : "finishing");
  }
}

}  // namespace
