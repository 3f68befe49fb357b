// Work an output needs before its first block and can do from the cell
// table alone (the grids' order of the cells, the summary's groups). With a
// spare core it is done there, one task after another, while the run's
// thread makes the other outputs and reads the first block; without one, at
// once.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

class start_up_work {
 public:
  explicit start_up_work(bool spare_core) : spare_core_(spare_core) {}
  // Finishes the tasks given, then lets the thread go.
  ~start_up_work();
  start_up_work(const start_up_work&) = delete;
  start_up_work& operator=(const start_up_work&) = delete;

  // The task's end, its failure included, is in the future returned. What
  // the task touches must outlast it: an output waits for its tasks before
  // it goes.
  std::future<void> run(std::function<void()> task);

 private:
  void work();

  const bool spare_core_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::packaged_task<void()>> tasks_;
  bool closing_ = false;
  std::thread thread_;  // started with the first task
};

// Whether a task's end has come (its failure included), without waiting.
bool start_up_done(const std::future<void>& task);
