// libayatana-appindicator, opened when the first status-bar icon is made rather than with the program: the library
// and the four it brings (the menu's D-Bus export among them) cost every start a few milliseconds, and only the
// signed-in pages show an icon. The tray calls it only through the table here, named after the library's functions
// without their "app_indicator_" prefix.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

namespace kestrova::services::indicator {

// The functions of the opened library that the tray calls.
struct Library {
  decltype(&::app_indicator_new) create;
  decltype(&::app_indicator_set_menu) set_menu;
  decltype(&::app_indicator_set_secondary_activate_target) set_secondary_activate_target;
  decltype(&::app_indicator_set_status) set_status;
  decltype(&::app_indicator_set_icon_full) set_icon_full;
  decltype(&::app_indicator_set_title) set_title;
  decltype(&::app_indicator_set_label) set_label;
};

// Opens the library the first time; throws std::runtime_error when it cannot (the next call tries again).
const Library& library();

}  // namespace kestrova::services::indicator
