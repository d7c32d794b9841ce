// libnotify, opened with the first notification rather than with the program: only a sync shows one, and loading
// the library with every start cost it about a millisecond. The service calls it only through the table here, named
// after libnotify's functions without their "notify_" prefix.
#pragma once

#include <libnotify/notify.h>

namespace kestrova::services::notify {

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

}  // namespace kestrova::services::notify
