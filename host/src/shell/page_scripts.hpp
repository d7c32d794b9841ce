// Scripts the host injects into every page (embedded from host/src/**/js/ at build time).
#pragma once

#include <string_view>

namespace kestrova::scripts {

extern const std::string_view bridge_js;        // window.__KESTROVA__: invoke, transformCallback, metadata
extern const std::string_view ipc_js;           // the transport under invoke
extern const std::string_view notification_js;  // Notification forwarded to the notification commands
extern const std::string_view link_js;          // target="_blank" links open in the default browser

}  // namespace kestrova::scripts
