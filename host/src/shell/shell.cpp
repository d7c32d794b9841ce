#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

#include "assets/page_lookup.hpp"
#include "bridge/channels.hpp"
#include "bridge/wire.hpp"
#include "services/core/core_services.hpp"
#include "services/tray/tray_service.hpp"
#include "services/window/window_service.hpp"
#include "shell/gobject.hpp"
#include "shell/page_scripts.hpp"
#include "shell/single_instance.hpp"

namespace kestrova::shell {

namespace {

using bridge::Json;

void run_job(gpointer data) { (*static_cast<std::function<void()>*>(data))(); }
void drop_job(gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); }

}  // namespace

void run_on_main(std::function<void()> job) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) return job();
  auto owned = std::make_unique<std::function<void()>>(std::move(job));
  g_main_context_invoke_full(
      main, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        run_job(data);
        return G_SOURCE_REMOVE;
      },
      owned.release(), drop_job);
}

namespace {

// A page as the bridge sees it: script runs in it from any thread; once the window is gone, nothing runs.
class PageHandle final : public bridge::Page {
 public:
  explicit PageHandle(WebKitWebView* view) : view_(view) {}
  void detach() { view_ = nullptr; }  // main thread only
  void eval(std::string script) override {
    auto self = std::static_pointer_cast<PageHandle>(shared_from_this_());
    run_on_main([self, script = std::move(script)] {
      if (self->view_)
        webkit_web_view_evaluate_javascript(self->view_, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }
  std::weak_ptr<PageHandle> weak_self;

 private:
  std::shared_ptr<bridge::Page> shared_from_this_() { return weak_self.lock(); }
  WebKitWebView* view_;
};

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

void add_script(WebKitUserContentManager* manager, std::string_view source) {
  const std::string text(source);
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

bridge::Bytes read_stream(GInputStream* stream) {
  bridge::Bytes out;
  if (!stream) return out;
  std::array<guint8, 16384> buffer{};
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, buffer.data(), buffer.size(), &read, nullptr, nullptr)) break;
    out.insert(out.end(), buffer.data(), buffer.data() + read);
    if (read < buffer.size()) break;
  }
  return out;
}

void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type,
            const std::vector<std::pair<std::string, std::string>>& extra, const void* data, std::size_t size) {
  Handle<GBytes, g_bytes_unref> bytes(g_bytes_new(data, size));
  Ref<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  Ref<WebKitURISchemeResponse> response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : extra) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (content_type.empty() && g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) content_type = value;
  }
  if (!content_type.empty()) {
    const std::string type(content_type);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

class ShellImpl;

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(ShellImpl& shell, const WindowConfig& config, WebKitWebContext* context, bool automation);
  ~GtkWindowImpl() override;

  const std::string& label() const override { return label_; }
  GtkWindow* gtk_window() const override { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const override { return view_; }
  std::shared_ptr<bridge::Page> page() const override { return page_; }
  void close() override {
    if (window_) gtk_widget_destroy(window_);
  }
  void load(std::string_view url) { webkit_web_view_load_uri(view_, std::string(url).c_str()); }

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_view_close(WebKitWebView*, gpointer self);

  ShellImpl& shell_;
  std::string label_;
  GtkWidget* window_ = nullptr;  // owned by GTK as a toplevel
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<PageHandle> page_;
  Ref<GtkAccelGroup> accels_;
};

class ShellImpl final : public Shell {
 public:
  ShellImpl(HostContext context, std::vector<std::unique_ptr<bridge::Service>> services,
            bridge::HostCommandHandler handler);
  ~ShellImpl() override;

  const HostContext& context() const override { return context_; }
  bridge::Runtime& runtime() override { return runtime_; }
  Window* window(std::string_view label) const override {
    for (const auto& window : windows_)
      if (window->label() == label) return window.get();
    return nullptr;
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& window : windows_) labels.push_back(window->label());
    return labels;
  }
  void quit() override { gtk_main_quit(); }

  void start();
  // Makes the page's message handler of the command bridge and answers what it receives.
  void listen_for_messages(WebKitUserContentManager* manager) {
    const std::string name(bridge::kMessageHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), this);
  }
  void window_destroyed(GtkWindowImpl* window);
  WebKitWebView* automation_view() const {
    return windows_.empty() ? nullptr : windows_.front()->web_view();
  }
  const std::vector<std::string>& page_scripts() const { return scripts_; }
  const std::string& message_key() const { return message_key_; }
  std::vector<std::string> configured_labels() const {
    std::vector<std::string> labels;
    for (const auto& window : context_.config.windows) labels.push_back(window.label);
    return labels;
  }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  void answer_ipc(WebKitURISchemeRequest* request, WebKitWebView* view);
  void answer_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply);
  void describe_caller(bridge::Invocation& call, WebKitWebView* view) const;

  HostContext context_;
  bridge::Runtime runtime_;
  bridge::Dispatcher dispatcher_;
  Ref<WebKitWebContext> web_context_;
  std::vector<std::unique_ptr<GtkWindowImpl>> windows_;
  std::vector<std::string> scripts_;
  std::string message_key_ = bridge::new_message_key();
  bool automation_ = false;
};

