/*
 * Fills a table with the four libnotify functions, looked up by name in the shared library; each
 * name must match its field, because the field's type alone decides how the function is called.
 */
#include "services/notification/notify_library.hpp"

#include "platform/library.hpp"

namespace kestrova::services::notify {

const Library& library() {
  // It stays open: its types stay registered with GObject.
  return platform::Library::load_once<Library>(
      "libnotify.so.4", "the notification library", [](const platform::Library& opened, Library& table) {
        opened.resolve("notify_init", table.init);
        opened.resolve("notify_uninit", table.uninit);
        opened.resolve("notify_notification_new", table.notification_new);
        opened.resolve("notify_notification_show", table.notification_show);
      });
}

}  // namespace kestrova::services::notify
