/*
 * Runs tasks in the order given on one thread, started by the first, or on the caller's without a
 * spare core or a thread; mutex_ guards the queue and closing_.
 */
#include "export/start_up_work.h"

#include <chrono>
#include <system_error>
#include <utility>

start_up_work::~start_up_work() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock, or work() could miss the wake-up between its test and its wait.
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::future<void> start_up_work::run(std::function<void()> task) {
  std::packaged_task<void()> packaged(std::move(task));
  std::future<void> end = packaged.get_future();
  if (spare_core_) {
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(packaged));
    if (thread_.joinable()) {
      lock.unlock();
      changed_.notify_all();
      return end;
    }
    try {
      thread_ = std::thread([this] { work(); });
      return end;
    } catch (const std::system_error&) {
      // No thread to be had: the task is done here.
      packaged = std::move(tasks_.back());
      tasks_.pop_back();
    }
  }
  packaged();
  return end;
}

void start_up_work::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
    // Empty here means closing: tasks still queued at the end are run first.
    if (tasks_.empty()) return;
    std::packaged_task<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    // Unlocked while the task runs, so that run() can queue more without waiting for it.
    lock.unlock();
    task();
    lock.lock();
  }
}

bool start_up_done(const std::future<void>& task) {
  return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}
