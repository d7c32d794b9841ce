// The file service ("fs"): files and directories inside the file scopes of the permission table.
#pragma once

#include <memory>
#include <string>

#include "bridge/service.hpp"

namespace kestrova::services {

// `identifier` names the application's data directory (base directory AppData).
std::unique_ptr<bridge::Service> make_fs_service(std::string identifier);

}  // namespace kestrova::services
