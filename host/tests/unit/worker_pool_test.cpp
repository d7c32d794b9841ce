#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "bridge/worker_pool.hpp"

namespace kestrova::bridge {
namespace {

TEST(WorkerPool, StopWaitsForRunningJobsAndDropsTheRest) {
  WorkerPool pool(1);
  std::promise<void> entered, release;
  std::atomic<int> finished = 0, late = 0;
  pool.post([&] {
    entered.set_value();
    release.get_future().wait();
    ++finished;
  });
  pool.post([&] { ++late; });  // queued behind the running job
  entered.get_future().wait();

  std::thread stopper([&] { pool.stop(); });
  while (pool.started()) std::this_thread::yield();  // the queue is dropped once the pool counts as stopped
  release.set_value();
  stopper.join();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(late, 0);

  pool.post([&] { ++late; });  // after stop: never runs
  EXPECT_FALSE(pool.started());
  EXPECT_EQ(late, 0);
}

}  // namespace
}  // namespace kestrova::bridge
