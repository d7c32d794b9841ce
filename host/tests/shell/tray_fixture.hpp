// The status-bar icon tests' ground: the real dispatcher with the tray service, seen from the session bus the way a
// tray host sees it: a dbusmock StatusNotifierWatcher records the items that register, and the tests read and click
// the items over D-Bus. Runs under Xvfb inside session-bus.sh (see tests/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "assets/asset_table.hpp"
#include "assets/page_lookup.hpp"
#include "services/core/core_services.hpp"
#include "services/dispatch_fixture.hpp"
#include "services/tray/tray_service.hpp"
#include "support/dbus_mock.hpp"
#include "support/main_loop.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {

extern const assets::AssetTable fixture_assets;

namespace tray_test {

using bridge::Json;
namespace fs = std::filesystem;

inline constexpr const char* kItem = "org.kde.StatusNotifierItem";
inline constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// What the tray service needs of the shell: the interface's files and the product name.
class TestShell final : public shell::Shell {
 public:
  explicit TestShell(bridge::Runtime& runtime) : runtime_(runtime) {
    context_.assets = &fixture_assets;
    context_.config.product_name = "Kestrova Desktop Syncer";
  }
  const shell::HostContext& context() const override { return context_; }
  bridge::Runtime& runtime() override { return runtime_; }
  shell::Window* window(std::string_view) const override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {}; }
  void quit() override { ++quits; }
  int quits = 0;

 private:
  shell::HostContext context_;
  bridge::Runtime& runtime_;
};

inline void spin_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  spin_until([&] { return std::chrono::steady_clock::now() > end; });
}

// Runs `work` (a D-Bus call to this process's own objects) on another thread while the main loop turns.
template <class Work>
inline auto while_spinning(Work work) {
  auto result = std::async(std::launch::async, std::move(work));
  spin_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return result.get();
}

inline std::string text_of(const Variant& value) { return g_variant_get_string(value.get(), nullptr); }

inline Json byte_list(const std::vector<unsigned char>& bytes) {
  Json list = Json::array();
  for (unsigned char byte : bytes) list.push_back(byte);
  return list;
}

inline bool is_png(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[8] = {};
  in.read(magic, sizeof magic);
  return in && std::string_view(magic, sizeof magic) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

inline std::vector<unsigned char> favicon() {
  return *assets::brotli_decode(*fixture_assets.find("/favicon.png"));
}

class TrayOnSessionBus : public ::testing::Test {
 protected:
  // The process's session bus connection lives as long as the tests, as it does in the app (which holds it for its
  // application id): the icons of one test must not meet a connection that the last one's icons left closing.
  static void SetUpTestSuite() { session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }
  static void TearDownTestSuite() { g_clear_object(&session_bus); }
  static inline GDBusConnection* session_bus = nullptr;

  void SetUp() override {
    ASSERT_NE(session_bus, nullptr) << "no session bus";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    watcher_ = std::make_unique<DbusMock>(std::vector<std::string>{"--session", kWatcher, "/StatusNotifierWatcher",
                                                                   kWatcher},
                                          kWatcher, "/StatusNotifierWatcher");
    watcher_->add_method(kWatcher, "RegisterStatusNotifierItem", "s", "", "");
    watcher_->add_method(kWatcher, "RegisterStatusNotifierHost", "s", "", "");
    watcher_->add_property(kWatcher, "IsStatusNotifierHostRegistered", g_variant_new_boolean(TRUE));
    watcher_->add_property(kWatcher, "RegisteredStatusNotifierItems", g_variant_new_strv(nullptr, 0));
    watcher_->add_property(kWatcher, "ProtocolVersion", g_variant_new_int32(0));
    host_.add(services::make_resources_service());
    host_.add(services::make_tray_service(shell_, resources_.path().string()));
  }

  // Creates an icon and returns its rid after checking the reply's id.
  std::uint32_t create(const Json& options, const std::string& expected_id, const Json& handler = "__CHANNEL__:7") {
    const Json reply =
        DispatchFixture::json_of(host_.send("plugin:tray|new", {{"options", options}, {"handler", handler}}));
    EXPECT_TRUE(reply.is_array()) << reply.dump();
    if (!reply.is_array()) return 0;
    EXPECT_EQ(reply.at(1), expected_id);
    return reply.at(0).get<std::uint32_t>();
  }

  // The object path of the n-th item that registered with the watcher (1 for the first).
  std::string registered_item(std::size_t n) {
    std::vector<RecordedCall> calls;
    EXPECT_TRUE(spin_until([&] {
      calls = watcher_->calls_of("RegisterStatusNotifierItem");
      return calls.size() >= n;
    })) << "no item registered";
    return calls.size() >= n ? calls[n - 1].text(0) : "";
  }

  std::string bus_name() const {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    std::string name = g_dbus_connection_get_unique_name(bus);
    g_object_unref(bus);
    return name;
  }

  Variant item_property(const std::string& path, const std::string& name) {
    const std::string destination = bus_name();
    return while_spinning([&] { return watcher_->bus().property(destination, path, kItem, name); });
  }

  bool item_gone(const std::string& path) {
    try {
      item_property(path, "Status");
      return false;
    } catch (const DbusError&) {
      return true;
    }
  }

  // Every message sent on the page's channels so far, in order, as {channel, message}.
  const std::vector<Json>& channel_messages() {
    std::scoped_lock guard(host_.page->lock);
    for (const std::string& script : host_.page->scripts) {
      unsigned long id = 0, number = 0;
      if (std::sscanf(script.c_str(), "window.__KESTROVA__.receive(%lu, %lu);", &id, &number) != 2) continue;
      auto message = host_.runtime.channels.take(static_cast<std::uint32_t>(number));
      delivered_.push_back({{"channel", id}, {"message", message ? Json::parse(*message) : Json(nullptr)}});
    }
    host_.page->scripts.clear();
    return delivered_;
  }

  // The image files the icons are shown with right now.
  static std::vector<fs::path> icon_files() {
    std::vector<fs::path> files;
    for (const auto& dir : fs::directory_iterator(std::getenv("XDG_RUNTIME_DIR")))
      if (dir.path().filename().string().starts_with("kestrova-tray-"))
        for (const auto& file : fs::directory_iterator(dir.path())) files.push_back(file.path());
    return files;
  }

  TempDir resources_;  // the app's resource directory ($RESOURCE)
  DispatchFixture host_;
  TestShell shell_{host_.runtime};
  std::unique_ptr<DbusMock> watcher_;
  std::vector<Json> delivered_;
};

}  // namespace tray_test
}  // namespace kestrova::testing
