// Status-bar icons: the item a tray host sees, its clicks, its menu, its replacement by a later icon of the same id,
// and the refusal when no tray host runs.
#include <gtest/gtest.h>

#include "shell/tray_fixture.hpp"

namespace kestrova::testing {
namespace {

using namespace tray_test;
// The item is exported by this very process, so the calls below go out from another thread on a
// separate connection while the main loop turns; a blocking call from the test thread would stop
// the loop that has to answer it.
TEST_F(TrayOnSessionBus, TheItemRegistersWithTheWatcherAndLeavesWhenTheRidIsClosed) {
  const std::uint32_t rid =
      create({{"id", "Site A"}, {"icon", byte_list(favicon())}, {"tooltip", "Disable autosync for Site A"}}, "Site A");
  // The watcher records the argument the service registered with, which is an object path rather
  // than a bus name. That is why the fixture's item_property pairs it with this process's unique
  // bus name as the destination.
  const std::string path = registered_item(1);
  ASSERT_TRUE(path.starts_with("/")) << path;

  EXPECT_EQ(text_of(item_property(path, "Status")), "Active");
  EXPECT_EQ(text_of(item_property(path, "Title")), "Disable autosync for Site A");
  // IconName holds the full path of an image file here, not the name of a themed icon, so the file
  // can be checked directly.
  const fs::path image = text_of(item_property(path, "IconName"));
  ASSERT_TRUE(fs::exists(image)) << image;
  EXPECT_TRUE(image.string().starts_with(std::getenv("XDG_RUNTIME_DIR")));
  EXPECT_TRUE(is_png(image));
  // Masking with perms::all (0777) drops the set-id and sticky bits, so the comparison is against
  // exactly 0700: the owner has full access to the image's directory, group and others none.
  EXPECT_EQ(fs::status(image.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  EXPECT_EQ(DispatchFixture::json_of(host_.send("plugin:resources|close", {{"rid", rid}})), nullptr);
  // Polled, since the item may still answer for a moment after the close reply. item_gone takes
  // any D-Bus error as absence.
  EXPECT_TRUE(spin_until([&] { return item_gone(path); }));
  EXPECT_FALSE(fs::exists(image));
  // The first close gave up the rid, so a second one is an error that names it, not a silent
  // success.
  EXPECT_EQ(DispatchFixture::error_of(host_.send("plugin:resources|close", {{"rid", rid}})),
            "The resource id " + std::to_string(rid) + " is invalid.");
}

TEST_F(TrayOnSessionBus, ActivationAndTheMenuEntryEachSendOneMessageOnTheHandler) {
  create({{"id", "auto-sync-global"}, {"icon", "./favicon.png"}, {"tooltip", "Disable autosync"}}, "auto-sync-global",
         "__CHANNEL__:4242");
  const std::string path = registered_item(1);
  const std::string destination = bus_name();
  // Both ways of clicking must yield this same message; 4242 is the number from the handler
  // string, which comes back as the channel.
  const Json click = {{"channel", 4242}, {"message", {{"event", "click"}, {"id", "auto-sync-global"}}}};

  // The tray host's secondary activation (a middle click).
  while_spinning([&] {
    return watcher_->bus().call(destination, path, kItem, "SecondaryActivate", g_variant_new("(ii)", 0, 0));
  });
  // channel_messages keeps what it has already collected, so the sizes are running totals for the
  // test: 1 after this click, 2 after the menu entry.
  ASSERT_TRUE(spin_until([&] { return channel_messages().size() == 1; }));
  EXPECT_EQ(channel_messages()[0], click);

  // The menu's one entry, titled with the tooltip, chosen as a tray host does it (dbusmenu "clicked").
  const std::string menu = g_variant_get_string(item_property(path, "Menu").get(), nullptr);
  const Variant layout = while_spinning([&] {
    // Parent 0 is the menu's root, depth -1 asks for all levels below it, and an empty name list
    // asks for all properties.
    return watcher_->bus().call(destination, menu, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  });
  // The reply is (u(ia{sv}av)): a revision, then the root as id, properties and children. Each
  // child is boxed in a variant of its own, hence the extra unwrapping before its id and
  // properties can be read.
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
  // "&s" lends a pointer into the dictionary instead of copying, so label is valid only while
  // properties lives.
  ASSERT_TRUE(g_variant_lookup(properties.get(), "label", "&s", &label));
  EXPECT_STREQ(label, "Disable autosync");

  while_spinning([&] {
    // The arguments are the item's id, the event's name, its data and a timestamp. The id comes
    // from the layout just read, so the test does not depend on how the menu numbers its entries.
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
  // TestShell only counts calls to quit, so the test process survives the click below and can
  // check that exactly one arrived.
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
  // Recorded registrations are never dropped, so the replacement is number 3 although only two
  // icons are alive.
  const std::string second_path = registered_item(3);

  EXPECT_TRUE(spin_until([&] { return item_gone(first_path); }));
  EXPECT_EQ(text_of(item_property(second_path, "Title")), "second");
  EXPECT_EQ(text_of(item_property(other_path, "Status")), "Active");
  // Three images were made and the replaced icon's is gone, leaving one for Site B and one for the
  // second Site A.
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
  // The mock's own connection went away with it, so a fresh one asks the bus, which may release
  // the name slightly after the process ends.
  const BusClient bus;
  ASSERT_TRUE(spin_until([&] { return !bus.has_owner(kWatcher); }));

  const bridge::Response reply = host_.send(
      "plugin:tray|new", {{"options", {{"id", "Site A"}, {"icon", "./favicon.png"}, {"tooltip", "Disable autosync"}}},
                          {"handler", "__CHANNEL__:7"}});

  EXPECT_EQ(DispatchFixture::error_of(reply),
            "cannot show the status-bar icon: the desktop has no status-bar host (nothing owns "
            "org.kde.StatusNotifierWatcher on the session bus)");
  // A refused icon must not leave its image file behind.
  EXPECT_TRUE(icon_files().empty());
}

TEST_F(TrayOnSessionBus, TheOtherCommandsActOnTheIconOrAreAccepted) {
  // No id is given here, so the service has to supply one and report it in the reply.
  const std::uint32_t rid = create({{"icon", "./favicon.png"}, {"tooltip", "before"}}, "kestrova-tray-1");
  const std::string path = registered_item(1);
  const fs::path first_image = text_of(item_property(path, "IconName"));

  // args is taken by value so that the rid can be added to each command's own arguments.
  const auto send = [&](const std::string& command, Json args) {
    args["rid"] = rid;
    return DispatchFixture::json_of(host_.send("plugin:tray|" + command, args));
  };
  EXPECT_EQ(send("set_tooltip", {{"tooltip", "after"}}), nullptr);
  EXPECT_TRUE(spin_until([&] { return text_of(item_property(path, "Title")) == "after"; }));

  EXPECT_EQ(send("set_icon", {{"icon", "icons/icon.png"}}), nullptr);
  const fs::path second_image = text_of(item_property(path, "IconName"));
  // A new image gets a new path, and the old file is already deleted when the command has replied.
  EXPECT_NE(second_image, first_image);
  EXPECT_TRUE(is_png(second_image));
  EXPECT_FALSE(fs::exists(first_image));

  EXPECT_EQ(send("set_visible", {{"visible", false}}), nullptr);
  // Hiding turns the status to Passive but keeps the item on the bus, so the same path can become
  // Active again.
  EXPECT_TRUE(spin_until([&] { return text_of(item_property(path, "Status")) == "Passive"; }));
  EXPECT_EQ(send("set_visible", {{"visible", true}}), nullptr);
  EXPECT_TRUE(spin_until([&] { return text_of(item_property(path, "Status")) == "Active"; }));

  // These commands reply null even with nothing but a rid, yet they still look it up: 999, which
  // was never handed out here, is refused.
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
