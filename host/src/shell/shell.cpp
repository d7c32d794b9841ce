/*
 * Builder::run claims the application id, builds a ShellImpl on its own stack and enters the GTK
 * loop, whose first idle turn calls start() to create the web context and the windows. The
 * constructor has by then initialised the services and gathered their page scripts, which start()
 * injects into each window. Page calls come back through the private CallTarget side, which names
 * the calling window and passes the call to the dispatcher. The list of windows is the shared
 * state: lookups read it, and the loop ends when it runs empty. Teardown follows once gtk_main
 * returns.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "bridge/channels.hpp"
#include "bridge/wire.hpp"
#include "platform/children.hpp"
#include "platform/dirs.hpp"
#include "services/core/core_services.hpp"
#include "services/tray/tray_service.hpp"
#include "services/window/window_service.hpp"
#include "shell/calls.hpp"
#include "shell/gobject.hpp"
#include "shell/page_guard.hpp"
#include "shell/page_scripts.hpp"
#include "shell/scheme.hpp"
#include "shell/single_instance.hpp"
#include "shell/window.hpp"

namespace kestrova::shell {

namespace {

class ShellImpl final : public Shell, private CallTarget {
 public:
  ShellImpl(HostContext context, std::vector<std::unique_ptr<bridge::Service>> services,
            bridge::HostCommandHandler handler);
  ~ShellImpl() override;

  const HostContext& context() const override { return context_; }
  bridge::Runtime& runtime() override { return runtime_; }
  // The pointer is borrowed from windows_ and dies with the window, so look it up again after the
  // loop has turned. Null for an unknown label, and for every label until start() has run.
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
  // Only ends the loop: gtk_main returns in run, and the shell is torn down there, not inside this
  // call.
  void quit() override { gtk_main_quit(); }

  void start();

 private:
  // The transports' side.
  const std::string& message_key() const override { return message_key_; }
  void describe_caller(bridge::Invocation& call, WebKitWebView* view) const override;
  void dispatch(bridge::Invocation call, bridge::Responder reply) override {
    dispatcher_.dispatch(std::move(call), std::move(reply));
  }

  void window_destroyed(GtkWindowImpl* window);
  // Read from the configuration, not from windows_: start() needs the full list for the first
  // page, when windows_ is still empty. With windows "a" and "b" configured, the page of "a" is
  // told of both.
  std::vector<std::string> configured_labels() const {
    std::vector<std::string> labels;
    for (const auto& window : context_.config.windows) labels.push_back(window.label);
    return labels;
  }
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  // Member order matters. runtime_ is built from context_, and dispatcher_ from runtime_.
  // Destruction runs backwards, so web_context_ lets go of its reference before scheme_ ends,
  // which must outlive the context.
  HostContext context_;
  bridge::Runtime runtime_;
  bridge::Dispatcher dispatcher_;
  std::string message_key_ = bridge::new_message_key();
  PrivateScheme scheme_;
  Ref<WebKitWebContext> web_context_;
  std::vector<std::unique_ptr<GtkWindowImpl>> windows_;
  std::vector<std::string> scripts_;
  bool automation_ = false;
};

// The permissions are moved into runtime_, so context().permissions no longer holds them
// afterwards; the rest of context_ stays usable.
ShellImpl::ShellImpl(HostContext context, std::vector<std::unique_ptr<bridge::Service>> services,
                     bridge::HostCommandHandler handler)
    : context_(std::move(context)),
      runtime_(std::move(context_.permissions), std::string(kOrigin)),
      dispatcher_(runtime_),
      scheme_(*context_.assets, *this) {
  dispatcher_.set_host_handler(std::move(handler));
  // The shell's own services come first, then the registered ones in their order.
  dispatcher_.add(services::make_path_service(context_.config.identifier));
  dispatcher_.add(services::make_event_service());
  // The service gets the shell while it is still under construction: the members exist, but there
  // are no windows yet.
  dispatcher_.add(services::make_window_service(*this));
  dispatcher_.add(services::make_app_service(context_.package));
  dispatcher_.add(services::make_resources_service());
  dispatcher_.add(
      services::make_tray_service(*this, platform::Dirs::from_environment(context_.config.identifier).resource));
  for (auto& service : services) dispatcher_.add(std::move(service));

  // Scripts are injected in this order: the bridge, the transport, then the services' own in
  // registration order, so a service's script can build on the first two.
  scripts_.emplace_back(scripts::bridge_js);
  scripts_.emplace_back(scripts::ipc_js);
  // Runs after every service has been added, so the dispatcher's list is complete before the first
  // init.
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
  // Each window's destructor disconnects its signals before destroying the widget, so
  // window_destroyed is not called back while the list is being cleared.
  windows_.clear();
  runtime_.resources.close_all();
}

void ShellImpl::start() {
  // WebKit's own storage and cache live in the app's folders, beside its data; not in folders named after the
  // program, which for an install under ~/.local would be its resource folder.
  const platform::Dirs dirs = platform::Dirs::from_environment(context_.config.identifier);
  const std::string data = dirs.app_data() + "/webkit", cache = dirs.app_cache() + "/webkit";
  Ref<WebKitWebsiteDataManager> website_data = adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  web_context_ = adopt(webkit_web_context_new_with_website_data_manager(website_data.get()));
  WebKitWebContext* context = web_context_.get();
  // Must precede the window loop below, since each window's first load already asks for a page of
  // this scheme.
  scheme_.serve(context);
  refuse_downloads(context);

  // WebDriver sessions (end-to-end tests) start the application with the inspector server address set.
  automation_ = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automation_) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  for (const WindowConfig& config : context_.config.windows) {
    // One content manager per window, because the injected metadata names the window it belongs
    // to.
    Ref<WebKitUserContentManager> content = page_content(configured_labels(), config.label, message_key_, scripts_);
    auto window = std::make_unique<GtkWindowImpl>(
        config, context_.default_icon, context, content.get(), automation_,
        GtkWindowImpl::Hooks{[this] { quit(); }, [this](GtkWindowImpl* gone) { window_destroyed(gone); }});
    // The first page: "index.html" is the origin itself, whose root the asset table answers with it.
    window->load(config.url == "index.html" ? std::string(kOrigin) + "/" : std::string(kOrigin) + "/" + config.url);
    windows_.push_back(std::move(window));
  }
}

// Reached from the widget's destroy handler, which has already cleared the window's widget
// pointers, so deleting the object does not destroy the widget twice. The object is gone on
// return: the caller must not touch it again.
void ShellImpl::window_destroyed(GtkWindowImpl* window) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == window; });
  if (it != windows_.end()) {
    // Taken out first, so the list no longer holds the window when its destructor runs at the end
    // of this block.
    std::unique_ptr<GtkWindowImpl> gone = std::move(*it);
    windows_.erase(it);
  }
  // With two windows, closing one leaves the loop running; closing the second ends it.
  if (windows_.empty()) gtk_main_quit();
}

// Finds the window by comparing view pointers. A view that belongs to no window leaves the labels
// and the page as they were, though its address is still filled in.
void ShellImpl::describe_caller(bridge::Invocation& call, WebKitWebView* view) const {
  for (const auto& window : windows_) {
    if (window->web_view() == view) {
      call.window_label = call.webview_label = window->label();
      call.page = window->page();
    }
  }
  // WebKit gives null for a view that has loaded nothing, and a std::string cannot be assigned
  // from null.
  if (const char* uri = view ? webkit_web_view_get_uri(view) : nullptr) call.page_url = uri;
}

void ShellImpl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<ShellImpl*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context_.package.package_name.c_str());
  webkit_application_info_set_version(info, 0, 0, 5);
  webkit_automation_session_set_application_info(session, info);
  // The session holds its own reference by now, so this drops only ours.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// Hands the driver the first window's existing view instead of making a new one; start() created
// it as controlled by automation, which WebKit requires of a view returned here. Null when no
// window is open.
WebKitWebView* ShellImpl::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<ShellImpl*>(self);
  return shell->windows_.empty() ? nullptr : shell->windows_.front()->web_view();
}

}  // namespace

Builder& Builder::service(std::unique_ptr<bridge::Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

// A second call replaces the handler set before.
Builder& Builder::command_handler(bridge::HostCommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

// Moves the services and the handler out of the builder, so a builder is good for one run.
int Builder::run(HostContext context) {
  g_set_prgname(context.package.package_name.c_str());
  g_set_application_name(context.config.product_name.c_str());
  // After a restart in place (exec keeps the process id) the web engine's processes of the image before are still
  // children of this process: reap them as they end, or they stay as zombies. Only those: children that this image
  // starts are waited for by whoever starts them.
  for (const int leftover : platform::children_of(getpid()))
    g_child_watch_add(leftover, [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
  // The checking form returns false without a display, where gtk_init would end the process
  // itself.
  if (!gtk_init_check(nullptr, nullptr)) throw StartupError("cannot open the display");
  // Declared before the shell, so it is destroyed after it, and a start that hands over returns
  // before any service is built. It must also read the context before the move below.
  SingleInstance instance(context.config.identifier, g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr);
  if (instance.outcome() == SingleInstance::Outcome::handed_over) return 0;
  ShellImpl shell(std::move(context), std::move(services_), std::move(handler_));
  // An activation that arrives before start() has run finds no labels and shows nothing.
  instance.serve(shell);
  // The windows are created once the loop turns, as on every platform.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<ShellImpl*>(data);
        // An exception must not unwind through GLib's C frames, so a failed start is reported and
        // ends the process here, without running destructors.
        try {
          self->start();
        } catch (const std::exception& error) {
          std::cerr << "Failed to setup app: " << error.what() << "\n";
          std::_Exit(101);
        }
        // Removes the source after its first run; kept, it would create the windows again.
        return G_SOURCE_REMOVE;
      },
      &shell, nullptr);
  gtk_main();
  return 0;
}

}  // namespace kestrova::shell
