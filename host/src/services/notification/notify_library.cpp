#include "services/notification/notify_library.hpp"

#include "platform/library.hpp"

namespace kestrova::services::notify {

namespace {

Library open() {
  platform::Library opened("libnotify.so.4", "the notification library");
  Library library{};
  opened.resolve("notify_init", library.init);
  opened.resolve("notify_uninit", library.uninit);
  opened.resolve("notify_notification_new", library.notification_new);
  opened.resolve("notify_notification_show", library.notification_show);
  opened.keep_open();  // its types stay registered with GObject
  return library;
}

}  // namespace

const Library& library() {
  static const Library opened = open();
  return opened;
}

}  // namespace kestrova::services::notify
