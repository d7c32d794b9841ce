// The main thread, the one that runs the GTK main loop, and the way other threads hand it work. GTK, WebKit and
// JavaScriptCore objects are referenced, used and released there only: a reply that a worker thread produces
// reaches them through run_on_main, and a reference that a worker may end up holding is a MainThreadRef, whose
// last owner hands the release to the main thread wherever it is dropped. Header-only: the GLib-level services
// use it too.
#pragma once

#include <glib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <utility>

namespace kestrova::shell {

// Linux: the main thread's id is the process id.
inline bool on_main_thread() { return gettid() == getpid(); }

// Runs `job` on the main thread: at once when called there (inside or outside the loop), else from the main loop,
// in the order the jobs were handed over. A worker never runs it, not even while no loop turns (which
// g_main_context_invoke would allow): a job handed over then waits for the main thread's next turn of the loop.
inline void run_on_main(std::function<void()> job) {
  if (on_main_thread()) return job();
  auto owned = std::make_unique<std::function<void()>>(std::move(job));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(),
      [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

// One reference, taken on the main thread, that any thread may hold and copy: the last copy's release runs on the
// main thread.
template <class T>
using MainThreadRef = std::shared_ptr<T>;

// Adopts a reference the caller took on the main thread; `release` drops it there.
template <class T, class Release>
MainThreadRef<T> adopt_on_main(T* object, Release release) {
  return MainThreadRef<T>(object, [release](T* held) {
    if (held) run_on_main([held, release] { release(held); });
  });
}

// A job for the main loop's first turn with nothing else to do, at `priority` or above: work that should not hold
// up the start, but be done before it is first needed. It runs once, unless cancelled, or dropped, first. Main thread
// only.
class IdleJob {
 public:
  IdleJob() = default;
  ~IdleJob() { cancel(); }
  IdleJob(const IdleJob&) = delete;
  IdleJob& operator=(const IdleJob&) = delete;

  void start(gint priority, std::function<void()> job) {
    cancel();
    job_ = std::move(job);
    source_ = g_idle_add_full(
        priority,
        [](gpointer self) -> gboolean {
          auto* idle = static_cast<IdleJob*>(self);
          idle->source_ = 0;
          std::exchange(idle->job_, nullptr)();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  void cancel() {
    if (source_ != 0) g_source_remove(std::exchange(source_, 0));
    job_ = nullptr;
  }

 private:
  guint source_ = 0;
  std::function<void()> job_;
};

}  // namespace kestrova::shell
