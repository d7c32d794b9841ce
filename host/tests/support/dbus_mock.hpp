// Desktop services stood in for by python-dbusmock on the session bus, for tests that run inside
// dbus-run-session: start one, teach it methods and properties, and read the calls it recorded. Every call here
// travels on a connection of its own, so it may be made from any thread, also while the test's main loop is the
// one that has to answer it.
#pragma once

#include <gio/gio.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::testing {

struct VariantUnref {
  void operator()(GVariant* value) const {
    if (value) g_variant_unref(value);
  }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// A D-Bus error as the test sees it: its name ("org.freedesktop.DBus.Error.UnknownObject") and message.
class DbusError : public std::runtime_error {
 public:
  DbusError(std::string name, const std::string& message) : std::runtime_error(message), name(std::move(name)) {}
  std::string name;
};

// One method call the mock recorded.
struct RecordedCall {
  std::string method;
  Variant args;  // "av"

  // Argument `index` as text: a string argument itself, anything else in GVariant text form.
  std::string text(std::size_t index) const {
    Variant boxed(g_variant_get_child_value(args.get(), index));
    Variant value(g_variant_get_variant(boxed.get()));
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return g_variant_get_string(value.get(), nullptr);
    char* printed = g_variant_print(value.get(), FALSE);
    std::string out(printed);
    g_free(printed);
    return out;
  }
};

// A connection of the test's own to the session bus.
class BusClient {
 public:
  BusClient() {
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) fail(error);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection_) fail(error);
  }
  ~BusClient() { g_object_unref(connection_); }
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  // Calls a method and waits for its reply; a D-Bus error is thrown as DbusError. `params` is consumed.
  Variant call(const std::string& destination, const std::string& path, const std::string& interface,
               const std::string& method, GVariant* params = nullptr) const {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, destination.c_str(), path.c_str(), interface.c_str(),
                                                  method.c_str(), params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                  nullptr, &error);
    if (!reply) fail(error);
    return Variant(reply);
  }

  // A property's value, through org.freedesktop.DBus.Properties.
  Variant property(const std::string& destination, const std::string& path, const std::string& interface,
                   const std::string& name) const {
    Variant reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface.c_str(), name.c_str()));
    Variant boxed(g_variant_get_child_value(reply.get(), 0));
    return Variant(g_variant_get_variant(boxed.get()));
  }

  bool has_owner(const std::string& name) const {
    Variant reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", name.c_str()));
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }

 private:
  [[noreturn]] static void fail(GError* error) {
    // GLib refuses a malformed call (an empty object path, say) with a warning and no error.
    if (!error) throw DbusError("", "the call was refused before it was sent");
    std::string name;
    if (char* remote = g_dbus_error_get_remote_error(error)) {
      name = remote;
      g_free(remote);
      g_dbus_error_strip_remote_error(error);
    }
    DbusError thrown(name, error->message);
    g_error_free(error);
    throw thrown;
  }

  GDBusConnection* connection_ = nullptr;
};

// `python3 -m dbusmock <arguments>`, owning `name` with its main object at `path`; ended with the test.
class DbusMock {
 public:
  DbusMock(const std::vector<std::string>& arguments, std::string name, std::string path)
      : name_(std::move(name)), path_(std::move(path)) {
    std::vector<const char*> argv{"/usr/bin/python3", "-m", "dbusmock"};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error);
    if (!process_) {
      const std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot start dbusmock: " + message);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!bus_.has_owner(name_)) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("dbusmock did not take " + name_);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~DbusMock() {
    g_subprocess_send_signal(process_, SIGTERM);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  DbusMock(const DbusMock&) = delete;
  DbusMock& operator=(const DbusMock&) = delete;

  // Adds a method to the main object; `code` is the Python body dbusmock runs for it.
  void add_method(const std::string& interface, const std::string& method, const std::string& in_signature,
                  const std::string& out_signature, const std::string& code) const {
    mock("AddMethod", g_variant_new("(sssss)", interface.c_str(), method.c_str(), in_signature.c_str(),
                                    out_signature.c_str(), code.c_str()));
  }

  // Adds a property to the main object; `value` is consumed.
  void add_property(const std::string& interface, const std::string& property, GVariant* value) const {
    mock("AddProperty", g_variant_new("(ssv)", interface.c_str(), property.c_str(), value));
  }

  // Every call recorded so far, oldest first.
  std::vector<RecordedCall> calls() const {
    Variant reply = mock("GetCalls");
    Variant list(g_variant_get_child_value(reply.get(), 0));
    std::vector<RecordedCall> out;
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
      Variant entry(g_variant_get_child_value(list.get(), i));
      Variant method(g_variant_get_child_value(entry.get(), 1));
      out.push_back({g_variant_get_string(method.get(), nullptr), Variant(g_variant_get_child_value(entry.get(), 2))});
    }
    return out;
  }

  // The recorded calls of one method.
  std::vector<RecordedCall> calls_of(const std::string& method) const {
    std::vector<RecordedCall> out;
    for (auto& call : calls())
      if (call.method == method) out.push_back(std::move(call));
    return out;
  }

  void clear_calls() const { mock("ClearCalls"); }

  const BusClient& bus() const { return bus_; }

 private:
  Variant mock(const std::string& method, GVariant* params = nullptr) const {
    return bus_.call(name_, path_, "org.freedesktop.DBus.Mock", method, params);
  }

  std::string name_, path_;
  BusClient bus_;
  GSubprocess* process_ = nullptr;
};

}  // namespace kestrova::testing
