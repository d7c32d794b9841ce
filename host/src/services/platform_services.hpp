// The desktop-integrated services, registered after os and process in this order: login item, notifications,
// HTTP, file system, URL opener, updater. A service not built yet is simply not registered.
#pragma once

#include "shell/shell.hpp"

namespace kestrova::services {

void register_platform_services(shell::Builder& builder);

}  // namespace kestrova::services
