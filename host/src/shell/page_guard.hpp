// What keeps a window's view on the app: the navigation policy (the top frame shows the app's own pages only;
// links and new windows to web, mail and phone addresses go to the desktop's default program; a top document that
// fails or is refused leaves the app's page in place), no downloads, and a context menu without browser navigation.
#pragma once

#include <webkit2/webkit2.h>

namespace kestrova::shell {

void guard_page(WebKitWebView* view);

// The app saves nothing through its views: every download one would start (an attachment, a link with a download
// attribute, a type the view cannot show) is cancelled before it has a file.
void refuse_downloads(WebKitWebContext* context);

// Takes the navigation items (Back, Forward, Stop, Reload, opening links and frames elsewhere) out of a context
// menu; editing, selection and the inspector stay. False when nothing is left, and the menu is not to be shown.
bool trim_context_menu(WebKitContextMenu* menu);

}  // namespace kestrova::shell
