// The notification commands through the real dispatcher. Suites named *OnSessionBus run inside dbus-run-session
// (see tests/CMakeLists.txt); the others point the session bus at nothing themselves.
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/dispatch_fixture.hpp"
#include "services/notification/notification_service.hpp"
#include "support/dbus_mock.hpp"

namespace kestrova::testing {
namespace {

using bridge::Json;

// Given to the service and later compared with what the daemon receives, so both ends of that
// check use the same text.
constexpr const char* kProduct = "Kestrova Desktop Syncer";

// The tests that need a particular bus address or daemon set it up before calling this, so the
// service starts with it in place.
std::unique_ptr<DispatchFixture> notification_host() {
  auto host = std::make_unique<DispatchFixture>();
  host->add(services::make_notification_service(kProduct));
  return host;
}

TEST(NotificationService, AnswersGrantedAndFailsCleanlyWithoutASessionBus) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus", 1);
  auto host = notification_host();

  // Permission is answered without a session bus: both queries succeed here, and only notify,
  // which must reach a daemon, fails.
  EXPECT_EQ(DispatchFixture::json_of(host->send("plugin:notification|is_permission_granted")), true);
  EXPECT_EQ(DispatchFixture::json_of(host->send("plugin:notification|request_permission")), "granted");

  const std::string error =
      DispatchFixture::error_of(host->send("plugin:notification|notify", {{"options", {{"title", "A"}}}}));
  // Only the prefix is compared, because the rest describes the failed connection.
  EXPECT_TRUE(error.starts_with("cannot show the notification: ")) << error;
}

TEST(NotificationService, RefusesOptionsItCannotRead) {
  auto host = notification_host();
  const struct {
    Json args;
    std::string error;
  } rows[] = {
      {Json::object(), "invalid args `options` for command `notify`: command notify missing required key options"},
      {{{"options", "A"}}, "invalid args `options` for command `notify`: invalid type: string \"A\", expected a map"},
      {{{"options", {{"title", 3}}}},
       "invalid args `options` for command `notify`: invalid type: integer `3`, expected a string for title"},
  };
  // These calls fail while the options are being read, so no daemon is needed and the messages
  // lack the "cannot show the notification" prefix.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.dump());
    EXPECT_EQ(DispatchFixture::error_of(host->send("plugin:notification|notify", row.args)), row.error);
  }
}

// On a session bus without a notification daemon.
TEST(NotificationsOnSessionBus, NotifyWithoutADaemonIsAnErrorReply) {
  auto host = notification_host();
  const std::string error = DispatchFixture::error_of(
      host->send("plugin:notification|notify", {{"options", {{"title", "A"}, {"body", "B"}}}}));
  // Here the bus itself is reachable and reports that nobody owns the name and no service file can
  // start it, so the whole text can be compared.
  EXPECT_EQ(error,
            "cannot show the notification: The name org.freedesktop.Notifications was not provided by any .service "
            "files");
}

// With a stand-in daemon, each row is one notify call and the daemon's view of it.
TEST(NotificationsWithDaemonOnSessionBus, TheDaemonReceivesTitleAndBodyUnderTheProductName) {
  // Declared before the host, so it is destroyed after it and stays available for as long as the
  // service exists.
  DbusMock daemon({"--template", "notification_daemon"}, "org.freedesktop.Notifications",
                  "/org/freedesktop/Notifications");
  auto host = notification_host();
  // The rows show that key order is irrelevant, a missing body arrives as "", an unknown key is
  // ignored, and line breaks, tabs, accents and markup characters arrive unchanged.
  const struct {
    Json options;
    std::string summary, body;
  } rows[] = {
      {{{"body", "B"}, {"title", "A"}}, "A", "B"},
      {{{"title", "A"}}, "A", ""},
      {{{"title", "AutoSync Site"}, {"body", "Modified 1 collections, 2 products and 0 vendors.\n\t\t\t\nNext check"}},
       "AutoSync Site", "Modified 1 collections, 2 products and 0 vendors.\n\t\t\t\nNext check"},
      {{{"title", "Ünïcode ✓"}, {"body", "<b>&</b>"}, {"extra", true}}, "Ünïcode ✓", "<b>&</b>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.options.dump());
    // Recorded calls would otherwise add up: the second row would find two, and notes[0] would
    // still be the first row's.
    daemon.clear_calls();
    EXPECT_EQ(DispatchFixture::json_of(host->send("plugin:notification|notify", {{"options", row.options}})),
              nullptr);
    const auto notes = daemon.calls_of("Notify");
    ASSERT_EQ(notes.size(), 1u);
    // In the desktop Notify call argument 0 is the application name, 3 the summary and 4 the body;
    // the replaced id and the icon between them are not checked.
    EXPECT_EQ(notes[0].text(0), kProduct);
    EXPECT_EQ(notes[0].text(3), row.summary);
    EXPECT_EQ(notes[0].text(4), row.body);
  }
}

}  // namespace
}  // namespace kestrova::testing
