// The host's own command handler: answers `greet` and declines every other bare command name.
#pragma once

#include "bridge/dispatcher.hpp"

namespace kestrova_desktop_syncer {

// True when it handled (and answered) the call; false leaves the answer to the shell.
bool handle_host_command(kestrova::bridge::Call call);

}  // namespace kestrova_desktop_syncer
