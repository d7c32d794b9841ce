// Where a status-bar icon's image comes from: image bytes, a file of the web interface, or a regular file of the
// app's resource directory. Nothing else is read: not a file elsewhere (whose refusal tells nothing about it), not a
// link, a FIFO (which would hold the main loop until someone wrote to it) or a file too large for an icon.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "shell/tray_fixture.hpp"

namespace kestrova::testing {
namespace {

using namespace tray_test;

// The resource directory's files: the app's icon, and what an icon must not be taken from.
class TrayIconFileOnSessionBus : public TrayOnSessionBus {
 protected:
  void make_resources() {
    fs::create_directory(resources + "/icons");
    fs::copy_file(source_ico, resources + "/icons/icon.ico");
    ASSERT_EQ(::mkfifo((resources + "/fifo.png").c_str(), 0600), 0);
    fs::create_symlink(std::string(KESTROVA_ICONS_DIR) + "/32x32.png", resources + "/link.png");
    fs::create_directory_symlink(KESTROVA_ICONS_DIR, resources + "/linked");
    std::ofstream(resources + "/huge.png").close();
    fs::resize_file(resources + "/huge.png", 4 * 1024 * 1024 + 1);
  }
  const std::string resources = resources_.path().string();
  const std::string source_ico = std::string(KESTROVA_ICONS_DIR) + "/icon.ico";
};

TEST_F(TrayIconFileOnSessionBus, TakesTheImageFromBytesTheInterfaceFilesOrTheAppsResources) {
  make_resources();
  const std::string nul_path = resources + std::string("/..\0x/..\0x/..\0x/..\0x/etc/passwd", 31);
  const auto outside = [](const std::string& path) {
    return "icon refused: " + path + " is not in the app's resources";
  };
  const auto irregular = [](const std::string& path) { return "icon refused: " + path + " is not a regular file"; };

  const struct {
    Json icon;
    std::string error;  // empty: the icon is made
  } rows[] = {
      {byte_list(favicon()), ""},
      {"./favicon.png", ""},
      {"icons/icon.png", ""},
      {resources + "/icons/icon.ico", ""},  // the Linux build's own image format, turned into PNG for the tray host
      {resources + "/icons/../icons/icon.ico", ""},
      {"./missing.png", "icon not found: ./missing.png"},
      {"../favicon.png", "icon not found: ../favicon.png"},
      {resources + "/missing.png", "icon not found: " + resources + "/missing.png"},
      // Outside the resources, whether the file exists, is an image or can be read at all: the same refusal.
      {source_ico, outside(source_ico)},
      {"/etc/shadow", outside("/etc/shadow")},
      {"/etc/passwd", outside("/etc/passwd")},
      {"/nonexistent/icon.png", outside("/nonexistent/icon.png")},
      {resources + "/../x.png", outside(resources + "/../x.png")},
      {resources + "x/icon.ico", outside(resources + "x/icon.ico")},
      // A NUL ends a name for the system: "..\0x" would climb out.
      {nul_path, "invalid args `options` for command `new`: a path cannot hold a NUL character"},
      // Inside, only a regular file reached without links, of at most 4 MiB.
      {resources + "/fifo.png", irregular(resources + "/fifo.png")},
      {resources + "/icons", irregular(resources + "/icons")},
      {resources + "/link.png", irregular(resources + "/link.png")},
      {resources + "/linked/32x32.png", irregular(resources + "/linked/32x32.png")},
      {resources + "/huge.png", "icon refused: " + resources + "/huge.png is larger than 4 MiB"},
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

// A new image for a living icon follows the same rules, and a refused one leaves the icon as it was.
TEST_F(TrayIconFileOnSessionBus, ANewImageIsTakenUnderTheSameRules) {
  make_resources();
  const std::uint32_t rid = create({{"id", "y"}, {"icon", "./favicon.png"}}, "y");
  const std::string item = registered_item(1);
  const std::string image = text_of(item_property(item, "IconName"));
  for (const std::string& path : {std::string("/etc/passwd"), resources + "/fifo.png"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(DispatchFixture::error_of(host_.send("plugin:tray|set_icon", {{"rid", rid}, {"icon", path}}))
                    .starts_with("icon refused: " + path));
  }
  EXPECT_EQ(text_of(item_property(item, "IconName")), image);
  EXPECT_TRUE(fs::exists(image));
  host_.send("plugin:resources|close", {{"rid", rid}});
}

}  // namespace
}  // namespace kestrova::testing
