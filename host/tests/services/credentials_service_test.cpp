// The credential store through the real dispatcher. CredentialsOnSessionBus runs inside dbus-run-session with an
// unlocked gnome-keyring and HOME in a temporary directory, CredentialsSilentOnSessionBus on such a bus without a
// keyring (see tests/CMakeLists.txt); the other suite points the session bus at nothing itself.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <gio/gio.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "services/credentials/credentials_service.hpp"
#include "services/dispatch_fixture.hpp"
#include "support/dbus_mock.hpp"

namespace kestrova::testing {
namespace {

using bridge::Json;

std::unique_ptr<DispatchFixture> credentials_host() {
  auto host = std::make_unique<DispatchFixture>();
  host->add(services::make_credentials_service("Kestrova Desktop Syncer"));
  return host;
}

Json get(DispatchFixture& host, const std::string& name) {
  return DispatchFixture::json_of(host.send("plugin:credentials|get", {{"name", name}}));
}

// One call of each command; the value set is a secret that no reply may show.
std::vector<std::pair<std::string, Json>> every_command() {
  return {
      {"get", {{"name", "accessToken"}}},
      {"set", {{"name", "accessToken"}, {"value", "secret-value-7d1f"}}},
      {"delete", {{"name", "accessToken"}}},
  };
}

TEST(CredentialsService, WithoutASecretServiceEveryCommandIsAnErrorReplyWithoutTheSecret) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus", 1);
  auto host = credentials_host();
  for (const auto& [command, args] : every_command()) {
    SCOPED_TRACE(command);
    const std::string error = DispatchFixture::error_of(host->send("plugin:credentials|" + command, args));
    EXPECT_TRUE(error.starts_with("credential store unavailable: ")) << error;
    EXPECT_EQ(error.find("secret-value-7d1f"), std::string::npos);
  }
}

TEST(CredentialsService, RefusesArgumentsItCannotStore) {
  auto host = credentials_host();
  const struct {
    std::string command;
    Json args;
    std::string error;
  } rows[] = {
      {"get", Json::object(), "invalid args `name` for command `get`: command get missing required key name"},
      {"set", {{"name", "a"}}, "invalid args `value` for command `set`: command set missing required key value"},
      {"set", {{"name", "a"}, {"value", 5}},
       "invalid args `value` for command `set`: invalid type: integer `5`, expected a string"},
      // A C string would end at the NUL: "tokens/a" would be read or overwritten instead.
      {"get", {{"name", std::string("tokens/a\0b", 10)}},
       "invalid args `name` for command `get`: the text holds a NUL character"},
      {"set", {{"name", "a"}, {"value", std::string("x\0y", 3)}},
       "invalid args `value` for command `set`: the text holds a NUL character"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args.dump());
    EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:credentials|" + row.command, row.args)), row.error);
  }
}

TEST(CredentialsOnSessionBus, SetGetDeleteRoundTripByName) {
  auto host = credentials_host();
  const std::string record = R"({"accessToken":"f3a9","expiresAt":"2031-01-01T00:00:00Z"})";

  EXPECT_EQ(get(*host, "accessToken"), nullptr);
  const Json stored = {{"name", "accessToken"}, {"value", record}};
  EXPECT_EQ(DispatchFixture::json_of(host->send("plugin:credentials|set", stored)), nullptr);
  EXPECT_EQ(get(*host, "accessToken"), record);

  // Other names are other entries; writing one keeps the rest.
  host->send("plugin:credentials|set", {{"name", "tokens/site-1"}, {"value", "wf-token-1"}});
  host->send("plugin:credentials|set", {{"name", "tokens/site-2"}, {"value", "wf-token-ü✓"}});
  host->send("plugin:credentials|set", {{"name", "tokens/site-1"}, {"value", "wf-token-1b"}});
  EXPECT_EQ(get(*host, "tokens/site-1"), "wf-token-1b");
  EXPECT_EQ(get(*host, "tokens/site-2"), "wf-token-ü✓");
  EXPECT_EQ(get(*host, "tokens/site"), nullptr);
  EXPECT_EQ(get(*host, "accessToken"), record);

  EXPECT_EQ(DispatchFixture::json_of(host->send("plugin:credentials|delete", {{"name", "tokens/site-1"}})), nullptr);
  EXPECT_EQ(get(*host, "tokens/site-1"), nullptr);
  EXPECT_EQ(get(*host, "tokens/site-2"), "wf-token-ü✓");
  // Deleting what is not there is no error.
  EXPECT_EQ(DispatchFixture::json_of(host->send("plugin:credentials|delete", {{"name", "tokens/site-1"}})), nullptr);

  // The empty text is a value of its own, not an absent entry.
  host->send("plugin:credentials|set", {{"name", "empty"}, {"value", ""}});
  EXPECT_EQ(get(*host, "empty"), "");
}

TEST(CredentialsOnSessionBus, EntriesOfOtherApplicationsWithTheSameNameStayApart) {
  SecretSchema other{};
  other.name = "org.example.Other";
  other.flags = SECRET_SCHEMA_NONE;
  other.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(&other, SECRET_COLLECTION_DEFAULT, "other", "not ours", nullptr, &error,
                                         "name", "shared-name", nullptr));

