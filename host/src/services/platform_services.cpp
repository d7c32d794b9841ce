#include "services/platform_services.hpp"

namespace kestrova::services {

std::vector<std::unique_ptr<bridge::Service>> make_platform_services(const shell::Config&) {
  std::vector<std::unique_ptr<bridge::Service>> services;
  return services;
}

}  // namespace kestrova::services
