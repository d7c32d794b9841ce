#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <utility>

#include "services/credentials/credentials_service.hpp"
#include "services/credentials/keyring_wait.hpp"
#include "shell/gobject.hpp"

namespace kestrova::services {

namespace {

using bridge::Json;
using bridge::Request;
using shell::adopt;
using shell::Ref;

// Every entry carries this schema and one attribute, "name"; nothing else of the keyring is ever touched.
const SecretSchema& credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema value{};
    value.name = "desktop.kestrova.Credential";
    value.flags = SECRET_SCHEMA_NONE;
    value.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return value;
  }();
  return schema;
}

struct SecretFree {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};
using SecretText = std::unique_ptr<gchar, SecretFree>;

// A text argument handed to the keyring as a C string: an embedded NUL would silently cut it short (and a cut
// name would address another entry), so it is refused.
std::string c_text(const Request& request, std::string_view key) {
  std::string text = request.args.string(key);
  if (text.find('\0') != std::string::npos) request.args.fail(key, "the text holds a NUL character");
  return text;
}

// The page sees why the keyring could not be used; the text never holds the secret itself.
[[noreturn]] void unavailable(GError* raw) {
  shell::Error error(raw);
  g_dbus_error_strip_remote_error(error.get());
  throw bridge::CommandError("credential store unavailable: " + std::string(error->message));
}

// Reaches the Secret Service (the bus, the service, a session with it) within the host's limit and returns it.
// libsecret keeps the connected service for the calls that follow, so a later reach returns at once.
Ref<SecretService> reach_keyring() {
  Ref<GAsyncResult> result = keyring::whole_within_limit([](GCancellable* cancel, GAsyncReadyCallback done,
                                                            gpointer data) {
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancel, done, data);
  });
  GError* error = nullptr;
  Ref<SecretService> service = adopt(secret_service_get_finish(result.get(), &error));
  if (!service) unavailable(error);
  return service;
}

// Runs one call on the keyring: reaching it, then each of the call's messages to it, within the host's limit. A
// call that then waits for the user (an unlock prompt) is not cut short.
Ref<GAsyncResult> on_keyring(keyring::Watch& watch, const keyring::Start& start) {
  const Ref<SecretService> service = reach_keyring();
  return watch.each_answer_within_limit(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())), start);
}

// Whether a session bus is there already. Without one, reaching the keyring makes GLib launch a bus of its own
// (dbus-launch), which is a call's business, not the start's.
bool session_bus_present() {
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const shell::GString_ socket(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
  return g_file_test(socket.get(), G_FILE_TEST_EXISTS);
}

class CredentialsService final : public bridge::Service {
 public:
  explicit CredentialsService(std::string product_name)
      : Service("credentials"), product_name_(std::move(product_name)) {
    on("get", [this](Request& request) -> bridge::Response {
      const std::string name = c_text(request, "name");
      const Ref<GAsyncResult> result = on_keyring(watch_, [&name](GCancellable* cancel, GAsyncReadyCallback done,
                                                          gpointer data) {
        secret_password_lookup(&credential_schema(), cancel, done, data, "name", name.c_str(), nullptr);
      });
      GError* error = nullptr;
      SecretText value(secret_password_lookup_finish(result.get(), &error));
      if (error) unavailable(error);
      return value ? Json(value.get()) : Json(nullptr);
    }, bridge::RunsOn::worker);

    on("set", [this](Request& request) -> bridge::Response {
      const std::string name = c_text(request, "name");
      const std::string value = c_text(request, "value");
      const std::string label = product_name_ + ": " + name;
      const Ref<GAsyncResult> result = on_keyring(watch_, [&](GCancellable* cancel, GAsyncReadyCallback done,
                                                      gpointer data) {
        secret_password_store(&credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), cancel,
                              done, data, "name", name.c_str(), nullptr);
      });
      GError* error = nullptr;
      secret_password_store_finish(result.get(), &error);
      if (error) unavailable(error);
      return Json(nullptr);
    }, bridge::RunsOn::worker);

    on("delete", [this](Request& request) -> bridge::Response {
      const std::string name = c_text(request, "name");
      const Ref<GAsyncResult> result = on_keyring(watch_, [&name](GCancellable* cancel, GAsyncReadyCallback done,
                                                          gpointer data) {
        secret_password_clear(&credential_schema(), cancel, done, data, "name", name.c_str(), nullptr);
      });
      GError* error = nullptr;
      secret_password_clear_finish(result.get(), &error);
      if (error) unavailable(error);
      return Json(nullptr);
    }, bridge::RunsOn::worker);
  }

  // Every start reads the sign-in record: reaching the keyring (the bus, the service, a session with it) is most
  // of that first call's time, so it begins now, on the pool, while the window and its page are still loading. A
  // keyring that is not there or does not answer is the calls' own business; here it is only noted.
  void init(bridge::Runtime& runtime) override {
    if (!session_bus_present()) return;
    runtime.pool.post([] {
      try {
        reach_keyring();
      } catch (const bridge::CommandError&) {
        // each call says so itself
      }
    });
  }

 private:
  std::string product_name_;
  keyring::Watch watch_;
};

}  // namespace

std::unique_ptr<bridge::Service> make_credentials_service(std::string product_name) {
  return std::make_unique<CredentialsService>(std::move(product_name));
}

}  // namespace kestrova::services