  auto host = credentials_host();
  EXPECT_EQ(get(*host, "shared-name"), nullptr);
  host->send("plugin:credentials|set", {{"name", "shared-name"}, {"value", "ours"}});
  EXPECT_EQ(get(*host, "shared-name"), "ours");
  host->send("plugin:credentials|delete", {{"name", "shared-name"}});

  gchar* theirs = secret_password_lookup_sync(&other, nullptr, &error, "name", "shared-name", nullptr);
  ASSERT_NE(theirs, nullptr);
  EXPECT_STREQ(theirs, "not ours");
  secret_password_free(theirs);
}

// The keyring's process held where it is (SIGSTOP), as a keyring that stops answering once it has been reached: it
// keeps its name on the bus and answers nothing. It goes on when the test ends, whatever the test found.
class StoppedKeyring {
 public:
  StoppedKeyring() {
    Variant reply = BusClient().call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"));
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    pid_ = static_cast<pid_t>(pid);
    if (::kill(pid_, SIGSTOP) != 0) throw std::runtime_error("cannot stop the keyring");
  }
  ~StoppedKeyring() { ::kill(pid_, SIGCONT); }
  StoppedKeyring(const StoppedKeyring&) = delete;
  StoppedKeyring& operator=(const StoppedKeyring&) = delete;

 private:
  pid_t pid_ = 0;
};

// Reaching the keyring is done once: later calls go straight to the connected service, and each of them waits no
// longer than the deadline for its answers either (without one, the bus's own time-out of about 25 s each).
TEST(CredentialsOnSessionBus, AKeyringThatStopsAnsweringOnceReachedFailsEveryCommandWithinTheDeadline) {
  auto host = credentials_host();
  ASSERT_EQ(get(*host, "never-stored"), nullptr);
  {
    StoppedKeyring stopped;
    for (const auto& [command, args] : every_command()) {
      SCOPED_TRACE(command);
      EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:credentials|" + command, args)),
                "credential store unavailable: the keyring did not answer within 2 s");
    }
  }
  // Going on, it answers again; what was given up on is not held against it.
  EXPECT_EQ(DispatchFixture::json_of(host->send("plugin:credentials|set", {{"name", "after"}, {"value", "v"}})),
            nullptr);
  EXPECT_EQ(get(*host, "after"), "v");
  host->send("plugin:credentials|delete", {{"name", "after"}});
}

// A bus on which nothing provides the Secret Service (no keyring running, none to start) fails at once with the
// bus's reason.
TEST(CredentialsSilentOnSessionBus, ABusWithoutAKeyringFailsWithTheBusReason) {
  auto host = credentials_host();
  const std::string error = DispatchFixture::error_of(host->send("plugin:credentials|get", {{"name", "a"}}));
  EXPECT_TRUE(error.starts_with("credential store unavailable: ")) << error;
  EXPECT_NE(error, "credential store unavailable: the keyring did not answer within 2 s");
}

// A process that owns the Secret Service's name on the session bus and never answers a call (libdbus without a
// main loop leaves every message unread), like a keyring that hangs. Ends with the test.
class SilentKeyring {
 public:
  SilentKeyring() {
    const char* argv[] = {"/usr/bin/python3", "-c",
                          "import dbus, sys\n"
                          "bus = dbus.SessionBus()\n"
                          "bus.request_name('org.freedesktop.secrets')\n"
                          "sys.stdin.read()\n",
                          nullptr};
    GError* error = nullptr;
    process_ = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDIN_PIPE, &error);
    if (!process_) throw std::runtime_error(error->message);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!bus_.has_owner("org.freedesktop.secrets")) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the silent keyring did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~SilentKeyring() {
    g_output_stream_close(g_subprocess_get_stdin_pipe(process_), nullptr, nullptr);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  SilentKeyring(const SilentKeyring&) = delete;
  SilentKeyring& operator=(const SilentKeyring&) = delete;

 private:
  BusClient bus_;
  GSubprocess* process_ = nullptr;
};

