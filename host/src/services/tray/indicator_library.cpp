#include "services/tray/indicator_library.hpp"

#include "platform/library.hpp"

namespace kestrova::services::indicator {

const Library& library() {
  // Icons are made on the main thread; opening it once whichever thread comes first keeps it right if that ever
  // changes. It stays open: its types stay registered with GObject.
  return platform::Library::load_once<Library>(
      "libayatana-appindicator3.so.1", "the status-bar icon library",
      [](const platform::Library& opened, Library& table) {
        opened.resolve("app_indicator_new", table.create);
        opened.resolve("app_indicator_set_menu", table.set_menu);
        opened.resolve("app_indicator_set_secondary_activate_target", table.set_secondary_activate_target);
        opened.resolve("app_indicator_set_status", table.set_status);
        opened.resolve("app_indicator_set_icon_full", table.set_icon_full);
        opened.resolve("app_indicator_set_title", table.set_title);
        opened.resolve("app_indicator_set_label", table.set_label);
      });
}

}  // namespace kestrova::services::indicator
