// libayatana-appindicator, opened when the first status-bar icon is made rather than with the program: the library
// and the four it brings (the menu's D-Bus export among them) cost every start a few milliseconds, and only the
// signed-in pages show an icon. The tray calls it only through the functions here, named after the library's own
// without their "app_indicator_" prefix.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

namespace kestrova::services::indicator {

namespace detail {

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

}  // namespace detail

inline AppIndicator* create(const char* id, const char* icon_name, AppIndicatorCategory category) {
  return detail::library().create(id, icon_name, category);
}
inline void set_menu(AppIndicator* self, GtkMenu* menu) { detail::library().set_menu(self, menu); }
inline void set_secondary_activate_target(AppIndicator* self, GtkWidget* menuitem) {
  detail::library().set_secondary_activate_target(self, menuitem);
}
inline void set_status(AppIndicator* self, AppIndicatorStatus status) { detail::library().set_status(self, status); }
inline void set_icon_full(AppIndicator* self, const char* icon_name, const char* icon_desc) {
  detail::library().set_icon_full(self, icon_name, icon_desc);
}
inline void set_title(AppIndicator* self, const char* title) { detail::library().set_title(self, title); }
inline void set_label(AppIndicator* self, const char* label, const char* guide) {
  detail::library().set_label(self, label, guide);
}

}  // namespace kestrova::services::indicator
