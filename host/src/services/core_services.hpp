// The services every page can reach: the shell's own (path, event, window, app, resources) and the small
// registered ones that need no desktop integration (os, process).
#pragma once

#include <memory>
#include <string_view>

#include "bridge/service.hpp"
#include "shell/context.hpp"

namespace kestrova::shell {
class Shell;
}

namespace kestrova::services {

std::unique_ptr<bridge::Service> make_path_service(std::string_view identifier);
std::unique_ptr<bridge::Service> make_event_service();
std::unique_ptr<bridge::Service> make_window_service(shell::Shell& shell);
std::unique_ptr<bridge::Service> make_app_service(const shell::PackageInfo& package);
std::unique_ptr<bridge::Service> make_resources_service();
std::unique_ptr<bridge::Service> make_os_service();
std::unique_ptr<bridge::Service> make_process_service();

}  // namespace kestrova::services