GtkWindowImpl::GtkWindowImpl(ShellImpl& shell, const WindowConfig& config, WebKitWebContext* context,
                             bool automation)
    : shell_(shell), label_(config.label) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_default_size(window, static_cast<int>(config.width), static_cast<int>(config.height));
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  const Icon& icon = shell.context().default_icon;
  if (!icon.rgba.empty()) {
    Ref<GdkPixbuf> pixbuf = adopt(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                           icon.width, icon.height, icon.width * 4, nullptr,
                                                           nullptr));
    gtk_window_set_icon(window, pixbuf.get());
  }

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  add_script(manager, init_script(shell.configured_labels(), label_, shell.message_key()));
  for (const std::string& script : shell.page_scripts()) add_script(manager, script);
  shell.listen_for_messages(manager);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       manager, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                       nullptr));
  g_object_unref(manager);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("KESTROVA_CONSOLE") != nullptr);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("KESTROVA_DEVTOOLS") != nullptr);
  // The window is not resizable: pin the view to the configured size.
  gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(config.width), static_cast<int>(config.height));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  auto page = std::make_shared<PageHandle>(view_);
  page->weak_self = page;
  page_ = std::move(page);

  // Linux form of the standard menu bar: its shortcuts. Edit shortcuts are the webview's own.
  accels_ = adopt(gtk_accel_group_new());
  gtk_accel_group_connect(accels_.get(), GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType,
                                                         gpointer self) -> gboolean {
                                           static_cast<ShellImpl*>(self)->quit();
                                           return TRUE;
                                         }),
                                         &shell_, nullptr));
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

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->page_->detach();
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->shell_.window_destroyed(window);
}

gboolean GtkWindowImpl::on_view_close(WebKitWebView*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->close();
  return TRUE;
}

ShellImpl::ShellImpl(HostContext context, std::vector<std::unique_ptr<bridge::Service>> services,
                     bridge::HostCommandHandler handler)
    : context_(std::move(context)),
      runtime_(std::move(context_.permissions), std::string(kOrigin)),
      dispatcher_(runtime_) {
  dispatcher_.set_host_handler(std::move(handler));
  // The shell's own services come first, then the registered ones in their order.
  dispatcher_.add(services::make_path_service(context_.config.identifier));
  dispatcher_.add(services::make_event_service());
  dispatcher_.add(services::make_window_service(*this));
  dispatcher_.add(services::make_app_service(context_.package));
  dispatcher_.add(services::make_resources_service());
  dispatcher_.add(services::make_tray_service(*this));
  for (auto& service : services) dispatcher_.add(std::move(service));

  scripts_.emplace_back(scripts::bridge_js);
  scripts_.emplace_back(scripts::ipc_js);
  for (const auto& service : dispatcher_.services()) {
    try {
      service->init(runtime_);
    } catch (const std::exception& error) {
      throw StartupError("service " + service->name() + " failed to initialise: " + error.what());
    }
    if (!service->page_script().empty()) scripts_.emplace_back(service->page_script());
  }
}

