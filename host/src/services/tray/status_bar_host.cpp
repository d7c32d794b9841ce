/*
 * Asks the session bus whether the status-notifier watcher's name has an owner, and throws when it
 * has none or the question fails. Returning normally is the only sign of success, and the answer
 * holds just for that moment, since the owner can leave later.
 */
#include "services/tray/status_bar_host.hpp"

#include <gio/gio.h>

#include <string>

#include "bridge/errors.hpp"
#include "shell/gobject.hpp"

namespace kestrova::services::tray {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// The bus daemon answers a name query at once; this only keeps a stuck bus from holding the main loop.
constexpr int kAnswerWithinMs = 2000;

[[noreturn]] void cannot_show(const std::string& why) {
  throw bridge::CommandError("cannot show the status-bar icon: " + why);
}

}  // namespace

void require_status_bar_host() {
  GError* raw = nullptr;
  shell::Ref<GDBusConnection> bus = shell::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) {
    shell::Error error(raw);
    cannot_show("no session bus (" + std::string(error ? error->message : "none") + ")");
  }
  // `raw` can be used again because it is still null after a successful connection, as GLib
  // requires. The call blocks the calling thread until the reply or the time limit.
  const shell::Handle<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kAnswerWithinMs, nullptr, &raw));
  if (!reply) {
    shell::Error error(raw);
    cannot_show("the session bus did not say whether a status-bar host runs (" + std::string(error->message) + ")");
  }
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  // A valid reply may still say no, so this case is separate from a failed call.
  if (!owned)
    cannot_show("the desktop has no status-bar host (nothing owns " + std::string(kWatcher) +
                " on the session bus)");
}

}  // namespace kestrova::services::tray
