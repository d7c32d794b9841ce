// Desktop notifications through the freedesktop notification service (libnotify), named after the product.
//   is_permission_granted -> true (the desktop asks no per-application permission)
//   request_permission -> "granted"
//   notify {options: {title, body?, icon?}} -> null; no notification service on the session bus is an error reply
// It also brings the page script that turns the page's own Notification into these commands.
#pragma once

#include <memory>
#include <string>

#include "bridge/service.hpp"

namespace kestrova::services {

std::unique_ptr<bridge::Service> make_notification_service(std::string product_name);

}  // namespace kestrova::services
