#include <mutex>
#include <string>
#include <utility>

#include "services/notification/notification_service.hpp"
#include "services/notification/notify_library.hpp"
#include "shell/gobject.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_scripts.hpp"

namespace kestrova::services {

namespace {

using bridge::Json;
using bridge::Request;

class NotificationService final : public bridge::Service {
 public:
  explicit NotificationService(std::string product_name)
      : Service("notification"), product_name_(std::move(product_name)) {
    on("is_permission_granted", [](Request&) { return Json(true); });
    on("request_permission", [](Request&) { return Json("granted"); });
    on("notify", [this](Request& request) { return show(request); }, bridge::RunsOn::worker);
  }
  ~NotificationService() override {
    if (initialised_) notify::library().uninit();
  }

  std::string_view page_script() const override { return scripts::notification_js; }

 private:
  bridge::Response show(Request& request) {
    const Json& options = request.args.object("options");
    const std::string title = text_option(request, options, "title");
    const std::string body = text_option(request, options, "body");
    const std::string icon = text_option(request, options, "icon");

    // libnotify keeps one connection to the daemon for the process and does not guard it.
    std::scoped_lock guard(lock_);
    if (!initialised_) {
      try {
        initialised_ = notify::library().init(product_name_.c_str());
      } catch (const std::exception& error) {
        throw bridge::CommandError("cannot show the notification: " + std::string(error.what()));
      }
      if (!initialised_) throw bridge::CommandError("cannot show the notification: no notification service");
    }
    const notify::Library& libnotify = notify::library();
    shell::Ref<NotifyNotification> notification = shell::adopt(libnotify.notification_new(
        title.c_str(), body.empty() ? nullptr : body.c_str(), icon.empty() ? nullptr : icon.c_str()));
    GError* raw = nullptr;
    if (!libnotify.notification_show(notification.get(), &raw)) {
      shell::Error error(raw);
      if (error) g_dbus_error_strip_remote_error(error.get());
      throw bridge::CommandError("cannot show the notification: " +
                                 std::string(error ? error->message : "no notification service"));
    }
    release_on_main(std::move(notification));
    return Json(nullptr);
  }

  // The daemon's answers about a notification (closed, action) reach it on the main loop; dropping it there too
  // means it is never finalised while the loop is handing it one of them.
  static void release_on_main(shell::Ref<NotifyNotification> notification) {
    shell::run_on_main([held = notification.release()] { g_object_unref(held); });
  }

  // A text member of the options; absent or null reads as empty.
  static std::string text_option(const Request& request, const Json& options, const char* key) {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return {};
    if (!it->is_string()) request.args.wrong_type("options", *it, std::string("a string for ") + key);
    return it->get<std::string>();
  }

  std::string product_name_;
  std::mutex lock_;
  bool initialised_ = false;  // libnotify is set up; under lock_
};

}  // namespace

std::unique_ptr<bridge::Service> make_notification_service(std::string product_name) {
  return std::make_unique<NotificationService>(std::move(product_name));
}

}  // namespace kestrova::services