ShellImpl::~ShellImpl() {
  // Commands still running on the pool use the services: cut them short and let them finish before anything goes.
  dispatcher_.shutdown();
  windows_.clear();
  runtime_.resources.close_all();
}

void ShellImpl::start() {
  web_context_ = adopt(webkit_web_context_new());
  WebKitWebContext* context = web_context_.get();
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());

  // WebDriver sessions (end-to-end tests) start the application with the inspector server address set.
  automation_ = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automation_) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  for (const WindowConfig& config : context_.config.windows) {
    auto window = std::make_unique<GtkWindowImpl>(*this, config, context, automation_);
    // The first page: "index.html" is the origin itself, whose root the asset table answers with it.
    window->load(config.url == "index.html" ? std::string(kOrigin) + "/" : std::string(kOrigin) + "/" + config.url);
    windows_.push_back(std::move(window));
  }
}

void ShellImpl::window_destroyed(GtkWindowImpl* window) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == window; });
  if (it != windows_.end()) {
    std::unique_ptr<GtkWindowImpl> gone = std::move(*it);
    windows_.erase(it);
  }
  if (windows_.empty()) gtk_main_quit();
}

void ShellImpl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<ShellImpl*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context_.package.package_name.c_str());
  webkit_application_info_set_version(info, 0, 0, 5);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* ShellImpl::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<ShellImpl*>(self)->automation_view();
}

void ShellImpl::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<ShellImpl*>(self);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) == "POST") return shell->answer_ipc(request, view);

  const auto response = assets::answer_request(*shell->context_.assets, kOrigin,
                                               webkit_uri_scheme_request_get_uri(request));
  finish(request, response.status, {}, response.headers, response.body.data(), response.body.size());
}

void ShellImpl::describe_caller(bridge::Invocation& call, WebKitWebView* view) const {
  for (const auto& window : windows_) {
    if (window->web_view() == view) {
      call.window_label = call.webview_label = window->label();
      call.page = window->page();
    }
  }
  if (const char* uri = view ? webkit_web_view_get_uri(view) : nullptr) call.page_url = uri;
}

void ShellImpl::answer_ipc(WebKitURISchemeRequest* request, WebKitWebView* view) {
  bridge::Invocation call;
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with('/')) path.remove_prefix(1);
  call.command = assets::percent_decode(path);

  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          std::string key(name);
          std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
          static_cast<bridge::Headers*>(data)->emplace_back(std::move(key), value);
        },
        &call.headers);
  }
  const std::string* content_type = call.header("content-type");
  if (const std::string* origin = call.header("origin")) call.origin = *origin;

  Ref<GInputStream> body = adopt(webkit_uri_scheme_request_get_http_body(request));
  const bridge::Bytes bytes = read_stream(body.get());
  describe_caller(call, view);

  const std::string origin(kOrigin);
  auto keep = retain(request);
  bridge::Responder reply([request = std::shared_ptr<WebKitURISchemeRequest>(keep.release(), g_object_unref),
                           origin](bridge::Response response) {
    run_on_main([request, origin, response = std::move(response)] {
      const std::vector<std::pair<std::string, std::string>> headers{{"Access-Control-Allow-Origin", origin}};
      if (const auto* json = std::get_if<bridge::Json>(&response)) {
        const std::string text = bridge::to_text(*json);
        finish(request.get(), 200, "application/json", headers, text.data(), text.size());
      } else if (const auto* raw = std::get_if<bridge::Bytes>(&response)) {
        finish(request.get(), 200, "application/octet-stream", headers, raw->data(), raw->size());
      } else {
        const std::string text = bridge::to_text(bridge::Json(std::get<bridge::ErrorReply>(response).message));
        finish(request.get(), 400, "text/plain", headers, text.data(), text.size());
      }
    });
  });

  try {
    call.args = bridge::parse_arguments(content_type ? *content_type : std::string_view(),
                                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const bridge::CommandError& error) {
    return reply.reject(error.what());
  }
  dispatcher_.dispatch(std::move(call), std::move(reply));
}

