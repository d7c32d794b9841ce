// Status-bar icons. Linux form: a StatusNotifierItem (libayatana-appindicator3) whose menu holds one entry, titled
// with the icon's tooltip; choosing that entry, or the tray host's secondary activation (a middle click), sends
// one message {"event": "click", "id": <icon id>} on the icon's handler channel.
//   new {options: {id?, icon, tooltip?}, handler?} -> [rid, id]. `icon` is a path text or a list of image bytes
//     (PNG, or any format GdkPixbuf reads). A relative path names a file of the web interface ("./icons/icon.ico");
//     an absolute one a regular file of at most 4 MiB in the app's resource directory, reached without links and
//     opened without waiting; any other path is refused ("icon refused: {path} ..."). A later icon with the id of
//     a living one replaces it. Refused ("cannot show the status-bar icon: ...") when no StatusNotifierWatcher is
//     on the session bus: no tray host would show it.
//   set_icon, set_tooltip, set_title, set_visible {rid, ...} act; set_icon_as_template, set_menu,
//     set_show_menu_on_left_click and set_temp_dir_path are accepted and change nothing here.
// Closing the rid (resources|close) removes the icon. Tray hosts read the image from a file, so each image is
// written to a private directory of the user's runtime directory and removed with its icon.
#pragma once

#include <memory>
#include <string>

#include "bridge/service.hpp"
#include "shell/shell.hpp"

namespace kestrova::services {

// `resource_dir` is the app's resource directory ($RESOURCE).
std::unique_ptr<bridge::Service> make_tray_service(shell::Shell& shell, std::string resource_dir);

}  // namespace kestrova::services
