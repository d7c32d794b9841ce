#include "services/credentials/keyring_wait.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/errors.hpp"

namespace kestrova::services::keyring {

namespace {

using Clock = std::chrono::steady_clock;
using shell::Handle;
using shell::Ref;

// How long the keyring may take to answer. It answers at once when it is there.
constexpr std::chrono::seconds kAnswerWithin{2};

// Every object of the Secret Service lives under this path.
constexpr std::string_view kKeyringPath = "/org/freedesktop/secrets";

bool to_keyring(GDBusMessage* message) {
  const char* path = g_dbus_message_get_path(message);
  if (!path) return false;
  const std::string_view text(path);
  return text.starts_with(kKeyringPath) &&
         (text.size() == kKeyringPath.size() || text[kKeyringPath.size()] == '/');
}

}  // namespace

// The messages to the keyring that wait for their answer, seen on the bus connection libsecret uses, with when
// each was sent. The bus delivers messages on a thread of its own; waiters are woken whenever one is sent, so that
// they time it. The bus's filter holds it too, until the bus lets the filter go.
class Watch::State {
 public:
  ~State() {
    if (watched_) g_dbus_connection_remove_filter(watched_.get(), filter_id_);
  }

  static void watch(const std::shared_ptr<State>& self, GDBusConnection* connection) {
    std::scoped_lock guard(self->lock_);
    if (connection == self->watched_.get()) return;
    // A new connection (the earlier one closed): its serials start again.
    if (self->watched_) g_dbus_connection_remove_filter(self->watched_.get(), self->filter_id_);
    self->sent_.clear();
    self->watched_.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
    // The filter may still run on the bus's thread after it is removed: it holds the state until the bus lets go.
    self->filter_id_ = g_dbus_connection_add_filter(
        connection, &State::filter, std::make_unique<std::weak_ptr<State>>(self).release(),
        [](gpointer data) { std::unique_ptr<std::weak_ptr<State>> owned(static_cast<std::weak_ptr<State>*>(data)); });
  }

  void add_waiter(GMainContext* context) {
    std::scoped_lock guard(lock_);
    waiters_.push_back(context);
  }

  void remove_waiter(GMainContext* context) {
    std::scoped_lock guard(lock_);
    std::erase(waiters_, context);
  }

  // When the earliest message sent since `since` that is still unanswered was sent.
  std::optional<Clock::time_point> oldest_since(Clock::time_point since) {
    std::scoped_lock guard(lock_);
    std::optional<Clock::time_point> oldest;
    for (const auto& [serial, sent] : sent_)
      if (sent >= since && (!oldest || sent < *oldest)) oldest = sent;
    return oldest;
  }

 private:
  static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    const std::shared_ptr<State> self = static_cast<std::weak_ptr<State>*>(data)->lock();
    if (!self) return message;
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    std::scoped_lock guard(self->lock_);
    if (connection != self->watched_.get()) return message;
    if (!incoming) {
      if (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL || !to_keyring(message) ||
          (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED))
        return message;
      const auto now = Clock::now();
      // The bus has given up on a message this old long since: its answer is not coming.
      std::erase_if(self->sent_, [now](const auto& entry) { return now - entry.second > std::chrono::minutes(1); });
      self->sent_[g_dbus_message_get_serial(message)] = now;
      for (GMainContext* context : self->waiters_) g_main_context_wakeup(context);
    } else if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) {
      self->sent_.erase(g_dbus_message_get_reply_serial(message));
    }
    return message;
  }

  std::mutex lock_;
  Ref<GDBusConnection> watched_;
  guint filter_id_ = 0;
  std::map<guint32, Clock::time_point> sent_;
  std::vector<GMainContext*> waiters_;
};

namespace {

// A call's result, shared with its callback, which may come after the waiter has given up (or never).
struct Outcome {
  Ref<GAsyncResult> result;
};

void on_done(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Outcome>> owned(static_cast<std::shared_ptr<Outcome>*>(data));
  (*owned)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

// Runs `start` on a main context of this thread's own until its callback comes or the time `deadline` gives (asked
// again after every event; none: no limit yet) has passed. A late call is cancelled and left to end on its own.
Ref<GAsyncResult> run(GMainContext* context, const Start& start,
                      const std::function<std::optional<Clock::time_point>()>& deadline) {
  g_main_context_push_thread_default(context);
  const Ref<GCancellable> cancel(g_cancellable_new());
  auto outcome = std::make_shared<Outcome>();
  start(cancel.get(), &on_done, std::make_unique<std::shared_ptr<Outcome>>(outcome).release());
  bool late = false;
  while (!outcome->result && !late) {
    const std::optional<Clock::time_point> until = deadline();
    const auto now = Clock::now();
    if (until && now >= *until) {
      late = true;
      break;
    }
    Handle<GSource, g_source_unref> timer;
    if (until) {
      timer.reset(g_timeout_source_new(
          static_cast<guint>(std::chrono::ceil<std::chrono::milliseconds>(*until - now).count())));
      g_source_set_callback(timer.get(), [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timer.get(), context);
    }
    g_main_context_iteration(context, TRUE);
    if (timer) g_source_destroy(timer.get());
  }
  if (late) g_cancellable_cancel(cancel.get());
  g_main_context_pop_thread_default(context);
  if (late)
    throw bridge::CommandError("credential store unavailable: the keyring did not answer within " +
                               std::to_string(kAnswerWithin.count()) + " s");
  return std::move(outcome->result);
}

using Context = Handle<GMainContext, g_main_context_unref>;

}  // namespace

Ref<GAsyncResult> whole_within_limit(const Start& start) {
  const Context context(g_main_context_new());
  const auto until = Clock::now() + kAnswerWithin;
  return run(context.get(), start, [until] { return std::optional(until); });
}

Watch::Watch() : state_(std::make_shared<State>()) {}

Watch::~Watch() = default;

Ref<GAsyncResult> Watch::each_answer_within_limit(GDBusConnection* connection, const Start& start) {
  State::watch(state_, connection);
  State& unanswered = *state_;
  const Context context(g_main_context_new());
  // Woken when the call sends the keyring a message (from the bus's thread, after the call has handed it over).
  unanswered.add_waiter(context.get());
  struct Leave {
    State& unanswered;
    GMainContext* context;
    ~Leave() { unanswered.remove_waiter(context); }
  } leave{unanswered, context.get()};
  const auto began = Clock::now();
  return run(context.get(), start, [&unanswered, began]() -> std::optional<Clock::time_point> {
    const auto oldest = unanswered.oldest_since(began);
    if (!oldest) return std::nullopt;
    return *oldest + kAnswerWithin;
  });
}

}  // namespace kestrova::services::keyring
