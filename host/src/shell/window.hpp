// One window of the shell: the undecorated GTK window, its webview (with the page scripts and the message handler
// the shell prepared in its content manager), the standard shortcuts, and the page handle through which the bridge
// runs script in it.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gobject.hpp"
#include "shell/shell.hpp"

namespace kestrova::shell {

class PageHandle;

// The scripts every page of a window gets before its own run: the window metadata and the transport's key first,
// then the bridge and the services' page scripts. Top frames of the app's own origin only: other frames, and top
// documents of any other origin, never see the key.
Ref<WebKitUserContentManager> page_content(const std::vector<std::string>& labels, const std::string& current,
                                           const std::string& message_key, const std::vector<std::string>& scripts);

class GtkWindowImpl final : public Window {
 public:
  struct Hooks {
    std::function<void()> quit;                      // Ctrl+Q
    std::function<void(GtkWindowImpl*)> destroyed;   // the GTK window is gone; the shell drops this object
  };

  GtkWindowImpl(const WindowConfig& config, const Icon& icon, WebKitWebContext* context,
                WebKitUserContentManager* content, bool automation, Hooks hooks);
  ~GtkWindowImpl() override;

  const std::string& label() const override { return label_; }
  GtkWindow* gtk_window() const override { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const override { return view_; }
  std::shared_ptr<bridge::Page> page() const override;
  void close() override {
    if (window_) gtk_widget_destroy(window_);
  }
  void load(std::string_view url) { webkit_web_view_load_uri(view_, std::string(url).c_str()); }

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_view_close(WebKitWebView*, gpointer self);

  std::string label_;
  Hooks hooks_;
  GtkWidget* window_ = nullptr;  // owned by GTK as a toplevel
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<PageHandle> page_;
  Ref<GtkAccelGroup> accels_;
};

}  // namespace kestrova::shell