gboolean ShellImpl::on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<ShellImpl*>(self)->answer_message(manager, message, reply);
  return TRUE;  // answered now or later through the reply
}

namespace {

// Item `index` of a message array when it is a string.
std::optional<std::string> string_at(JSCValue* message, unsigned index) {
  Ref<JSCValue> item = adopt(jsc_value_object_get_property_at_index(message, index));
  if (!item || !jsc_value_is_string(item.get())) return std::nullopt;
  GString_ text(jsc_value_to_string(item.get()));
  return std::string(text.get());
}

}  // namespace

void ShellImpl::answer_message(WebKitUserContentManager* manager, JSCValue* message,
                               WebKitScriptMessageReply* message_reply) {
  WebKitWebView* view = nullptr;
  for (const auto& window : windows_)
    if (window->web_view() && webkit_web_view_get_user_content_manager(window->web_view()) == manager)
      view = window->web_view();

  std::optional<std::string> key, command, args;
  if (view && jsc_value_is_array(message)) {
    key = string_at(message, 0);
    command = string_at(message, 1);
    args = string_at(message, 2);
  }
  if (!key || !command || !args || !bridge::message_key_matches(message_key_, *key))
    return webkit_script_message_reply_return_error_message(message_reply, "not a message of the command bridge");

  bridge::Invocation call;
  call.command = std::move(*command);
  describe_caller(call, view);

  std::shared_ptr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), unref_object);
  std::shared_ptr<WebKitScriptMessageReply> pending(webkit_script_message_reply_ref(message_reply),
                                                    webkit_script_message_reply_unref);
  bridge::Responder reply([context, pending](bridge::Response response) {
    run_on_main([context, pending, response = std::move(response)] {
      const bridge::MessageReply answer = bridge::message_reply(response);
      Ref<JSCValue> value = adopt(jsc_value_new_array(context.get(), G_TYPE_INT, static_cast<int>(answer.kind),
                                                      G_TYPE_STRING, answer.text.c_str(), G_TYPE_NONE));
      webkit_script_message_reply_return_value(pending.get(), value.get());
    });
  });
  try {
    call.args = bridge::parse_arguments("application/json", *args);
  } catch (const bridge::CommandError& error) {
    return reply.reject(error.what());
  }
  dispatcher_.dispatch(std::move(call), std::move(reply));
}

}  // namespace

Builder& Builder::service(std::unique_ptr<bridge::Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::command_handler(bridge::HostCommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

int Builder::run(HostContext context) {
  g_set_prgname(context.package.package_name.c_str());
  g_set_application_name(context.config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) throw StartupError("cannot open the display");
  SingleInstance instance(context.config.identifier, g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr);
  if (instance.outcome() == SingleInstance::Outcome::handed_over) return 0;
  ShellImpl shell(std::move(context), std::move(services_), std::move(handler_));
  instance.serve(shell);
  // The windows are created once the loop turns, as on every platform.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<ShellImpl*>(data);
        try {
          self->start();
        } catch (const std::exception& error) {
          std::cerr << "Failed to setup app: " << error.what() << "\n";
          std::_Exit(101);
        }
        return G_SOURCE_REMOVE;
      },
      &shell, nullptr);
  gtk_main();
  return 0;
}

}  // namespace kestrova::shell
