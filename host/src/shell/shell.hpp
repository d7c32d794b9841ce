// The desktop shell: start-up, the GTK main loop and the registry of windows and services. The window with its
// webview and shortcuts (window.hpp) and the private scheme that serves the web interface and carries calls
// (scheme.hpp) are its parts. It holds no application logic: it translates
// between GTK/WebKit and the pure bridge.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/service.hpp"
#include "shell/context.hpp"
#include "shell/main_thread.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace kestrova::shell {

inline constexpr std::string_view kScheme = "kestrova";
inline constexpr std::string_view kOrigin = "kestrova://localhost";

class StartupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Shell;

// One window with its webview.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual GtkWindow* gtk_window() const = 0;
  virtual WebKitWebView* web_view() const = 0;
  virtual std::shared_ptr<bridge::Page> page() const = 0;
  virtual void close() = 0;
};

// What the core services need of the shell.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual const HostContext& context() const = 0;
  virtual bridge::Runtime& runtime() = 0;
  virtual Window* window(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual void quit() = 0;
};

class Builder {
 public:
  // Registers a platform service; services are initialised in registration order.
  Builder& service(std::unique_ptr<bridge::Service> service);
  // Installs the handler of bare (non-"plugin:") command names.
  Builder& command_handler(bridge::HostCommandHandler handler);

  // Runs the application until its last window is destroyed or Quit is chosen; returns the exit status.
  // Throws StartupError when the runtime cannot be created or a service fails to initialise.
  int run(HostContext context);

 private:
  std::vector<std::unique_ptr<bridge::Service>> services_;
  bridge::HostCommandHandler handler_;
};

}  // namespace kestrova::shell
