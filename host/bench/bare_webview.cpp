// The floor of the stack, for the shell benchmark: a plain GTK window with a WebKitGTK view showing one static
// page, and one script message handler ("floor") that answers every message at once with a short string, the
// least a round trip between the page and the host can cost. Like the application, it accepts a WebDriver
// session when started by WebKitWebDriver.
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

gboolean on_floor_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "1.0.0");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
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
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_floor_message), nullptr);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
                                        "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);  // the view holds it
  // Painted as the application's window is: by the CPU, without the GL compositor.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(g_view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_widget_set_size_request(GTK_WIDGET(g_view), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_swapped(g_view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_html(g_view, kPage, "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
