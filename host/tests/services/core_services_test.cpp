#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "services/core/core_services.hpp"
#include "services/dispatch_fixture.hpp"

namespace kestrova::testing {
namespace {

using bridge::Json;

TEST(PathService, AnswersThePathQuestionsTheStoreAsks) {
  DispatchFixture host;
  host.add(services::make_path_service("desktop.kestrova"));
  const struct {
    std::string command;
    Json args, reply;
  } rows[] = {
      {"dirname", {{"path", "stores/webflow/site.json"}}, "stores/webflow"},
      {"dirname", {{"path", "stores"}}, "."},
      {"dirname", {{"path", "/a/b/"}}, "/a"},
      {"basename", {{"path", "stores/sites"}}, "sites"},
      {"basename", {{"path", "a/b.json"}, {"ext", ".json"}}, "b"},
      {"extname", {{"path", "a/b.tar.gz"}}, "gz"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"normalize", {{"path", "a/./b/../c//d"}}, "a/c/d"},
      {"join", {{"paths", {"a", "b/../c", "d.json"}}}, "a/c/d.json"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args.dump());
    EXPECT_EQ(DispatchFixture::json_of(host.send("plugin:path|" + row.command, row.args)), row.reply);
  }
}

TEST(PathService, ResolvesTheAppDataDirectoryFromTheXdgSetting) {
  DispatchFixture host;
  host.add(services::make_path_service("desktop.kestrova"));
  ::setenv("XDG_DATA_HOME", "/tmp/kestrova-test-data", 1);
  EXPECT_EQ(DispatchFixture::json_of(host.send("plugin:path|resolve_directory", {{"directory", 14}})),
            "/tmp/kestrova-test-data/desktop.kestrova");
  EXPECT_EQ(DispatchFixture::json_of(host.send("plugin:path|resolve_directory", {{"directory", 14}, {"path", "stores"}})),
            "/tmp/kestrova-test-data/desktop.kestrova/stores");
  EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:path|resolve_directory", {{"directory", 999}})),
            "unknown base directory");
}

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

TEST(PathService, KeepsTheResourceDirectoryApartFromTheExecutable) {
  DispatchFixture host;
  host.add(services::make_path_service("desktop.kestrova"));
  const std::string resource = DispatchFixture::json_of(host.send("plugin:path|resolve_directory", {{"directory", 11}}));
  const std::string executable_dir = DispatchFixture::json_of(host.send("plugin:path|resolve_directory", {{"directory", 19}}));
  EXPECT_TRUE(resource.ends_with("/share/kestrova-desktop-syncer")) << resource;
  EXPECT_FALSE((executable_dir + "/").starts_with(resource + "/"));  // the scope "$RESOURCE/**" misses it
}

// An emitted payload is copied and written out for every listener, which recurses once per level: one nested
// deeper than the limit is refused (100,000 levels would end the host), one at the limit is delivered.
TEST(EventService, RefusesAPayloadNestedDeeperThanTheLimit) {
  DispatchFixture host;
  host.add(services::make_event_service());
  ASSERT_TRUE(DispatchFixture::json_of(host.send("plugin:event|listen", {{"event", "e"}, {"handler", 5}})).is_number());
  const auto emit = [&](std::size_t levels) {
    Json args = Json::object();  // built without copying the payload: a copy of a deep one would recurse
    args["event"] = "e";
    args["payload"] = Json::parse(std::string(levels, '[') + std::string(levels, ']'));
    return host.send("plugin:event|emit", std::move(args));
  };
  for (const std::size_t levels : {129, 100'000}) {
    SCOPED_TRACE(levels);
    EXPECT_EQ(DispatchFixture::error_of(emit(levels)),
              "invalid args `payload` for command `emit`: nested deeper than 128 levels");
  }
  EXPECT_TRUE(host.page->scripts.empty());
  EXPECT_EQ(DispatchFixture::json_of(emit(128)), nullptr);
  EXPECT_EQ(host.page->scripts.size(), 1u);
}

// A listener is a callback of the document that registered it: when another document takes the page's place (a
// reload), its listeners end with it, and an event reaches only the listeners of the document shown now.
TEST(EventService, AListenerEndsWithTheDocumentThatRegisteredIt) {
  DispatchFixture host;
  host.add(services::make_event_service());
  const auto listen = [&](const std::string& event, std::uint32_t handler) {
    const Json id = DispatchFixture::json_of(host.send("plugin:event|listen", {{"event", event}, {"handler", handler}}));
    EXPECT_TRUE(id.is_number()) << id.dump();
    return id;
  };
  // The callbacks the events were delivered to since the last look, in order.
  const auto delivered = [&] {
    std::scoped_lock guard(host.page->lock);
    std::vector<std::uint32_t> handlers;
    for (const std::string& script : host.page->scripts) {
      unsigned long handler = 0, number = 0;
      if (std::sscanf(script.c_str(), "window.__KESTROVA__.receive(%lu, %lu);", &handler, &number) == 2)
        handlers.push_back(static_cast<std::uint32_t>(handler));
    }
    host.page->scripts.clear();
    return handlers;
  };
  const auto emit = [&](const std::string& event) {
    EXPECT_EQ(DispatchFixture::json_of(host.send("plugin:event|emit", {{"event", event}, {"payload", 1}})), nullptr);
  };

  // Each of 24 documents registers its listeners of "sync" and "tick"; the last one's alone hear them.
  for (std::uint32_t document = 1; document <= 24; ++document) {
    host.page->load();
    listen("sync", 100 + document);
    listen("tick", 200 + document);
  }
  const Json last_tick = listen("tick", 300);
  emit("sync");
  EXPECT_EQ(delivered(), std::vector<std::uint32_t>{124});
  emit("tick");
  EXPECT_EQ(delivered(), (std::vector<std::uint32_t>{224, 300}));
  EXPECT_EQ(host.runtime.channels.size(), 3u);  // nothing is kept for a callback that is gone

  // A listener taken off by the document that registered it stays off; one of a gone document is off already.
  EXPECT_EQ(DispatchFixture::json_of(host.send("plugin:event|unlisten", {{"event", "tick"}, {"eventId", last_tick}})),
            nullptr);
  emit("tick");
  EXPECT_EQ(delivered(), std::vector<std::uint32_t>{224});

  // After the next reload nothing is left to hear either event until the new document listens.
  host.page->load();
  emit("sync");
  emit("tick");
  EXPECT_TRUE(delivered().empty());
  listen("sync", 400);
  emit("sync");
  EXPECT_EQ(delivered(), std::vector<std::uint32_t>{400});
}

}  // namespace
}  // namespace kestrova::testing
