#include "services/platform_services.hpp"

namespace kestrova::services {

void register_platform_services(shell::Builder&) {}

}  // namespace kestrova::services
