// Whether the desktop shows status-bar items at all. Tray hosts (a panel, a shell extension) learn of items through
// the StatusNotifierWatcher on the session bus, with which libayatana-appindicator registers each item; without a
// watcher the library still "shows" an icon, without an error, and it appears nowhere. An icon that cannot be seen
// must be refused, since the page hides its window behind it.
#pragma once

namespace kestrova::services::tray {

// Throws bridge::CommandError, saying why, when no StatusNotifierWatcher is on the session bus (or there is no
// session bus).
void require_status_bar_host();

}  // namespace kestrova::services::tray
