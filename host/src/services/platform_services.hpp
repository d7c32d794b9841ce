// The desktop-integrated services that need no window, in the order the host registers them after os and
// process: login item, notifications, HTTP, file system, URL opener, updater, then the credential store. A service
// not built yet is simply not in the list. The test bridge server registers the same list.
#pragma once

#include <memory>
#include <vector>

#include "bridge/service.hpp"
#include "shell/context.hpp"

namespace kestrova::services {

std::vector<std::unique_ptr<bridge::Service>> make_platform_services(const shell::Config& config);

}  // namespace kestrova::services
