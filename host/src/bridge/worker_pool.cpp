/*
 * Runs posted jobs on a fixed number of threads that take them from one queue in posting order.
 * The first post starts the threads; stop() ends them for good.
 */
#include "bridge/worker_pool.hpp"

#include <algorithm>

namespace kestrova::bridge {

// hardware_concurrency() may return 0, hence the minimum of one thread.
WorkerPool::WorkerPool(std::size_t threads)
    : size_(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency())) {}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
  std::vector<std::jthread> threads;
  {
    std::scoped_lock guard(lock_);
    stopped_ = true;
    jobs_.clear();
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.request_stop();
  wake_.notify_all();
  // Joined without the lock, which workers need in order to leave their wait. A job must not call
  // stop(), as its thread would join itself.
  threads.clear();  // joins
}

void WorkerPool::post(std::function<void()> job) {
  {
    std::scoped_lock guard(lock_);
    if (stopped_) return;
    jobs_.push_back(std::move(job));
    if (threads_.empty())
      for (std::size_t i = 0; i < size_; ++i) threads_.emplace_back([this](std::stop_token stop) { run(stop); });
  }
  wake_.notify_one();
}

bool WorkerPool::started() const {
  std::scoped_lock guard(lock_);
  return !threads_.empty();
}

void WorkerPool::run(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock guard(lock_);
      // After a stop request this returns whether jobs remain; stop() has emptied the queue, so
      // the worker ends.
      if (!wake_.wait(guard, stop, [this] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace kestrova::bridge
