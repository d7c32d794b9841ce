#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <utility>

#include "services/credentials/credentials_service.hpp"
#include "shell/gobject.hpp"

namespace kestrova::services {

namespace {

using bridge::Json;
using bridge::Request;
using shell::adopt;
using shell::Handle;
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

// How long the keyring may take to answer before a call gives up. It answers at once when it is there; without it
// (no session bus, or a name on the bus that never answers) a call would otherwise wait for the bus's own time-out
// of about 25 s, and the pages with it.
constexpr guint kAnswerWithinMs = 2000;

struct Reach {
  bool done = false;
  GError* error = nullptr;
  ~Reach() {
    if (error) g_error_free(error);
  }
};

// Makes sure the Secret Service answers (libsecret keeps the connected service for the calls that follow), giving
// it kAnswerWithinMs. The wait runs on a main context of this worker thread's own. Only reaching the service is
// timed: a call that then waits for the user (an unlock prompt) is not cut short.
void reach_keyring() {
  Handle<GMainContext, g_main_context_unref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  Ref<GCancellable> cancel = adopt(g_cancellable_new());
  // Shared with the callback, which may come after this function has given up (or never, if the bus is stuck).
  auto reach = std::make_shared<Reach>();
  secret_service_get(
      SECRET_SERVICE_OPEN_SESSION, cancel.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Reach>> owned(static_cast<std::shared_ptr<Reach>*>(data));
        Reach& state = **owned;
        if (SecretService* service = secret_service_get_finish(result, &state.error)) g_object_unref(service);
        state.done = true;
      },
      std::make_unique<std::shared_ptr<Reach>>(reach).release());
  bool late = false;
  Handle<GSource, g_source_unref> timer(g_timeout_source_new(kAnswerWithinMs));
  g_source_set_callback(
      timer.get(),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late, nullptr);
  g_source_attach(timer.get(), context.get());
  while (!reach->done && !late) g_main_context_iteration(context.get(), TRUE);
  g_source_destroy(timer.get());
  g_cancellable_cancel(cancel.get());
  g_main_context_pop_thread_default(context.get());
  if (!reach->done)
    throw bridge::CommandError("credential store unavailable: the keyring did not answer within " +
                               std::to_string(kAnswerWithinMs / 1000) + " s");
  if (reach->error) unavailable(std::exchange(reach->error, nullptr));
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
    on("get", [](Request& request) -> bridge::Response {
      const std::string name = c_text(request, "name");
      reach_keyring();
      GError* error = nullptr;
      SecretText value(secret_password_lookup_sync(&credential_schema(), nullptr, &error, "name", name.c_str(),
                                                   nullptr));
      if (error) unavailable(error);
      return value ? Json(value.get()) : Json(nullptr);
    }, bridge::RunsOn::worker);

    on("set", [this](Request& request) -> bridge::Response {
      const std::string name = c_text(request, "name");
      const std::string value = c_text(request, "value");
      const std::string label = product_name_ + ": " + name;
      reach_keyring();
      GError* error = nullptr;
      secret_password_store_sync(&credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                 nullptr, &error, "name", name.c_str(), nullptr);
      if (error) unavailable(error);
      return Json(nullptr);
    }, bridge::RunsOn::worker);

    on("delete", [](Request& request) -> bridge::Response {
      const std::string name = c_text(request, "name");
      reach_keyring();
      GError* error = nullptr;
      secret_password_clear_sync(&credential_schema(), nullptr, &error, "name", name.c_str(), nullptr);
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
};

}  // namespace

std::unique_ptr<bridge::Service> make_credentials_service(std::string product_name) {
  return std::make_unique<CredentialsService>(std::move(product_name));
}

}  // namespace kestrova::services
