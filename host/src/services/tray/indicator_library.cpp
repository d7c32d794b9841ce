#include "services/tray/indicator_library.hpp"

#include "platform/library.hpp"

namespace kestrova::services::indicator {

namespace {

Library open() {
  platform::Library opened("libayatana-appindicator3.so.1", "the status-bar icon library");
  Library library{};
  opened.resolve("app_indicator_new", library.create);
  opened.resolve("app_indicator_set_menu", library.set_menu);
  opened.resolve("app_indicator_set_secondary_activate_target", library.set_secondary_activate_target);
  opened.resolve("app_indicator_set_status", library.set_status);
  opened.resolve("app_indicator_set_icon_full", library.set_icon_full);
  opened.resolve("app_indicator_set_title", library.set_title);
  opened.resolve("app_indicator_set_label", library.set_label);
  opened.keep_open();  // its types stay registered with GObject
  return library;
}

}  // namespace

const Library& library() {
  // Icons are made on the main thread; the guard costs nothing and keeps it right if that ever changes.
  static const Library opened = open();
  return opened;
}

}  // namespace kestrova::services::indicator
