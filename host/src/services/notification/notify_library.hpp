// libnotify, opened with the first notification rather than with the program: only a sync shows one, and loading
// the library with every start cost it about a millisecond. The service calls it only through the functions here,
// named after libnotify's own without their "notify_" prefix.
#pragma once

#include <libnotify/notify.h>

namespace kestrova::services::notify {

namespace detail {

// The functions of the opened library that the service calls.
struct Library {
  decltype(&::notify_init) init;
  decltype(&::notify_uninit) uninit;
  decltype(&::notify_notification_new) notification_new;
  decltype(&::notify_notification_show) notification_show;
};

// Opens the library the first time, whichever thread comes first; throws std::runtime_error when it cannot (the
// next call tries again).
const Library& library();

}  // namespace detail

inline gboolean init(const char* app_name) { return detail::library().init(app_name); }
inline void uninit() { detail::library().uninit(); }
inline NotifyNotification* notification_new(const char* summary, const char* body, const char* icon) {
  return detail::library().notification_new(summary, body, icon);
}
inline gboolean notification_show(NotifyNotification* notification, GError** error) {
  return detail::library().notification_show(notification, error);
}

}  // namespace kestrova::services::notify
