// Waiting on the default main context in tests: its pending events are dispatched until a condition holds.
#pragma once

#include <glib.h>

#include <chrono>
#include <thread>

namespace kestrova::testing {

// Turns the default main context until `done` holds or 10 s have passed; false when the time ran out. With
// nothing pending it yields the processor instead of blocking, since `done` may be made true by another thread
// without waking the context.
template <class Predicate>
bool spin_until(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::yield();
  }
  return true;
}

}  // namespace kestrova::testing
