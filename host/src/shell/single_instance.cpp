#include "shell/single_instance.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>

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

// Asks the instance that owns `app_id` to come forward and waits for its answer, so that this process ends only
// once the other one has shown its window. False when the owner went away meanwhile (it was ending).
bool hand_over(const std::string& app_id) {
  GError* raw = nullptr;
  Ref<GDBusConnection> bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) {
    Error error(raw);
    return false;
  }
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  if (const char* startup_id = g_getenv("DESKTOP_STARTUP_ID"))
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), app_id.c_str(), object_path(app_id).c_str(), "org.freedesktop.Application", "Activate",
      g_variant_new("(a{sv})", &platform_data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &raw);
  if (reply) {
    g_variant_unref(reply);
    return true;
  }
  Error error(raw);
  if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    return false;
  throw StartupError("another instance is running but did not come forward: " + std::string(error->message));
}

}  // namespace

SingleInstance::SingleInstance(const std::string& app_id, bool automation) {
  if (!g_application_id_is_valid(app_id.c_str())) return;
  // The holder may be ending just as we start (a restart execs the new process before the bus has seen the old
  // one go): then the id is free again, so try once more.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Ref<GApplication> app = adopt(g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    GError* raw = nullptr;
    if (!g_application_register(app.get(), nullptr, &raw)) {
      Error error(raw);  // no session bus: run on our own, as without one
      return;
    }
    if (!g_application_get_is_remote(app.get())) {
      app_ = std::move(app);
      outcome_ = Outcome::primary;
      return;
    }
    // A WebDriver session drives the window of the process it started, never another one.
    if (automation) return;
    if (hand_over(app_id)) {
      outcome_ = Outcome::handed_over;
      return;
    }
  }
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
