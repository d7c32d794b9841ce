// The compiled-in context of this application: its identity, its one window, the updater settings, the web
// interface's files, the window icon and the permission table.
#pragma once

#include "shell/context.hpp"

namespace kestrova_desktop_syncer {

inline constexpr const char* kProductName = "Kestrova Desktop Syncer";
inline constexpr const char* kIdentifier = "desktop.kestrova";
inline constexpr const char* kPackageName = "kestrova-desktop-syncer";

kestrova::shell::HostContext make_context();

}  // namespace kestrova_desktop_syncer
