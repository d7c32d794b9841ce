/*
 * Builds the services one after another and hands them to the caller, who owns them, in a single
 * list. Each factory gets only the settings it takes; the HTTP service gets none and so uses its
 * default stall time. A new service's position here is its position in the list.
 */
#include "services/platform_services.hpp"

#include "services/autostart/autostart_service.hpp"
#include "services/credentials/credentials_service.hpp"
#include "services/fs/fs_service.hpp"
#include "services/http/http_service.hpp"
#include "services/notification/notification_service.hpp"
#include "services/opener/opener_service.hpp"
#include "services/updater/updater_service.hpp"

namespace kestrova::services {

std::vector<std::unique_ptr<bridge::Service>> make_platform_services(const shell::Config& config) {
  std::vector<std::unique_ptr<bridge::Service>> services;
  services.push_back(make_autostart_service(config));
  services.push_back(make_notification_service(config.product_name));
  services.push_back(make_http_service());
  services.push_back(make_fs_service(config.identifier));
  services.push_back(make_opener_service());
  services.push_back(make_updater_service(config));
  services.push_back(make_credentials_service(config.product_name));
  return services;
}

}  // namespace kestrova::services
