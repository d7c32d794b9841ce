#include "services/platform_services.hpp"

#include "services/fs/fs_service.hpp"

namespace kestrova::services {

std::vector<std::unique_ptr<bridge::Service>> make_platform_services(const shell::Config& config) {
  std::vector<std::unique_ptr<bridge::Service>> services;
  services.push_back(make_fs_service(config.identifier));
  return services;
}

}  // namespace kestrova::services
