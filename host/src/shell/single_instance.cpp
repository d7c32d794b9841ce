#include "shell/single_instance.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/shell.hpp"

namespace kestrova::shell {

namespace {

// GApplication's object path for an id: "desktop.kestrova" -> "/desktop/kestrova".
std::string object_path(const std::string& app_id) {
  std::string path = "/" + app_id;
  std::replace(path.begin(), path.end(), '.', '/');
  std::replace(path.begin(), path.end(), '-', '_');
  return path;
}

// How long the running instance has to answer a later start (its registration and its coming forward together).
// One that does not answer by then is stopped or hung: the later start gives up instead of waiting on it, and never
// runs beside it on the same data.
constexpr std::chrono::milliseconds kAnswerTime{5000};

// Cancels a cancellable once the time is up, unless it ends first.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds time)
      : cancellable_(adopt(g_cancellable_new())), end_(std::chrono::steady_clock::now() + time) {
    timer_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (!done_.wait_until(lock, end_, [this] { return ended_; })) g_cancellable_cancel(cancellable_.get());
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    done_.notify_one();
    timer_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }
  int remaining_ms() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
  }

 private:
  Ref<GCancellable> cancellable_;
  std::chrono::steady_clock::time_point end_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool ended_ = false;
  std::thread timer_;
};

StartupError not_answering(const std::string& app_id) {
  return StartupError("another instance of " + app_id +
                      " is running but does not answer (stopped or hung); not starting a second one beside it");
}

// Whether some process owns `name` on the bus (asked of the bus itself, which always answers).
bool has_owner(GDBusConnection* bus, const std::string& name) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
  Error error(raw);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Asks the instance that owns `app_id` to come forward and waits for its answer, so that this process ends only
// once the other one has shown its window. False when the owner went away meanwhile (it was ending).
bool hand_over(GDBusConnection* bus, const std::string& app_id, const Deadline& deadline) {
  GError* raw = nullptr;
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  if (const char* startup_id = g_getenv("DESKTOP_STARTUP_ID"))
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
  GVariant* reply = g_dbus_connection_call_sync(
      bus, app_id.c_str(), object_path(app_id).c_str(), "org.freedesktop.Application", "Activate",
      g_variant_new("(a{sv})", &platform_data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, deadline.remaining_ms(),
      deadline.cancellable(), &raw);
  if (reply) {
    g_variant_unref(reply);
    return true;
  }
  Error error(raw);
  if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    return false;
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT))
    throw not_answering(app_id);
  throw StartupError("another instance is running but did not come forward: " + std::string(error->message));
}

}  // namespace

SingleInstance::SingleInstance(const std::string& app_id, bool automation) {
  if (!g_application_id_is_valid(app_id.c_str())) return;
  GError* bus_error = nullptr;
  Ref<GDBusConnection> bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error));
  Error no_bus(bus_error);
  if (!bus) return;  // no session bus: run on our own
  const Deadline deadline(kAnswerTime);
  std::string last_failure;
  // The holder may be ending just as we start (a restart execs the new process before the bus has seen the old
  // one go): then the id is free again, so try once more.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Ref<GApplication> app = adopt(g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    GError* raw = nullptr;
    if (!g_application_register(app.get(), deadline.cancellable(), &raw)) {
      Error error(raw);
      // A WebDriver session runs its own window whatever else runs.
      if (automation) return;
      // The registration asks a running instance for its actions: one that gave no answer in time is stopped or
      // hung. Any other failure: the holder may be going (a restart in place), so ask again.
      if (g_cancellable_is_cancelled(deadline.cancellable())) throw not_answering(app_id);
      last_failure = error->message;
      continue;
    }
    if (!g_application_get_is_remote(app.get())) {
      app_ = std::move(app);
      outcome_ = Outcome::primary;
      return;
    }
    // A WebDriver session drives the window of the process it started, never another one.
    if (automation) return;
    if (hand_over(bus.get(), app_id, deadline)) {
      outcome_ = Outcome::handed_over;
      return;
    }
  }
  // Still held by an instance that neither answers nor goes: never run beside it on the same data.
  if (has_owner(bus.get(), app_id))
    throw StartupError("another instance is running but did not come forward" +
                       (last_failure.empty() ? std::string() : ": " + last_failure));
}

SingleInstance::~SingleInstance() {
  if (app_) g_signal_handlers_disconnect_by_data(app_.get(), this);
}

void SingleInstance::serve(Shell& shell) {
  if (!app_) return;
  shell_ = &shell;
  g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     Shell& running = *static_cast<SingleInstance*>(self)->shell_;
                     for (const std::string& label : running.window_labels()) {
                       GtkWindow* window = running.window(label)->gtk_window();
                       gtk_widget_show(GTK_WIDGET(window));
                       gtk_window_present(window);
                     }
                   }),
                   this);
}

}  // namespace kestrova::shell
