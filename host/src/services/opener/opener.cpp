/*
 * Hands an address to the desktop's default program on a worker thread. The command first refuses
 * a chosen program, then tests the address, and launches only after both, so nothing is started
 * for a refused request. Each failure reaches the page as a `CommandError`.
 */
#include <gio/gio.h>

#include <string>

#include "permissions/navigation.hpp"
#include "services/opener/opener_service.hpp"
#include "shell/gobject.hpp"
#include "shell/page_scripts.hpp"

namespace kestrova::services {

namespace {

using bridge::CommandError;
using bridge::Json;
using bridge::Request;

class OpenerService final : public bridge::Service {
 public:
  OpenerService() : Service("shell") {
    // Launching the default program can wait on the desktop, so it happens on the worker pool.
    on("open", [](Request& request) {
      const std::string path = request.args.string("path");
      if (request.args.optional("with")) throw CommandError("opening with a chosen program is not supported");
      if (!permissions::opens_outside(path))
        throw CommandError("not allowed to open " + path + ": only http, https, mailto and tel addresses are opened");
      // GLib fills this only on failure. The wrapper takes it over before the throw, so it is
      // freed either way, and a missing error gets a general reason.
      GError* raw = nullptr;
      const bool launched = g_app_info_launch_default_for_uri(path.c_str(), nullptr, &raw);
      shell::Error error(raw);
      if (!launched) throw CommandError("cannot open " + path + ": " + (error ? error->message : "no program for it"));
      return Json(nullptr);
    }, bridge::RunsOn::worker);
  }

  std::string_view page_script() const override { return scripts::link_js; }
};

}  // namespace

std::unique_ptr<bridge::Service> make_opener_service() { return std::make_unique<OpenerService>(); }

}  // namespace kestrova::services
