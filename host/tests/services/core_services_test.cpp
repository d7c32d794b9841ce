#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrova::testing
