// Work that worker threads hand to the main thread: it runs there, in order, even while no main loop turns (when
// a worker could take the free main context and run it itself), and the last reference a worker drops is
// released there.
#include <glib-object.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/main_thread.hpp"
#include "support/main_loop.hpp"

namespace kestrova::testing {

namespace {

TEST(MainThread, JobsOfAWorkerRunOnTheMainThreadInOrderEvenWhileNoLoopTurns) {
  const std::thread::id main = std::this_thread::get_id();
  constexpr int kJobs = 200;
  std::vector<int> order;  // main thread only
  std::atomic<int> elsewhere = 0;
  std::thread worker([&] {
    for (int i = 0; i < kJobs; ++i)
      shell::run_on_main([&, i] {
        if (std::this_thread::get_id() != main) ++elsewhere;
        else order.push_back(i);
      });
  });
  worker.join();
  EXPECT_EQ(elsewhere.load(), 0);
  ASSERT_TRUE(spin_until([&] { return order.size() + elsewhere.load() == static_cast<std::size_t>(kJobs); }));
  std::vector<int> expected(kJobs);
  for (int i = 0; i < kJobs; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(elsewhere.load(), 0);
}

TEST(MainThread, AJobHandedOverOnTheMainThreadRunsAtOnce) {
  bool ran = false;
  shell::run_on_main([&] { ran = true; });
  EXPECT_TRUE(ran);
}

struct Finalized {
  std::atomic<bool> done = false;
  std::thread::id thread;
};

TEST(MainThread, TheLastReferenceDroppedOnAWorkerIsReleasedOnTheMainThread) {
  Finalized finalized;
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_weak_ref(
      object,
      [](gpointer data, GObject*) {
        auto* seen = static_cast<Finalized*>(data);
        seen->thread = std::this_thread::get_id();
        seen->done = true;
      },
      &finalized);
  shell::MainThreadRef<GObject> held = shell::adopt_on_main(object, [](GObject* o) { g_object_unref(o); });

  std::thread worker([last = std::move(held)]() mutable { last.reset(); });  // the only reference
  worker.join();
  EXPECT_FALSE(finalized.done.load()) << "released before the main thread took it over";
  ASSERT_TRUE(spin_until([&] { return finalized.done.load(); }));
  EXPECT_EQ(finalized.thread, std::this_thread::get_id());
}

}  // namespace

}  // namespace kestrova::testing
