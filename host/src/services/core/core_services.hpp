// Services that need no desktop integration: the shell's own path, event, app and resources, and the registered
// os and process.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/service.hpp"
#include "shell/context.hpp"

namespace kestrova::services {

std::unique_ptr<bridge::Service> make_path_service(std::string_view identifier);
std::unique_ptr<bridge::Service> make_event_service();
std::unique_ptr<bridge::Service> make_app_service(const shell::PackageInfo& package);
std::unique_ptr<bridge::Service> make_resources_service();
std::unique_ptr<bridge::Service> make_os_service();
std::unique_ptr<bridge::Service> make_process_service();

}  // namespace kestrova::services
