// The pool that runs asynchronous commands: one thread per processor core, started on first use, joined when the
// pool is destroyed (jobs still queued then are dropped).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrova::bridge {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads = 0);  // 0: one per core
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> job);
  bool started() const;
  // Drops the jobs not yet started, waits for the running ones and joins the threads; later posts are dropped.
  // Owners call it before destroying what the jobs use.
  void stop();

 private:
  void run(std::stop_token stop);

  std::size_t size_;
  mutable std::mutex lock_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::jthread> threads_;
  bool stopped_ = false;
};

}  // namespace kestrova::bridge
