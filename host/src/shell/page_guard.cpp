#include "shell/page_guard.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "permissions/navigation.hpp"
#include "shell/shell.hpp"

namespace kestrova::shell {

namespace {

using permissions::Navigation;
using permissions::Request;

Navigation decide(const char* uri, Request request) {
  return permissions::decide_navigation(uri ? uri : "", kOrigin, request);
}

// Hands the address to the desktop's default program when that is the decision; true when it did.
bool open_if_decided(Navigation navigation, const char* uri) {
  if (navigation != Navigation::open_outside) return false;
  // Asynchronous: the desktop may take its time to start the program, and the window goes on meanwhile.
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
  return true;
}

gboolean settle(WebKitPolicyDecision* decision, Navigation navigation, const char* uri) {
  if (navigation == Navigation::go_on) return FALSE;  // WebKit's own handling: use it
  open_if_decided(navigation, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::string_view text_of(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// The response that would be a frame's document. The top frame takes only the app's own pages; other frames may
// show what WebKit can show, and nothing else: WebKit's own handling would turn an attachment into a download that
// the frame names and fills.
gboolean decide_response(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  bool shown = !permissions::is_attachment(text_of(disposition));
  if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    const std::string_view uri = text_of(webkit_uri_response_get_uri(response));
    const permissions::TopDocument document{
        .url = uri,
        .status = webkit_uri_response_get_status_code(response),
        .mime_type = text_of(webkit_uri_response_get_mime_type(response)),
    };
    shown = shown && permissions::shows_in_window(document, kOrigin);
  } else {
    shown = shown && webkit_response_policy_decision_is_mime_type_supported(decision);
  }
  if (shown) return FALSE;  // WebKit's own handling: show it
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                       webkit_navigation_action_is_user_gesture(action);
  const Request request = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? Request::new_window
                          : clicked                                             ? Request::link
                                                                                : Request::navigation;
  return settle(decision, decide(uri, request), uri);
}

// window.open: no window is made; a web, mail or phone address opens outside.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  open_if_decided(decide(uri, Request::new_window), uri);
  return nullptr;
}

// A top document that failed to load leaves the app's page as it was. WebKit's error page in its place would strand
// the window on "about:blank", without the bridge; whatever address failed, the app's own included (a remote
// address that redirects to the app is refused, and the failure then names the app's address).
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer) { return TRUE; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return !trim_context_menu(menu);  // true: handled, no menu at all
}

}  // namespace

void guard_page(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);
}

bool trim_context_menu(WebKitContextMenu* menu) {
  static constexpr WebKitContextMenuAction kNavigation[] = {
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
  };
  // Walks from the end, so that removing an item leaves the positions still to visit as they were.
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (std::find(std::begin(kNavigation), std::end(kNavigation), action) != std::end(kNavigation))
      webkit_context_menu_remove(menu, item);
  }
  // No separator at either end, nor two in a row, where items went.
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (!webkit_context_menu_item_is_separator(item)) continue;
    const guint count = webkit_context_menu_get_n_items(menu);
    const bool at_end = i == 0 || i + 1 == count;
    const bool doubled = i + 1 < count &&
                         webkit_context_menu_item_is_separator(webkit_context_menu_get_item_at_position(menu, i + 1));
    if (at_end || doubled) webkit_context_menu_remove(menu, item);
  }
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace kestrova::shell