// The keyring is reached as the service starts, before any call: the first call (the sign-in check at every start)
// does not wait for the bus and the session. The stand-in refuses the session, so nothing of it stays cached.
TEST(CredentialsSilentOnSessionBus, TheKeyringIsReachedAsTheServiceStartsBeforeAnyCall) {
  DbusMock keyring({"--session", "org.freedesktop.secrets", "/org/freedesktop/secrets",
                    "org.freedesktop.Secret.Service"},
                   "org.freedesktop.secrets", "/org/freedesktop/secrets");
  keyring.add_method("org.freedesktop.Secret.Service", "OpenSession", "sv", "vo",
                     "raise dbus.exceptions.DBusException('refused', name='org.freedesktop.DBus.Error.AccessDenied')");
  auto host = credentials_host();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (keyring.calls_of("OpenSession").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the service never opened a session with the keyring";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Without a deadline each call waits for the bus's own time-out (about 25 s) and answers "Timeout was reached".
TEST(CredentialsSilentOnSessionBus, AKeyringThatNeverAnswersFailsEveryCommandWithinTheDeadline) {
  SilentKeyring keyring;
  auto host = credentials_host();
  for (const auto& [command, args] : every_command()) {
    SCOPED_TRACE(command);
    EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:credentials|" + command, args)),
              "credential store unavailable: the keyring did not answer within 2 s");
  }
}

// A keyring whose one matching entry is locked: the call asks it to unlock, and the keyring's prompt waits for the
// user, here for longer than the deadline. The prompt's object is the service's own, so that its calls are recorded
// with the others. Waiting for the user is not cut short: the call ends with the entry's value.
TEST(CredentialsSilentOnSessionBus, AnUnlockPromptThatWaitsForTheUserIsNotCutShort) {
  DbusMock keyring({"--session", "org.freedesktop.secrets", "/org/freedesktop/secrets",
                    "org.freedesktop.Secret.Service"},
                   "org.freedesktop.secrets", "/org/freedesktop/secrets");
  const std::string service = "org.freedesktop.Secret.Service";
  keyring.add_method(service, "OpenSession", "sv", "vo",
                     "if args[0] != 'plain': raise dbus.exceptions.DBusException('plain only', "
                     "name='org.freedesktop.DBus.Error.NotSupported')\n"
                     "ret = (dbus.String('', variant_level=1), '/org/freedesktop/secrets/session/1')");
  keyring.add_method(service, "SearchItems", "a{ss}", "aoao",
                     "ret = ([], ['/org/freedesktop/secrets/collection/login/1'])");
  keyring.add_method(service, "Unlock", "ao", "aoo", "ret = ([], '/org/freedesktop/secrets')");
  keyring.add_method("org.freedesktop.Secret.Prompt", "Prompt", "s", "", "");
  keyring.add_method(service, "GetSecrets", "aoo", "a{o(oayays)}",
                     "ret = {args[0][0]: (args[1], dbus.ByteArray(b''), dbus.ByteArray(b'unlocked value'), "
                     "'text/plain')}");
  auto host = credentials_host();

  auto answer = host->start("plugin:credentials|get", Json{{"name", "accessToken"}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (keyring.calls_of("Prompt").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the call never showed the prompt";
    ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout)
        << DispatchFixture::error_of(answer.get());
  }
  // The user takes longer than the deadline to unlock.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(3)), std::future_status::timeout)
      << DispatchFixture::error_of(answer.get());
  GVariantBuilder unlocked;
  g_variant_builder_init(&unlocked, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&unlocked, "v", g_variant_new_boolean(FALSE));
  const char* const items[] = {"/org/freedesktop/secrets/collection/login/1", nullptr};
  g_variant_builder_add(&unlocked, "v", g_variant_new_objv(items, -1));
  keyring.bus().call("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Mock",
                     "EmitSignal",
                     g_variant_new("(sssav)", "org.freedesktop.Secret.Prompt", "Completed", "bv", &unlocked));

  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the call never ended";
  EXPECT_EQ(DispatchFixture::json_of(answer.get()), "unlocked value");
}

}  // namespace
}  // namespace kestrova::testing
