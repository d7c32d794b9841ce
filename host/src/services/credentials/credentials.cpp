#include <libsecret/secret.h>

#include "services/credentials/credentials_service.hpp"
#include "shell/gobject.hpp"

namespace kestrova::services {

namespace {

using bridge::Json;
using bridge::Request;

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

class CredentialsService final : public bridge::Service {
 public:
  explicit CredentialsService(std::string product_name)
      : Service("credentials"), product_name_(std::move(product_name)) {
    on("get", [](Request& request) -> bridge::Response {
      const std::string name = c_text(request, "name");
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
      GError* error = nullptr;
      secret_password_store_sync(&credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                 nullptr, &error, "name", name.c_str(), nullptr);
      if (error) unavailable(error);
      return Json(nullptr);
    }, bridge::RunsOn::worker);

    on("delete", [](Request& request) -> bridge::Response {
      const std::string name = c_text(request, "name");
      GError* error = nullptr;
      secret_password_clear_sync(&credential_schema(), nullptr, &error, "name", name.c_str(), nullptr);
      if (error) unavailable(error);
      return Json(nullptr);
    }, bridge::RunsOn::worker);
  }

 private:
  std::string product_name_;
};

}  // namespace

std::unique_ptr<bridge::Service> make_credentials_service(std::string product_name) {
  return std::make_unique<CredentialsService>(std::move(product_name));
}

}  // namespace kestrova::services
