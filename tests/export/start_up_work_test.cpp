#include "export/start_up_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Tasks run in the order given, on one thread of their own with a spare
// core and at once without; a failure reaches only its own task's future;
// and the work's end finishes what was given even where nobody waited.
class StartUpWork : public ::testing::TestWithParam<bool> {};

TEST_P(StartUpWork, RunsTasksInOrderKeepsEachFailureAndFinishesAtItsEnd) {
  const bool spare_core = GetParam();
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> last_done = 0;
  const auto task = [&](int number) {
    return [&, number] {
      {
        const std::lock_guard lock(mutex);
        order.push_back(number);
        threads.push_back(std::this_thread::get_id());
      }
      if (number == 2) throw std::runtime_error("second");
      if (number == 4) last_done = 1;
    };
  };
  std::future<void> first, second, third;
  {
    start_up_work work(spare_core);
    first = work.run(task(1));
    second = work.run(task(2));
    third = work.run(task(3));
    EXPECT_NO_THROW(first.get());
    EXPECT_THROW(second.get(), std::runtime_error);
    EXPECT_NO_THROW(third.get());
    work.run(task(4));  // not waited for
  }
  EXPECT_EQ(last_done, 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  for (const std::thread::id thread : threads) {
    EXPECT_EQ(thread != std::this_thread::get_id(), spare_core);
    EXPECT_EQ(thread, threads[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, StartUpWork, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SpareCore" : "NoSpareCore"; });

}  // namespace
