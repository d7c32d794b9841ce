// Status-bar icons through the real dispatcher, seen from the session bus the way a tray host sees them: a
// dbusmock StatusNotifierWatcher records the items that register, and the test reads and clicks the items over
// D-Bus. Runs under Xvfb inside session-bus.sh (see tests/CMakeLists.txt).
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

namespace kestrova::testing {

extern const assets::AssetTable fixture_assets;

namespace {

using bridge::Json;
namespace fs = std::filesystem;

constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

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

void spin_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  spin_until([&] { return std::chrono::steady_clock::now() > end; });
}

// Runs `work` (a D-Bus call to this process's own objects) on another thread while the main loop turns.
template <class Work>
auto while_spinning(Work work) {
  auto result = std::async(std::launch::async, std::move(work));
  spin_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return result.get();
}

std::string text_of(const Variant& value) { return g_variant_get_string(value.get(), nullptr); }

Json byte_list(const std::vector<unsigned char>& bytes) {
  Json list = Json::array();
  for (unsigned char byte : bytes) list.push_back(byte);
  return list;
}

bool is_png(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[8] = {};
  in.read(magic, sizeof magic);
  return in && std::string_view(magic, sizeof magic) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

std::vector<unsigned char> favicon() {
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
    host_.add(services::make_tray_service(shell_));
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

  DispatchFixture host_;
  TestShell shell_{host_.runtime};
  std::unique_ptr<DbusMock> watcher_;
  std::vector<Json> delivered_;
};

TEST_F(TrayOnSessionBus, TheItemRegistersWithTheWatcherAndLeavesWhenTheRidIsClosed) {
  const std::uint32_t rid =
      create({{"id", "Site A"}, {"icon", byte_list(favicon())}, {"tooltip", "Disable autosync for Site A"}}, "Site A");
  const std::string path = registered_item(1);
  ASSERT_TRUE(path.starts_with("/")) << path;

  EXPECT_EQ(text_of(item_property(path, "Status")), "Active");
  EXPECT_EQ(text_of(item_property(path, "Title")), "Disable autosync for Site A");
  const fs::path image = text_of(item_property(path, "IconName"));
  ASSERT_TRUE(fs::exists(image)) << image;
  EXPECT_TRUE(image.string().starts_with(std::getenv("XDG_RUNTIME_DIR")));
  EXPECT_TRUE(is_png(image));
  EXPECT_EQ(fs::status(image.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  EXPECT_EQ(DispatchFixture::json_of(host_.send("plugin:resources|close", {{"rid", rid}})), nullptr);
  EXPECT_TRUE(spin_until([&] { return item_gone(path); }));
  EXPECT_FALSE(fs::exists(image));
  EXPECT_EQ(DispatchFixture::error_of(host_.send("plugin:resources|close", {{"rid", rid}})),
            "The resource id " + std::to_string(rid) + " is invalid.");
}

TEST_F(TrayOnSessionBus, ActivationAndTheMenuEntryEachSendOneMessageOnTheHandler) {
  create({{"id", "auto-sync-global"}, {"icon", "./favicon.png"}, {"tooltip", "Disable autosync"}}, "auto-sync-global",
         "__CHANNEL__:4242");
  const std::string path = registered_item(1);
  const std::string destination = bus_name();
  const Json click = {{"channel", 4242}, {"message", {{"event", "click"}, {"id", "auto-sync-global"}}}};

  // The tray host's secondary activation (a middle click).
  while_spinning([&] {
    return watcher_->bus().call(destination, path, kItem, "SecondaryActivate", g_variant_new("(ii)", 0, 0));
  });
  ASSERT_TRUE(spin_until([&] { return channel_messages().size() == 1; }));
  EXPECT_EQ(channel_messages()[0], click);

  // The menu's one entry, titled with the tooltip, chosen as a tray host does it (dbusmenu "clicked").
  const std::string menu = g_variant_get_string(item_property(path, "Menu").get(), nullptr);
  const Variant layout = while_spinning([&] {
    return watcher_->bus().call(destination, menu, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  });
  Variant root(g_variant_get_child_value(layout.get(), 1));
  Variant children(g_variant_get_child_value(root.get(), 2));
  ASSERT_EQ(g_variant_n_children(children.get()), 3u);  // the entry, a separator, Quit
  Variant child(g_variant_get_child_value(children.get(), 0));
  Variant entry(g_variant_get_variant(child.get()));
  gint32 entry_id = 0;
  const char* label = nullptr;
  Variant id(g_variant_get_child_value(entry.get(), 0));
  entry_id = g_variant_get_int32(id.get());
  Variant properties(g_variant_get_child_value(entry.get(), 1));
  ASSERT_TRUE(g_variant_lookup(properties.get(), "label", "&s", &label));
  EXPECT_STREQ(label, "Disable autosync");

  while_spinning([&] {
    return watcher_->bus().call(destination, menu, "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", entry_id, "clicked", g_variant_new_int32(0), 0u));
  });
  ASSERT_TRUE(spin_until([&] { return channel_messages().size() == 2; }));
  EXPECT_EQ(channel_messages()[1], click);

  // One message per click: nothing more arrives.
  spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(channel_messages().size(), 2u);

  // The last entry quits the application (the window may be hidden behind the icon), and sends nothing.
  Variant last(g_variant_get_child_value(children.get(), 2));
  Variant quit_entry(g_variant_get_variant(last.get()));
  Variant quit_id(g_variant_get_child_value(quit_entry.get(), 0));
  Variant quit_properties(g_variant_get_child_value(quit_entry.get(), 1));
  const char* quit_label = nullptr;
  ASSERT_TRUE(g_variant_lookup(quit_properties.get(), "label", "&s", &quit_label));
  EXPECT_STREQ(quit_label, "Quit Kestrova Desktop Syncer");
  EXPECT_EQ(shell_.quits, 0);
  while_spinning([&] {
    return watcher_->bus().call(destination, menu, "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", g_variant_get_int32(quit_id.get()), "clicked",
                                              g_variant_new_int32(0), 0u));
  });
  EXPECT_TRUE(spin_until([&] { return shell_.quits == 1; }));
  EXPECT_EQ(channel_messages().size(), 2u);
}

TEST_F(TrayOnSessionBus, ALaterIconWithTheSameIdReplacesTheEarlierOne) {
  const std::uint32_t first = create({{"id", "Site A"}, {"icon", "./favicon.png"}, {"tooltip", "first"}}, "Site A");
  const std::string first_path = registered_item(1);
  const std::uint32_t other = create({{"id", "Site B"}, {"icon", "./favicon.png"}, {"tooltip", "other"}}, "Site B");
  const std::string other_path = registered_item(2);
  const std::uint32_t second = create({{"id", "Site A"}, {"icon", "./favicon.png"}, {"tooltip", "second"}}, "Site A");
  const std::string second_path = registered_item(3);

  EXPECT_TRUE(spin_until([&] { return item_gone(first_path); }));
  EXPECT_EQ(text_of(item_property(second_path, "Title")), "second");
  EXPECT_EQ(text_of(item_property(other_path, "Status")), "Active");
  EXPECT_EQ(icon_files().size(), 2u);

  // The page may still close the earlier handle; that leaves the icon that replaced it alone.
  EXPECT_EQ(DispatchFixture::json_of(host_.send("plugin:resources|close", {{"rid", first}})), nullptr);
  spin_for(std::chrono::milliseconds(100));
  EXPECT_EQ(text_of(item_property(second_path, "Status")), "Active");

  host_.send("plugin:resources|close", {{"rid", second}});
  host_.send("plugin:resources|close", {{"rid", other}});
  EXPECT_TRUE(spin_until([&] { return item_gone(second_path) && item_gone(other_path); }));
  EXPECT_TRUE(icon_files().empty());
}

TEST_F(TrayOnSessionBus, RefusesAnIconWhenNoStatusBarHostWatchesForItems) {
  // The desktop without a tray host: nothing owns the watcher's name (stock GNOME without its extension).
  watcher_.reset();
  const BusClient bus;
  ASSERT_TRUE(spin_until([&] { return !bus.has_owner(kWatcher); }));

  const bridge::Response reply = host_.send(
      "plugin:tray|new", {{"options", {{"id", "Site A"}, {"icon", "./favicon.png"}, {"tooltip", "Disable autosync"}}},
                          {"handler", "__CHANNEL__:7"}});

  EXPECT_EQ(DispatchFixture::error_of(reply),
            "cannot show the status-bar icon: the desktop has no status-bar host (nothing owns "
            "org.kde.StatusNotifierWatcher on the session bus)");
  EXPECT_TRUE(icon_files().empty());
}

TEST_F(TrayOnSessionBus, TakesTheImageFromBytesTheInterfaceFilesOrAnAbsolutePath) {
  const std::string ico = std::string(KESTROVA_ICONS_DIR) + "/icon.ico";
  const struct {
    Json icon;
    std::string error;  // empty: the icon is made
  } rows[] = {
      {byte_list(favicon()), ""},
      {"./favicon.png", ""},
      {"icons/icon.png", ""},
      {ico, ""},  // the Linux build's own image format, turned into PNG for the tray host
      {"./missing.png", "icon not found: ./missing.png"},
      {"../favicon.png", "icon not found: ../favicon.png"},
      {"/nonexistent/icon.png", "cannot read the icon /nonexistent/icon.png: "},
      {byte_list({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}), "invalid icon image: "},
      {Json::array({137, 80, 300}),
       "invalid args `options` for command `new`: the icon's byte list holds a value that is not a byte"},
      {5, "invalid args `options` for command `new`: invalid type: integer `5`, expected an icon path or a byte list"},
      {nullptr, "invalid args `options` for command `new`: an icon is required"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.icon.is_array() ? "bytes" : row.icon.dump());
    const bridge::Response reply =
        host_.send("plugin:tray|new", {{"options", {{"id", "x"}, {"icon", row.icon}}}, {"handler", "__CHANNEL__:1"}});
    if (!row.error.empty()) {
      EXPECT_TRUE(DispatchFixture::error_of(reply).starts_with(row.error)) << DispatchFixture::error_of(reply);
      continue;
    }
    const Json pair = DispatchFixture::json_of(reply);
    ASSERT_TRUE(pair.is_array()) << pair.dump();
    const auto files = icon_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(is_png(files[0]));
    host_.send("plugin:resources|close", {{"rid", pair.at(0)}});
  }
  EXPECT_TRUE(icon_files().empty());
}

TEST_F(TrayOnSessionBus, TheOtherCommandsActOnTheIconOrAreAccepted) {
  const std::uint32_t rid = create({{"icon", "./favicon.png"}, {"tooltip", "before"}}, "kestrova-tray-1");
  const std::string path = registered_item(1);
  const fs::path first_image = text_of(item_property(path, "IconName"));

  const auto send = [&](const std::string& command, Json args) {
    args["rid"] = rid;
    return DispatchFixture::json_of(host_.send("plugin:tray|" + command, args));
  };
  EXPECT_EQ(send("set_tooltip", {{"tooltip", "after"}}), nullptr);
  EXPECT_TRUE(spin_until([&] { return text_of(item_property(path, "Title")) == "after"; }));

  EXPECT_EQ(send("set_icon", {{"icon", "icons/icon.png"}}), nullptr);
  const fs::path second_image = text_of(item_property(path, "IconName"));
  EXPECT_NE(second_image, first_image);
  EXPECT_TRUE(is_png(second_image));
  EXPECT_FALSE(fs::exists(first_image));

  EXPECT_EQ(send("set_visible", {{"visible", false}}), nullptr);
  EXPECT_TRUE(spin_until([&] { return text_of(item_property(path, "Status")) == "Passive"; }));
  EXPECT_EQ(send("set_visible", {{"visible", true}}), nullptr);
  EXPECT_TRUE(spin_until([&] { return text_of(item_property(path, "Status")) == "Active"; }));

  for (const char* command : {"set_title", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
                              "set_temp_dir_path"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(send(command, Json::object()), nullptr);
    EXPECT_EQ(DispatchFixture::error_of(host_.send(std::string("plugin:tray|") + command, {{"rid", 999}})),
              "The resource id 999 is invalid.");
  }
  EXPECT_EQ(text_of(item_property(path, "Status")), "Active");
}

}  // namespace
}  // namespace kestrova::testing
