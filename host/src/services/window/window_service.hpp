// The window commands: questions about the window and the actions the pages use (close, hide, show, drag).
#pragma once

#include <memory>

#include "bridge/service.hpp"
#include "shell/shell.hpp"

namespace kestrova::services {

std::unique_ptr<bridge::Service> make_window_service(shell::Shell& shell);

}  // namespace kestrova::services
