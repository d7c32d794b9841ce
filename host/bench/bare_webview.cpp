// The floor of the stack, for the shell benchmark: a plain GTK window with a WebKitGTK view showing one static
// page from a private scheme ("bare://localhost/"), whose handler also answers a POST to "bare://localhost/floor"
// at once with a short JSON text. That request is the transport the application's calls take, with no bridge on
// either side: the least a round trip between the page and the host can cost on it. Like the application, it
// accepts a WebDriver session when started by WebKitWebDriver.
#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body style=\"margin:0;display:flex;align-items:center;justify-content:center;height:100vh\">"
    "<p>Kestrova Desktop Syncer</p></body></html>";

WebKitWebView* g_view = nullptr;  // the one view, handed to the automation session

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-webview");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

// Answers one request of the scheme at once, from static text: the page for any address, the floor's answer for a
// POST to /floor.
void answer(WebKitURISchemeRequest* request, const char* text, const char* type) {
  GInputStream* body = g_memory_input_stream_new_from_data(text, static_cast<gssize>(std::strlen(text)), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(std::strlen(text)));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const bool floor = g_strcmp0(webkit_uri_scheme_request_get_path(request), "/floor") == 0 &&
                     g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") == 0;
  if (floor)
    answer(request, "\"1.0.0\"", "application/json");
  else
    answer(request, kPage, "text/html");
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  const bool automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  webkit_web_context_register_uri_scheme(context, "bare", on_scheme_request, nullptr, nullptr);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                        automation ? TRUE : FALSE, nullptr));
  // Painted as the application's window is: by the CPU, without the GL compositor.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(g_view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_widget_set_size_request(GTK_WIDGET(g_view), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_swapped(g_view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_uri(g_view, "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
