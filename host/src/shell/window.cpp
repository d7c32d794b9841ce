#include "shell/window.hpp"

#include <atomic>

#include "bridge/wire.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_guard.hpp"

namespace kestrova::shell {

// A page as the bridge sees it: script runs in it from any thread; once the window is gone, nothing runs. It holds
// no reference of the view: the view is only touched on the main thread, while the window lives.
class PageHandle final : public bridge::Page, public std::enable_shared_from_this<PageHandle> {
 public:
  explicit PageHandle(WebKitWebView* view) : view_(view) {}
  void detach() { view_ = nullptr; }  // main thread only
  // Another document has taken the view's place (main thread, as the view commits it).
  void replaced() { ++document_; }
  std::uint64_t document() const override { return document_; }
  void eval(std::string script) override {
    run_on_main([self = shared_from_this(), script = std::move(script)] {
      if (self->view_)
        webkit_web_view_evaluate_javascript(self->view_, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

 private:
  WebKitWebView* view_;
  std::atomic<std::uint64_t> document_{0};
};

namespace {

using bridge::Json;

// What the bridge scripts read (and remove) as they start: the window metadata, and the transport's message key.
std::string init_script(const std::vector<std::string>& labels, const std::string& current,
                        const std::string& message_key) {
  Json windows = Json::array(), webviews = Json::array();
  for (const auto& label : labels) {
    windows.push_back({{"label", label}});
    webviews.push_back({{"windowLabel", label}, {"label", label}});
  }
  Json init = {
      {"metadata",
       {{"currentWindow", {{"label", current}}},
        {"currentWebview", {{"windowLabel", current}, {"label", current}}},
        {"windows", windows},
        {"webviews", webviews}}},
      {"path", {{"sep", "/"}, {"delimiter", ":"}}},
  };
  return "Object.defineProperty(window, '__KESTROVA_INIT__', {value: " + bridge::to_text(init) +
         ", configurable: true});\nObject.defineProperty(window, '__KESTROVA_IPC_KEY__', {value: " +
         bridge::to_text(Json(message_key)) + ", configurable: true});\n";
}

// Only documents of the app's own origin get them: a top document of any other origin (should one ever be shown)
// gets neither the bridge nor the key.
void add_script(WebKitUserContentManager* manager, const std::string& text) {
  const std::string own_pages = std::string(kOrigin) + "/*";
  const char* const allowed[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The colour of the interface's splash (and of its pages' background). The window and the view show it from their
// first frame, so the window never flashes the theme's grey or the view's white before the page paints.
constexpr GdkRGBA kSplashColour{0xfd / 255.0, 0xfc / 255.0, 0xf4 / 255.0, 1.0};
constexpr char kSplashStyle[] = "window { background-color: #fdfcf4; }";

void paint_splash_colour(GtkWidget* window, WebKitWebView* view) {
  Ref<GtkCssProvider> style = adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(style.get(), kSplashStyle, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(style.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  webkit_web_view_set_background_color(view, &kSplashColour);
}

}  // namespace

Ref<WebKitUserContentManager> page_content(const std::vector<std::string>& labels, const std::string& current,
                                           const std::string& message_key, const std::vector<std::string>& scripts) {
  Ref<WebKitUserContentManager> manager = adopt(webkit_user_content_manager_new());
  add_script(manager.get(), init_script(labels, current, message_key));
  for (const std::string& script : scripts) add_script(manager.get(), script);
  return manager;
}

GtkWindowImpl::GtkWindowImpl(const WindowConfig& config, const Icon& icon, WebKitWebContext* context,
                             WebKitUserContentManager* content, bool automation, Hooks hooks)
    : label_(config.label), hooks_(std::move(hooks)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_default_size(window, static_cast<int>(config.width), static_cast<int>(config.height));
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  if (!icon.rgba.empty()) {
    Ref<GdkPixbuf> pixbuf = adopt(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                           icon.width, icon.height, icon.width * 4, nullptr,
                                                           nullptr));
    gtk_window_set_icon(window, pixbuf.get());
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                       nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("KESTROVA_CONSOLE") != nullptr);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("KESTROVA_DEVTOOLS") != nullptr);
  // The pages are flat forms and lists: painted by the CPU straight into the window, they show without the GL
  // compositor, whose set-up and shader compilation (on software GL, or on any first start with an empty shader
  // cache) held the first frames of each page back by up to a second or more.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The window is not resizable: pin the view to the configured size.
  gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(config.width), static_cast<int>(config.height));
  paint_splash_colour(window_, view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  guard_page(view_);

  page_ = std::make_shared<PageHandle>(view_);

  // Linux form of the standard menu bar: its shortcuts. Edit shortcuts are the webview's own.
  accels_ = adopt(gtk_accel_group_new());
  gtk_accel_group_connect(accels_.get(), GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType,
                                                         gpointer self) -> gboolean {
                                           static_cast<GtkWindowImpl*>(self)->hooks_.quit();
                                           return TRUE;
                                         }),
                                         this, nullptr));
  gtk_accel_group_connect(accels_.get(), GDK_KEY_w, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType,
                                                         gpointer self) -> gboolean {
                                           static_cast<GtkWindowImpl*>(self)->close();
                                           return TRUE;
                                         }),
                                         this, nullptr));
  gtk_window_add_accel_group(window, accels_.get());

  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  // A new document, committed: what the one before set up in the host ends with it. Moves within a document
  // (history entries, fragments) commit nothing.
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkWindowImpl*>(self)->page_->replaced();
                   }), this);

  if (config.visible) gtk_widget_show_all(window_);
  if (config.focused) gtk_window_present(window);
}

GtkWindowImpl::~GtkWindowImpl() {
  page_->detach();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
}

std::shared_ptr<bridge::Page> GtkWindowImpl::page() const { return page_; }

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->page_->detach();
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->hooks_.destroyed(window);
}

gboolean GtkWindowImpl::on_view_close(WebKitWebView*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->close();
  return TRUE;
}

}  // namespace kestrova::shell
