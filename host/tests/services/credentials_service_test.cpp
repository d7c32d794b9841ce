// The credential store through the real dispatcher. CredentialsOnSessionBus runs inside dbus-run-session with an
// unlocked gnome-keyring and HOME in a temporary directory (see tests/CMakeLists.txt); the other suite points the
// session bus at nothing itself.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "services/credentials/credentials_service.hpp"
#include "services/dispatch_fixture.hpp"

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

TEST(CredentialsService, WithoutASecretServiceEveryCommandIsAnErrorReplyWithoutTheSecret) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus", 1);
  auto host = credentials_host();
  const std::pair<std::string, Json> calls[] = {
      {"get", {{"name", "accessToken"}}},
      {"set", {{"name", "accessToken"}, {"value", "secret-value-7d1f"}}},
      {"delete", {{"name", "accessToken"}}},
  };
  for (const auto& [command, args] : calls) {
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

}  // namespace
}  // namespace kestrova::testing
